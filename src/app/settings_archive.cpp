// The settings archive (see settings_archive.h).
#include "app/settings_archive.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "link/timing.h"
#include "link/utf8_path.h"
#include "protocol/safe_file.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// Both ParseArchiveName and ArchiveSettingsCapture strip this suffix to get at the stem.
constexpr const char* kSuffix = ".settings.txt";
constexpr const char* kNoSerial = "no-sn";
// The width of "%Y%m%d-%H%M%S": eight date digits, a dash and six time digits. Inside the stamp
// the dash sits 7 characters before the stamp's end.
constexpr size_t kTimeLength = 15;  // 20261212-230511

std::string NameSafe(const std::string& text) { return FileNameSafe(text, '_'); }

// Local time in the exact form, and width, that ParseArchiveName cuts off the end of a name.
std::string Now() {
  std::tm local{};
  LocalCalendarTime(std::time(nullptr), &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// Splits "<product>-<serial>-<time>[-n].settings.txt"; the product is the
// first word up to '-', the time the fixed-width stamp at the end.
bool ParseArchiveName(const std::string& name, ArchivedSettings* entry) {
  // Example: "TALVEN-QH990017-20261213-081502.settings.txt" gives the stem
  // "TALVEN-QH990017-20261213-081502" (31 characters). Its last dash is the stamp's own, 7 from
  // the end, so nothing is stripped; the product is "TALVEN", the time is the last 15 characters,
  // and the serial is "QH990017".
  const std::string suffix = kSuffix;
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  std::string stem = name.substr(0, name.size() - suffix.size());
  // A "-n" added to make the name unique.
  const size_t lastDash = stem.rfind('-');
  // The ending is stripped only when at most 3 characters follow the last dash and the character 7
  // before that dash is the stamp's dash. Example: a stem ending "-081502-2" has length 33 and its
  // last dash at 31, with stem[24] == '-', so it is cut back to 31.
  if (lastDash != std::string::npos && stem.size() - lastDash <= 4 && lastDash >= kTimeLength + 2 &&
      stem[lastDash - 7] == '-') {
    stem.resize(lastDash);
  }
  const size_t productEnd = stem.find('-');
  // The minimum is a product, a dash, at least one serial character, a dash and the stamp.
  if (productEnd == std::string::npos || stem.size() < productEnd + 2 + kTimeLength + 1) return false;
  entry->product = stem.substr(0, productEnd);
  entry->time = stem.substr(stem.size() - kTimeLength);
  entry->serialNumber = stem.substr(productEnd + 1, stem.size() - kTimeLength - 1 - productEnd - 1);
  return !entry->serialNumber.empty();
}

}  // namespace

// The loop works on bytes, so a multi-byte UTF-8 character becomes several replacement characters.
std::string FileNameSafe(const std::string& text, char replacement) {
  std::string out = text;
  for (char& c : out) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (!safe) c = replacement;
  }
  return out;
}

std::string ArchiveFileName(const std::string& product, const std::string& serialNumber, const std::string& time) {
  // Example: ("TALVEN", "QH 99/17", "20261213-081502") gives
  // "TALVEN-QH_99_17-20261213-081502.settings.txt".
  return NameSafe(product) + "-" + (serialNumber.empty() ? kNoSerial : NameSafe(serialNumber)) + "-" + time + kSuffix;
}

int32_t ArchiveSettingsCapture(const std::string& dataFolder, const std::string& product,
                               const std::string& serialNumber, const std::string& capturePath,
                               std::string* archivedPath) {
  // The capture is read whole first, so a missing capture gives -ENOENT before any folder is made.
  std::ifstream in(PathFromUtf8(capturePath), std::ios::binary);
  if (!in) return -ENOENT;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return -EIO;

  const fs::path folder = PathFromUtf8(dataFolder) / kSettingsArchiveFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.value() > 0 ? -ec.value() : -EIO;
  const std::string name = ArchiveFileName(product, serialNumber, Now());
  const std::string stem = name.substr(0, name.size() - std::string(kSuffix).size());
  // Runs on several ports may archive the same instrument's name in the same
  // second: the next free "-n" is taken, never someone else's file.
  fs::path target = folder / name;
  int32_t rc = -EEXIST;
  // The first try uses the plain name, then "-2" and onward up to "-999". Once all of them are
  // taken the loop stops with -EEXIST; any other write error stops it at once.
  for (int n = 2; rc == -EEXIST && n <= 1000; ++n) {
    rc = WriteNewFileSafely(Utf8FromPath(target), bytes.str());
    if (rc == -EEXIST) target = folder / (stem + "-" + std::to_string(n) + kSuffix);
  }
  if (rc < 0) return rc;
  if (archivedPath) *archivedPath = Utf8FromPath(target);
  return 1;
}

std::vector<ArchivedSettings> ListSettingsArchive(const std::string& dataFolder, const std::string& serialNumber) {
  std::vector<ArchivedSettings> entries;
  std::error_code ec;
  const fs::path folder = PathFromUtf8(dataFolder) / kSettingsArchiveFolder;
  // A missing archive folder sets ec and gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    ArchivedSettings entry;
    if (!ParseArchiveName(Utf8FromPath(it->path().filename()), &entry)) continue;
    // The names hold the sanitised serial, so the serial asked for is sanitised before the
    // comparison; an empty serial lists every entry.
    if (!serialNumber.empty() && entry.serialNumber != NameSafe(serialNumber)) continue;
    entry.path = Utf8FromPath(it->path());
    entries.push_back(entry);
  }
  // The stamps have a fixed width, so comparing them as strings orders by time; two entries from
  // the same second are ordered by path.
  std::sort(entries.begin(), entries.end(), [](const ArchivedSettings& a, const ArchivedSettings& b) {
    return a.time != b.time ? a.time < b.time : a.path < b.path;
  });
  return entries;
}

}  // namespace orlo
