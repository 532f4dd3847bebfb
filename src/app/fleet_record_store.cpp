// The data folder first, then the shared store (see fleet_record_store.h).
#include "app/fleet_record_store.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/run_claim.h"
#include "app/store_uri.h"
#include "link/timing.h"
#include "protocol/safe_file.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// The tag on every log line this file writes.
constexpr const char* kTag = "OrloBSL Host";
// Entries sent in one transaction.
constexpr size_t kBatch = 500;
// Copies of the kept captures of other benches.
constexpr const char* kElsewhereFolder = ".elsewhere";

// Compact output (indent -1). Invalid UTF-8 is replaced instead of throwing, so capture text
// containing stray bytes can still be posted.
std::string Dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string FileTextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Without a shared store the object starts out failed with openError, so Reachable gives null and
// TakeNotice can report the problem; the local store and the outbox work regardless.
FleetRecordStore::FleetRecordStore(std::string dataFolder, std::string historyPath, DiagLog* log,
                                   std::unique_ptr<SharedRecords> shared, std::string openError)
    : local_(dataFolder, std::move(historyPath), log),
      dataFolder_(std::move(dataFolder)),
      log_(log),
      shared_(std::move(shared)),
      bench_(BenchName()),
      outbox_(dataFolder_) {
  if (!shared_) {
    failed_ = true;
    failure_ = openError;
  }
}

std::string FleetRecordStore::Where() const { return local_.Where(); }
int32_t FleetRecordStore::Lock() { return local_.Lock(); }
void FleetRecordStore::Unlock() { local_.Unlock(); }
std::string FleetRecordStore::NewCapturePath() { return local_.NewCapturePath(); }

// Logs only the first failure, so a run of failures writes one error line; each later call only
// replaces the reason.
void FleetRecordStore::Failed(int32_t code, const std::string& error) {
  if (!failed_) {
    LogMessage(log_, kLogError, kTag, "The shared store %s failed (%d): %s; its entries wait in %s",
               shared_ ? shared_->Shown().c_str() : "", static_cast<int>(code), error.c_str(), outbox_.Folder().c_str());
  }
  failed_ = true;
  failure_ = error;
}

// Null after any failure, so the ordinary paths stop talking to the store.
SharedRecords* FleetRecordStore::Reachable() { return failed_ ? nullptr : shared_.get(); }

// Tests shared_ rather than failed_, so an explicit sync still tries a store that failed earlier
// in this run. The outbox is sent in transactions of kBatch entries.
int32_t FleetRecordStore::Sync(size_t* sent, std::string* error) {
  *sent = 0;
  if (!shared_) {
    *error = failure_;
    return kErrStoreUri;
  }
  const int32_t rc = outbox_.Drain(shared_.get(), kBatch, sent, error);
  if (rc < 0) Failed(rc, *error);
  return rc;
}

// Each entry goes into the outbox first and is drained at once if the store is reachable, so an
// unreachable store only delays delivery. Sync's result is ignored because Sync records its own
// failures.
void FleetRecordStore::Post(const std::string& kind, const std::string& data) {
  const int32_t put = outbox_.Put(kind, bench_, data);
  if (put < 0) {
    // The local record is written; only the shared copy is missing.
    LogMessage(log_, kLogError, kTag, "Could not put a %s entry into the outbox %s (error %d)", kind.c_str(),
               outbox_.Folder().c_str(), static_cast<int>(put));
    notice_ = "An entry for the shared store could not be written to " + outbox_.Folder() + " (error " +
              std::to_string(put) + "); the data folder holds the record.";
    return;
  }
  if (!Reachable()) return;
  size_t sent = 0;
  std::string error;
  Sync(&sent, &error);
}

// The one-off notice is cleared when taken, but the failure text is rebuilt on every call for as
// long as failed_ holds and entries still wait.
std::string FleetRecordStore::TakeNotice() {
  std::string text = notice_;
  notice_.clear();
  if (failed_) {
    const size_t waiting = outbox_.Count();
    if (waiting > 0) {
      text = (text.empty() ? "" : text + "\n") + "The shared store" +
             (shared_ ? " " + shared_->Shown() : std::string()) + " could not be used: " + failure_ + "\n" +
             std::to_string(waiting) + " entries wait in " + outbox_.Folder() +
             "; they are sent at the next run, or with \"orlobsl-cli store sync\".";
    }
  }
  return text;
}

