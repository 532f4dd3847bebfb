// Kept captures, the archive and the history in the data folder.
#include "app/folder_record_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/outbox.h"
#include "app/run_claim.h"
#include "app/settings_archive.h"
#include "app/update_history.h"
#include "link/timing.h"
#include "link/utf8_path.h"
#include "protocol/safe_file.h"
#include "protocol/settings_file.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// The tag every log line of this store carries.
constexpr const char* kTag = "OrloBSL Host";
constexpr const char* kSettingsSuffix = ".settings.txt";
constexpr const char* kRecordSuffix = ".kept.json";
// Prefix of a capture not yet kept: NewCapturePath puts the process id right after it, and
// DropStaleCaptures reads that number back to tell whose capture it is.
constexpr const char* kCapturePrefix = ".capture-";
// How long, in milliseconds (15 s), Lock asks the folder lock's Acquire to wait.
constexpr uint32_t kLockWaitMs = 15000;

// Turns a filesystem error into this store's negative result: ENOENT (2) becomes -2, and a code
// that is not positive becomes -EIO, so a failure is never returned as 0 or a positive value.
int32_t FromErrorCode(const std::error_code& ec) { return ec.value() > 0 ? -ec.value() : -EIO; }

// The size test comes first, so compare is never given a start position past the end of text.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Formats t in local time through a 32-byte buffer, which is enough for the formats used here
// ("%Y-%m-%dT%H:%M:%S" gives 19 characters).
std::string TimeText(std::time_t t, const char* format) {
  std::tm local{};
  LocalCalendarTime(t, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// The file's last write time as a time_t. The file clock is shifted onto the system clock by the
// gap between the two clocks' present times, so the result is close but not exact. A file whose
// time cannot be read is stamped with the current time.
std::time_t FileTime(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return std::time(nullptr);
  const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  return std::chrono::system_clock::to_time_t(system);
}

// Reads the whole file as bytes. It is false only when the file cannot be opened or the stream
// goes bad, so a file that is empty but readable gives "" and true.
bool ReadText(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return !in.bad();
}

// "<folder>/<name>" for an id.
fs::path SettingsPathOf(const std::string& folder, const std::string& id) {
  return PathFromUtf8(JoinUtf8Path(folder, id + kSettingsSuffix));
}
fs::path RecordPathOf(const std::string& folder, const std::string& id) {
  return PathFromUtf8(JoinUtf8Path(folder, id + kRecordSuffix));
}

}  // namespace

// Writes the fields in a fixed order with a two-space indent. Invalid UTF-8 is replaced rather
// than thrown on. id and path are not written: ListKept derives both from the record's file name.
std::string KeptToJson(const KeptCapture& c) {
  nlohmann::ordered_json j;
  j["product"] = c.product;
  j["serialBefore"] = c.serialBefore;
  j["serialAfter"] = c.serialAfter;
  j["time"] = c.time;
  j["port"] = c.port;
  j["bench"] = c.bench;
  j["interrupted"] = c.interrupted;
  j["reason"] = c.reason;
  j["claim"] = c.claim;
  j["uid"] = c.uid;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Parsing with exceptions turned off gives a discarded value for bad text, which fails the
// is_object test. product, serialBefore, serialAfter and time must be strings. The other fields
// keep their defaults when they are missing or have another type. *c is only written on success.
bool KeptFromJson(const std::string& text, KeptCapture* c) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  auto text_of = [&j](const char* key, std::string* out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
  };
  KeptCapture read;
  if (!text_of("product", &read.product) || !text_of("serialBefore", &read.serialBefore) ||
      !text_of("serialAfter", &read.serialAfter) || !text_of("time", &read.time)) {
    return false;
  }
  text_of("port", &read.port);
  text_of("bench", &read.bench);
  text_of("reason", &read.reason);
  text_of("claim", &read.claim);
  text_of("uid", &read.uid);
  const auto interrupted = j.find("interrupted");
  read.interrupted = interrupted != j.end() && interrupted->is_boolean() && interrupted->get<bool>();
  *c = read;
  return true;
}

FolderRecordStore::FolderRecordStore(std::string dataFolder, std::string historyPath, DiagLog* log)
    : dataFolder_(std::move(dataFolder)),
      keptFolder_(JoinUtf8Path(dataFolder_, kKeptSettingsFolder)),
      historyPath_(std::move(historyPath)),
      log_(log) {}

std::string FolderRecordStore::Where() const { return keptFolder_; }

// The folder is created first because the lock file lives inside it. A failure there is a negative
// errno; otherwise the result is Acquire's.
int32_t FolderRecordStore::Lock() {
  std::error_code ec;
  fs::create_directories(PathFromUtf8(keptFolder_), ec);
  if (ec) return FromErrorCode(ec);
  return lock_.Acquire(JoinUtf8Path(keptFolder_, ".lock"), kLockWaitMs);
}

void FolderRecordStore::Unlock() { lock_.Release(); }

// Before listing, this takes in the files of earlier versions and deletes dead runs' unkept
// captures, so the folder scanned below already holds them as kept captures or no longer holds
// them.
int32_t FolderRecordStore::ListKept(const std::string& product, uint8_t deviceType, std::vector<KeptCapture>* kept) {
  kept->clear();
  TakeInOlderFiles(product, deviceType);
  DropStaleCaptures();
  std::error_code ec;
  std::vector<fs::path> records;
  std::vector<fs::path> settings;
  // The loop stops at the first iteration error, and that error is returned below instead of a
  // partial list.
  for (fs::directory_iterator it(PathFromUtf8(keptFolder_), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Utf8FromPath(it->path().filename());
    if (EndsWith(name, kRecordSuffix)) records.push_back(it->path());
    // Names that start with a dot are skipped, so a hidden file that happens to end in the
    // settings suffix is never taken for an orphan.
    if (EndsWith(name, kSettingsSuffix) && name[0] != '.') settings.push_back(it->path());
  }
  if (ec) return FromErrorCode(ec);

  // A settings file whose record was never written: its run died while it
  // was being kept, so it is treated as cut off.
  for (const fs::path& file : settings) {
    const std::string name = Utf8FromPath(file.filename());
    const std::string id = name.substr(0, name.size() - std::string(kSettingsSuffix).size());
    if (fs::exists(RecordPathOf(keptFolder_, id), ec)) continue;
    const int32_t rc = TakeInOlderFile(Utf8FromPath(file), "", deviceType, product);
    LogMessage(log_, kLogError, kTag, "Kept settings %s had no record; taken in again (%d)", Utf8FromPath(file).c_str(),
               static_cast<int>(rc));
    // Each pass moves at most one orphan before starting over, so the recursion ends once none is
    // left. An orphan that cannot be taken in (rc ≤ 0) is only logged, stays where it is, and is
    // tried again at the next listing.
    if (rc > 0) {
      // TakeInOlderFile made a new capture of it; this name is gone.
      records.clear();
      return ListKept(product, deviceType, kept);
    }
  }

  for (const fs::path& record : records) {
    const std::string name = Utf8FromPath(record.filename());
    const std::string id = name.substr(0, name.size() - std::string(kRecordSuffix).size());
    KeptCapture capture;
    std::string text;
    if (!ReadText(record, &text) || !KeptFromJson(text, &capture)) {
      LogMessage(log_, kLogError, kTag, "Skipped the unreadable kept-settings record %s", Utf8FromPath(record).c_str());
      continue;
    }
    // The id and the settings path always come from the record's file name, never from the JSON,
    // so a record that was renamed or copied still points at its own settings file.
    capture.id = id;
    capture.path = Utf8FromPath(SettingsPathOf(keptFolder_, id));
    if (!fs::exists(PathFromUtf8(capture.path), ec)) {
      // Its settings were removed after they went back: the record is done.
      fs::remove(record, ec);
      continue;
    }
    if (capture.uid.empty()) {
      // A record of an earlier version: it gets the key it has from now on.
      capture.uid = NewEntryId();
      SaveKept(capture);
    }
    // Clearing and saving the claim makes the capture unclaimed again, which DecideKept requires
    // before it offers the capture.
    if (ClaimIsStale(capture.claim)) {
      LogMessage(log_, kLogError, kTag, "Released the claim %s on the kept settings %s: that run has ended",
                 capture.claim.c_str(), id.c_str());
      capture.claim.clear();
      SaveKept(capture);
    }
    // Every record is repaired above whatever its product, but only those of the product asked for
    // are returned.
    if (capture.product == product) kept->push_back(capture);
  }
  // The time is zero-padded text, so comparing the strings orders the captures by time. Two
  // captures with the same time fall back to id order, e.g. "P-SN-X" before "P-SN-X-2".
  std::sort(kept->begin(), kept->end(), [](const KeptCapture& a, const KeptCapture& b) {
    return a.time != b.time ? a.time < b.time : a.id < b.id;
  });
  return 1;
}

// Moves the capture file into the folder as "<product>-<serial or no-sn>-<stamp>.settings.txt" and
// writes its record. The stamp is the time without '-' and ':', with 'T' turned into '-', so
// "…T08:15:02" ends in "-081502". On failure it returns a negative code.
int32_t FolderRecordStore::AddKept(const std::string& capturePath, KeptCapture* capture) {
  std::error_code ec;
  fs::create_directories(PathFromUtf8(keptFolder_), ec);
  if (ec) return FromErrorCode(ec);
  // serialBefore is preferred; serialAfter names the capture only when the instrument showed no
  // serial number before the update.
  const std::string serial = !capture->serialBefore.empty() ? capture->serialBefore : capture->serialAfter;
  std::string stamp = capture->time;
  stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == ':'; }), stamp.end());
  std::replace(stamp.begin(), stamp.end(), 'T', '-');
  const std::string base = FileNameSafe(capture->product, '_') + "-" +
                           (serial.empty() ? std::string("no-sn") : FileNameSafe(serial, '_')) + "-" + stamp;
  std::string id = base;
  // Both files are probed, so the new id is free of a leftover settings file and of a leftover
  // record: "-2", then "-3" and so on are appended until neither exists.
  for (int n = 2; fs::exists(SettingsPathOf(keptFolder_, id), ec) || fs::exists(RecordPathOf(keptFolder_, id), ec);
       ++n) {
    id = base + "-" + std::to_string(n);
  }
  const fs::path target = SettingsPathOf(keptFolder_, id);
  if (capture->uid.empty()) capture->uid = NewEntryId();
  fs::rename(PathFromUtf8(capturePath), target, ec);
  if (ec) return FromErrorCode(ec);
  // The settings file is flushed to disk before its record is written, so a record is only written
  // for settings that reached the disk.
  int32_t rc = SyncFileToDisk(Utf8FromPath(target));
  capture->id = id;
  capture->path = Utf8FromPath(target);
  if (rc > 0) rc = SaveKept(*capture);
  if (rc < 0) {
    // Back where it was, so the run can still say where its settings are.
    std::error_code back;
    fs::rename(target, PathFromUtf8(capturePath), back);
    // When moving the file back also fails, path keeps the new location, which is where the file
    // still is.
    if (!back) capture->path = capturePath;
    return rc;
  }
  return 1;
}

