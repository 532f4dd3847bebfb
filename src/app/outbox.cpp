// The outbox of the shared store (see outbox.h).
#include "app/outbox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "protocol/safe_file.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// Files() lists only names with this suffix, so any other file in the outbox folder is passed
// over.
constexpr const char* kSuffix = ".json";

// Reads one entry file back. It gives false when the file cannot be opened, is not JSON, or lacks
// a string "id", a string "kind" or an object "data". A missing "bench" reads as "", and the data
// object is dumped back to compact text.
bool ReadEntry(const std::string& path, OutboxEntry* entry) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Parsed without exceptions: malformed text gives a discarded value, which the is_object() check
  // below rejects.
  const nlohmann::json j = nlohmann::json::parse(bytes.str(), nullptr, false);
  if (!j.is_object() || !j.contains("id") || !j["id"].is_string() || !j.contains("kind") || !j["kind"].is_string() ||
      !j.contains("data") || !j["data"].is_object()) {
    return false;
  }
  entry->id = j["id"].get<std::string>();
  entry->kind = j["kind"].get<std::string>();
  entry->bench = j.value("bench", "");
  entry->data = j["data"].dump();
  return true;
}

}  // namespace

// Built in the version-4 layout: the third group starts with the digit 4 and the fourth group's
// top two bits are binary 10. That leaves 60 bits of the first draw and 62 of the second, 122
// random bits in all.
std::string NewEntryId() {
  // One generator per thread, seeded once from eight random_device words, so threads never share
  // generator state.
  static thread_local std::mt19937_64 random([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  const uint64_t high = random();
  const uint64_t low = random();
  char text[40];
  std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-%04llx-%012llx",
                static_cast<unsigned long long>(high >> 32), static_cast<unsigned long long>((high >> 16) & 0xffff),
                static_cast<unsigned long long>(high & 0x0fff),
                static_cast<unsigned long long>(0x8000 | ((low >> 48) & 0x3fff)),
                static_cast<unsigned long long>(low & 0xffffffffffffULL));
  return text;
}

// folder_ is dataFolder/outbox; nothing is created until the first Put.
Outbox::Outbox(const std::string& dataFolder) : folder_((fs::path(dataFolder) / kOutboxFolder).string()) {}

int32_t Outbox::Put(const std::string& kind, const std::string& bench, const std::string& data, OutboxEntry* entry) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // A positive error code becomes minus that errno; anything else is reported as -EIO.
  if (ec) return ec.value() > 0 ? -ec.value() : -EIO;
  OutboxEntry made{NewEntryId(), kind, bench, data};
  nlohmann::ordered_json j;
  j["id"] = made.id;
  j["kind"] = made.kind;
  j["bench"] = made.bench;
  // data is stored as parsed JSON rather than as a string, which is what lets ReadEntry's
  // is_object() check accept it later.
  j["data"] = nlohmann::json::parse(data, nullptr, false);
  // Microseconds since the epoch, zero-padded, then the id: listed by name,
  // the entries come in the order they were made.
  const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  char stamp[24];
  // The fixed width of 17 digits makes text order equal number order, so "00000000000000999" sorts
  // before "00000000000001000".
  std::snprintf(stamp, sizeof stamp, "%017lld", micros);
  const int32_t rc = WriteNewFileSafely((fs::path(folder_) / (std::string(stamp) + "-" + made.id + kSuffix)).string(),
                                        j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (rc < 0) return rc;
  // *entry is filled only once the file is written.
  if (entry) *entry = made;
  return 1;
}

std::vector<std::string> Outbox::Files() const {
  std::vector<std::string> files;
  std::error_code ec;
  // A missing or unreadable folder ends the loop with ec set and gives an empty list, so Count is
  // 0 and Drain sends nothing.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The bare name ".json" and hidden names starting with '.' are skipped.
    if (name.size() > 5 && name[0] != '.' && name.compare(name.size() - 5, 5, kSuffix) == 0) {
      files.push_back(it->path().string());
    }
  }
  // Every path shares the folder prefix, so sorting whole paths sorts by stamp, oldest first.
  std::sort(files.begin(), files.end());
  return files;
}

size_t Outbox::Count() const { return Files().size(); }

int32_t Outbox::Drain(SharedRecords* shared, size_t batchSize, size_t* sent, std::string* error) {
  *sent = 0;
  const std::vector<std::string> files = Files();
  for (size_t start = 0; start < files.size(); start += batchSize) {
    const size_t end = std::min(files.size(), start + batchSize);
    std::vector<OutboxEntry> batch;
    std::vector<std::string> taken;
    for (size_t i = start; i < end; ++i) {
      OutboxEntry entry;
      // Another run sending at the same time may have taken it already.
      if (!ReadEntry(files[i], &entry)) continue;
      batch.push_back(entry);
      taken.push_back(files[i]);
    }
    if (batch.empty()) continue;
    const int32_t rc = shared->Send(batch, error);
    // On failure the call returns at once: this batch and every later one stay on disk, earlier
    // batches are already removed, and *sent counts them.
    if (rc < 0) return rc;
    for (const std::string& file : taken) {
      std::error_code ec;
      // Removal errors are ignored; an entry whose file stays behind is sent again by the next
      // Drain.
      fs::remove(file, ec);
    }
    *sent += batch.size();
  }
  return 1;
}

}  // namespace orlo