// The local write alone decides the result; a failure of the shared copy never fails this call.
int32_t FleetRecordStore::AppendHistory(const UpdateRecord& record) {
  const int32_t rc = local_.AppendHistory(record);
  if (rc < 0) return rc;
  Post("update", RecordToJson(record));
  return 1;
}

int32_t FleetRecordStore::Archive(const std::string& product, const std::string& serial,
                                  const std::string& capturePath, const std::string& port, std::string* archived) {
  const int32_t rc = local_.Archive(product, serial, capturePath, port, archived);
  if (rc < 0) return rc;
  nlohmann::ordered_json j;
  j["product"] = product;
  j["serial"] = serial;
  j["time"] = LocalTimeText(std::time(nullptr));
  j["port"] = port;
  j["text"] = FileTextOf(capturePath);
  Post("capture", Dump(j));
  return 1;
}

int32_t FleetRecordStore::AddKept(const std::string& capturePath, KeptCapture* capture) {
  const int32_t rc = local_.AddKept(capturePath, capture);
  if (rc < 0) return rc;
  // Parses the kept record's JSON again so that the bench and the file text can be added before
  // posting.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(KeptToJson(*capture));
  j["bench"] = bench_;
  j["text"] = FileTextOf(capture->path);
  Post("kept", Dump(j));
  return 1;
}

int32_t FleetRecordStore::ListKept(const std::string& product, uint8_t deviceType, std::vector<KeptCapture>* kept) {
  int32_t rc = local_.ListKept(product, deviceType, kept);
  if (rc < 0) return rc;
  SharedRecords* shared = Reachable();
  if (!shared) return 1;
  // This bench's own kept captures are in the store before it is asked.
  size_t sent = 0;
  std::string error;
  // If syncing fails, or the store query after it fails, the local list is returned as it is,
  // still with success.
  if (Sync(&sent, &error) < 0) return 1;
  std::vector<std::string> uids;
  for (const KeptCapture& k : *kept) uids.push_back(k.uid);
  std::vector<SharedKept> rows;
  rc = shared->Kept(product, uids, &rows, &error);
  if (rc < 0) {
    Failed(rc, error);
    return 1;
  }
  std::map<std::string, const SharedKept*> byUid;
  // Holds pointers into rows, which stays unchanged until this function returns. Matched entries
  // are erased, so byUid ends up holding only rows with no local capture.
  for (const SharedKept& row : rows) byUid[row.capture.uid] = &row;

  std::vector<KeptCapture> merged;
  for (KeptCapture k : *kept) {
    const auto it = byUid.find(k.uid);
    if (it != byUid.end()) {
      const SharedKept& row = *it->second;
      byUid.erase(it);
      // A capture that the store says was ended elsewhere is removed here as not retired and left
      // out of the list.
      if (row.state != "waiting") {
        LogMessage(log_, kLogError, kTag, "The kept settings %s were %s at another bench; no longer kept here",
                   k.path.c_str(), row.state.c_str());
        local_.RemoveKept(k, false);
        continue;
      }
      // A claim of a run on another bench counts here too; one of a run
      // of this machine that has ended does not.
      if (!row.capture.claim.empty() && row.capture.claim != k.claim && !ClaimIsStale(row.capture.claim)) {
        k.claim = row.capture.claim;
      }
      // Remembers the store's claim, even an empty one, so that SaveKept and ClaimShared can
      // compare against it later.
      sharedClaims_[k.uid] = row.capture.claim;
    }
    merged.push_back(k);
  }
  const fs::path copies = fs::path(local_.Where()) / kElsewhereFolder;
  std::error_code ec;
  fs::create_directories(copies, ec);
  // Only waiting rows are copied, into the .elsewhere folder and named by uid. A row whose copy
  // fails is logged and skipped.
  for (const auto& [uid, row] : byUid) {
    if (row->state != "waiting") continue;
    KeptCapture k = row->capture;
    k.path = (copies / (uid + ".settings.txt")).string();
    k.id = uid;
    k.elsewhere = true;
    FileStep step = FileStep::kCreate;
    if (ReplaceFileSafely(k.path, row->text, &step) < 0) {
      LogMessage(log_, kLogError, kTag, "Could not copy the kept settings %s of bench %s to %s", uid.c_str(),
                 k.bench.c_str(), k.path.c_str());
      continue;
    }
    // A stale claim is cleared on the listed copy so it shows as free, while sharedClaims_ keeps
    // the store's claim so ClaimShared can release it.
    if (ClaimIsStale(k.claim)) k.claim.clear();
    sharedClaims_[uid] = row->capture.claim;
    merged.push_back(k);
  }
  // Ordered by time with ties broken by id, which gives a fixed order for the merged list.
  std::sort(merged.begin(), merged.end(), [](const KeptCapture& a, const KeptCapture& b) {
    return a.time != b.time ? a.time < b.time : a.id < b.id;
  });
  *kept = merged;
  return 1;
}