// Rewrites the whole record from the capture; capture.id alone chooses the file, so the capture
// must already be kept.
int32_t FolderRecordStore::SaveKept(const KeptCapture& capture) {
  FileStep step = FileStep::kCreate;
  return ReplaceFileSafely(Utf8FromPath(RecordPathOf(keptFolder_, capture.id)), KeptToJson(capture), &step);
}

// A retired capture is archived first. An archive failure returns before anything is removed, so
// both files stay and the capture is still offered.
int32_t FolderRecordStore::RemoveKept(const KeptCapture& capture, bool retired) {
  if (retired) {
    std::string archived;
    const int32_t rc = Archive(capture.product, capture.serialBefore, capture.path, capture.port, &archived);
    if (rc < 0) return rc;
    LogMessage(log_, kLogError, kTag, "Retired the kept settings %s to %s", capture.id.c_str(), archived.c_str());
  }
  // The settings file goes first: a record without its file is finished,
  // while a file without its record would be offered again.
  std::error_code ec;
  fs::remove(PathFromUtf8(capture.path), ec);
  if (ec) return FromErrorCode(ec);
  // A failure here is not reported: a record left without its settings file is removed by the next
  // ListKept.
  fs::remove(RecordPathOf(keptFolder_, capture.id), ec);
  return 1;
}

