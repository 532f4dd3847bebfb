/*
 * Every operation reopens the file by its name through OpenFileUtf8, so a DiagLog holds only a
 * name and a verbosity and keeps no handle between calls. LogMessage formats the text, stamps it
 * with LogTimeStamp and appends one line per call. KeepTail copies the log's tail to a temporary
 * file and renames it over the log. FileSize and KeepTail both find the length by seeking to the
 * end.
 */
#include "link/diag_log.h"

#include "link/timing.h"
#include "link/utf8_path.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <memory>
#include <vector>

namespace orlo {
namespace {

// These are exactly the five kLog level constants; any other value is refused.
bool IsAcceptedLevel(uint32_t level) {
  return level == 0 || level == 1 || level == 10 || level == 30 || level == 40;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// An unaccepted verbosity such as 5 falls back to kLogError (1) rather than failing.
DiagLog::DiagLog(const char* fileName, uint32_t verbosity)
    : fileName_(fileName ? fileName : "error.txt"),
      verbosity_(IsAcceptedLevel(verbosity) ? verbosity : kLogError) {}

bool DiagLog::SetVerbosity(uint32_t level) {
  if (!IsAcceptedLevel(level)) return false;
  verbosity_ = level;
  return true;
}

int64_t DiagLog::FileSize() const {
  File f(OpenFileUtf8(fileName_, "rb"));
  if (!f) return -static_cast<int64_t>(errno);
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return -static_cast<int64_t>(errno);
  long size = std::ftell(f.get());
  // ftell may fail without setting errno, so EINVAL keeps the result negative.
  if (size < 0) return -static_cast<int64_t>(errno ? errno : EINVAL);
  return size;
}

bool DiagLog::KeepTail(uint64_t byteCount) {
  File log(OpenFileUtf8(fileName_, "rb"));
  if (!log) return false;
  if (std::fseek(log.get(), 0, SEEK_END) != 0) return false;
  long length = std::ftell(log.get());
  if (length < 0) return false;
  // A log shorter than byteCount needs no cut and is left untouched.
  if (static_cast<uint64_t>(length) < byteCount) return true;

  // Start on a whole line: skip to just past the first line feed at or after
  // the cut point.
  if (std::fseek(log.get(), static_cast<long>(length - byteCount), SEEK_SET) != 0) return false;
  // This discards bytes up to and including the first line feed. With length 1000 and byteCount
  // 200, reading starts at 800 and the tail begins after the next '\n'. If there is no line feed,
  // the tail is empty.
  for (int c = std::fgetc(log.get()); c != EOF && c != '\n'; c = std::fgetc(log.get())) {
  }

  std::vector<char> tail;
  try {
    // A failed allocation returns false before any file is written, so the log stays as it was.
    tail.resize(byteCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // got is the real tail length, which is shorter than the buffer by the skipped partial line, and
  // only got bytes are written.
  size_t got = std::fread(tail.data(), 1, tail.size(), log.get());
  if (std::ferror(log.get())) return false;
  // The log is closed before the rename replaces it.
  log.reset();

  // A fresh temporary file ("w", never appended to a leftover one) that
  // replaces the log in one rename: the log is always whole, old or new.
  const std::string tempName = fileName_ + ".temp";
  File temp(OpenFileUtf8(tempName, "wb"));
  if (!temp) return false;
  bool written = std::fwrite(tail.data(), 1, got, temp.get()) == got;
  // Flush and close failures count as write failures, so a short temporary file never replaces the
  // log.
  written = (std::fflush(temp.get()) == 0) && written;
  if (std::fclose(temp.release()) != 0) written = false;
  // std::filesystem::rename replaces an existing file on Windows too, where
  // std::rename refuses to.
  std::error_code renamed;
  if (written) std::filesystem::rename(PathFromUtf8(tempName), PathFromUtf8(fileName_), renamed);
  // On any failure the temporary file is removed, ignoring errors, and the old log remains.
  if (!written || renamed) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(tempName), ignored);
    return false;
  }
  return true;
}

std::string LogTimeStamp(const std::tm& local) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 0-11 uses index 0, so the table is never read out of bounds.
  int month = (local.tm_mon >= 0 && local.tm_mon < 12) ? local.tm_mon : 0;
  char stamp[64];
  // The day and hour are unpadded and the minutes and seconds are two digits. tm_year counts years
  // since 1900.
  std::snprintf(stamp, sizeof stamp, "%d %s %d %d:%02d:%02d", local.tm_mday, kMonths[month],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

int LogMessage(DiagLog* log, uint32_t level, const char* tag, const char* format, ...) {
  // With verbosity 0 (kLogNone), only messages of level 0 pass this test.
  if (!log || !format || level > log->Verbosity()) return 0;

  std::time_t now = std::time(nullptr);
  std::tm local{};
  LocalCalendarTime(now, &local);

  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf, given a null buffer, only measures the length. It consumes its va_list,
  // so it is given a copy.
  va_copy(copy, args);
  int messageLength = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message;
  if (messageLength > 0) {
    // The extra byte holds the terminator vsnprintf writes, and the resize below drops it. A
    // negative (format error) or zero length leaves the message empty.
    message.resize(static_cast<size_t>(messageLength) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<size_t>(messageLength));
  }
  va_end(args);

  // A null tag still gives the separators, as "<stamp> - : <message>".
  std::string line = LogTimeStamp(local) + " - " + (tag ? tag : "") + ": " + message + "\r\n";

  File f(OpenFileUtf8(log->FileName(), "ab"));
  if (!f) return 0;
  size_t written = std::fwrite(line.data(), 1, line.size(), f.get());
  // A failed close returns 0 even though fwrite reported bytes.
  if (std::fclose(f.release()) != 0) return 0;
  return static_cast<int>(written);
}

}  // namespace orlo