int32_t FleetRecordStore::ClaimShared(const KeptCapture& capture) {
  SharedRecords* shared = Reachable();
  // With no reachable store, a local capture may go ahead, but a copy from another bench may not.
  if (!shared) return capture.elsewhere ? kErrClaimedElsewhere : 1;
  std::string error;
  int32_t rc = shared->Claim(capture.uid, capture.claim, &error);
  const auto seen = sharedClaims_.find(capture.uid);
  if (rc == kErrClaimedElsewhere && seen != sharedClaims_.end() && !seen->second.empty() &&
      ClaimIsStale(seen->second)) {
    // A run of this machine that ended without letting it go.
    shared->Release(capture.uid, seen->second, capture.interrupted, capture.reason, &error);
    // Retries only once, and only when the claim last seen was stale.
    rc = shared->Claim(capture.uid, capture.claim, &error);
  }
  if (rc == kErrClaimedElsewhere) {
    LogMessage(log_, kLogError, kTag, "The kept settings %s are claimed at another bench, or ended there",
               capture.uid.c_str());
    return rc;
  }
  if (rc < 0) {
    Failed(rc, error);
    // Other store errors mark the store failed and then fall back to the rule used when it cannot
    // be reached.
    return capture.elsewhere ? kErrClaimedElsewhere : 1;
  }
  sharedClaims_[capture.uid] = capture.claim;
  return 1;
}

int32_t FleetRecordStore::SaveKept(const KeptCapture& capture) {
  const auto held = sharedClaims_.find(capture.uid);
  const bool known = held != sharedClaims_.end();
  // Claims only uids already seen through ListKept or ClaimShared; a uid unknown here takes no
  // claim.
  if (!capture.claim.empty() && known && held->second != capture.claim) {
    const int32_t rc = ClaimShared(capture);
    if (rc < 0) return rc;
  }
  if (capture.claim.empty() && known && !held->second.empty()) {
    SharedRecords* shared = Reachable();
    std::string error;
    if (shared && shared->Release(capture.uid, held->second, capture.interrupted, capture.reason, &error) < 0) {
      // The claim ages out on the server; nothing here waits for it.
      Failed(kErrStoreUnreachable, error);
    }
    // Forgotten even when the release failed.
    held->second.clear();
  }
  // Copies from another bench are never saved to the local store.
  return capture.elsewhere ? 1 : local_.SaveKept(capture);
}

int32_t FleetRecordStore::RemoveKept(const KeptCapture& capture, bool retired) {
  // A copy from another bench is archived only when retired; its file is then deleted. Either way
  // a kept-end entry is posted as retired or restored.
  if (capture.elsewhere) {
    if (retired) {
      std::string archived;
      const int32_t rc = local_.Archive(capture.product, capture.serialBefore, capture.path, capture.port, &archived);
      if (rc < 0) return rc;
    }
    std::error_code ec;
    fs::remove(capture.path, ec);
  } else {
    const int32_t rc = local_.RemoveKept(capture, retired);
    if (rc < 0) return rc;
  }
  sharedClaims_.erase(capture.uid);
  nlohmann::ordered_json j;
  j["uid"] = capture.uid;
  j["state"] = retired ? "retired" : "restored";
  Post("kept-end", Dump(j));
  return 1;
}

}  // namespace orlo