// The port is not used; the archive is filed by product and serial only.
int32_t FolderRecordStore::Archive(const std::string& product, const std::string& serial,
                                   const std::string& capturePath, const std::string&, std::string* archived) {
  return ArchiveSettingsCapture(dataFolder_, product, serial, capturePath, archived);
}

int32_t FolderRecordStore::AppendHistory(const UpdateRecord& record) {
  // An empty history path counts as success with nothing written.
  if (historyPath_.empty()) return 1;
  return orlo::AppendHistory(historyPath_, record);
}

// Names come out as ".capture-<pid>-<n>-<YYYYmmddHHMMSS>.txt". The per-store counter n keeps names
// apart within one process in the same second. A failure to create the folder is ignored here and
// shows up when the file is written.
std::string FolderRecordStore::NewCapturePath() {
  std::error_code ec;
  fs::create_directories(PathFromUtf8(keptFolder_), ec);
  const std::string name = std::string(kCapturePrefix) + std::to_string(CurrentProcessId()) + "-" +
                           std::to_string(++captures_) + "-" + TimeText(std::time(nullptr), "%Y%m%d%H%M%S") + ".txt";
  return JoinUtf8Path(keptFolder_, name);
}

// A capture a run made but never kept: the archive has a copy. Removed once
// its process has ended.
void FolderRecordStore::DropStaleCaptures() {
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(keptFolder_), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Utf8FromPath(it->path().filename());
    if (name.rfind(kCapturePrefix, 0) != 0) continue;
    // strtoll reads the digits right after the prefix, so ".capture-4242-3-….txt" gives process
    // 4242. The captures of this process and of any running process are left alone.
    const long long pid = std::strtoll(name.c_str() + std::string(kCapturePrefix).size(), nullptr, 10);
    if (pid == CurrentProcessId() || ProcessRunning(pid)) continue;
    std::error_code gone;
    fs::remove(it->path(), gone);
  }
}

// Makes a kept capture of a settings file found outside the normal path. PeekInfoFile supplies the
// serial number for both sides. A peek that returns 0 becomes -EINVAL, so only a positive result
// means the file was taken in. The capture's time is the file's modification time.
int32_t FolderRecordStore::TakeInOlderFile(const std::string& path, const std::string& port, uint8_t deviceType,
                                           const std::string& product) {
  std::string serial;
  const int32_t peek = PeekInfoFile(nullptr, path, deviceType, &serial);
  if (peek <= 0) return peek < 0 ? peek : -EINVAL;
  KeptCapture capture;
  capture.product = product;
  capture.serialBefore = capture.serialAfter = serial;
  capture.time = TimeText(FileTime(PathFromUtf8(path)), "%Y-%m-%dT%H:%M:%S");
  capture.port = port;
  capture.interrupted = false;
  capture.reason = "taken over from " + path;
  const fs::path parent = PathFromUtf8(path).parent_path();
  if (parent == PathFromUtf8(keptFolder_)) {
    // A file of this store whose record is missing: its run died while
    // keeping it, after the capture and before any restore ended.
    capture.interrupted = true;
    capture.reason = "its run ended before the restore";
    // Move it aside first so AddKept can give it a name of its own.
    const std::string moved = NewCapturePath();
    std::error_code ec;
    fs::rename(PathFromUtf8(path), PathFromUtf8(moved), ec);
    if (ec) return FromErrorCode(ec);
    return AddKept(moved, &capture);
  }
  return AddKept(path, &capture);
}

// Matches "<product>.settings.txt", "<product>.settings.other-…" and "<product>.settings.kept-…"
// in the data folder (with no port) and in each folder under "ports", which is labelled as its
// port.
void FolderRecordStore::TakeInOlderFiles(const std::string& product, uint8_t deviceType) {
  const std::string plain = product + kSettingsSuffix;
  const std::string otherPrefix = product + ".settings.other-";
  const std::string keptPrefix = product + ".settings.kept-";
  auto scan = [&](const fs::path& folder, const std::string& port) {
    std::error_code ec;
    std::vector<fs::path> found;
    // Names are gathered first and taken in afterwards, so the files moved by TakeInOlderFile do
    // not disturb the directory iteration.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = Utf8FromPath(it->path().filename());
      if (name == plain || name.rfind(otherPrefix, 0) == 0 || name.rfind(keptPrefix, 0) == 0) {
        found.push_back(it->path());
      }
    }
    for (const fs::path& file : found) {
      // Every result is logged, failures included. A file that fails stays in place and is tried
      // again at the next listing.
      const int32_t rc = TakeInOlderFile(Utf8FromPath(file), port, deviceType, product);
      LogMessage(log_, kLogError, kTag, "Took the settings file %s of an earlier version into the kept settings (%d)",
                 Utf8FromPath(file).c_str(), static_cast<int>(rc));
    }
  };
  scan(PathFromUtf8(dataFolder_), "");
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(dataFolder_) / "ports", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) scan(it->path(), "port folder " + Utf8FromPath(it->path().filename()));
  }
}

}  // namespace orlo
