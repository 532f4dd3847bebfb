// The diagnostic log: one shared text file that every layer writes to, one
// stamped and tagged line per call. Each line is its own open-append-close
// cycle, so a crash or a pulled disk never leaves more than one line lost.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// GCC and Clang check the format against its arguments; MSVC has no such
// attribute.
#if defined(__GNUC__)
#define ORLO_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define ORLO_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace orlo {

// Message levels; a message is written when its level <= the verbosity.
constexpr uint32_t kLogNone = 0;
constexpr uint32_t kLogError = 1;    // errors and results always recorded (default)
constexpr uint32_t kLogEvent = 10;   // notable events
constexpr uint32_t kLogTrace = 30;   // step trace ("Verbose Error File")
constexpr uint32_t kLogBytes = 40;   // byte-level port trace

class DiagLog {
 public:
  // fileName null means "error.txt" in the current directory. A verbosity
  // other than 0, 1, 10, 30 or 40 becomes 1. An existing file is kept and grows.
  DiagLog(const char* fileName, uint32_t verbosity);

  const std::string& FileName() const { return fileName_; }
  uint32_t Verbosity() const { return verbosity_; }

  // Accepts only 0, 1, 10, 30 and 40; anything else returns false and
  // leaves the verbosity as it was.
  bool SetVerbosity(uint32_t level);

  // Length of the file in bytes, or minus the errno when it cannot be read.
  int64_t FileSize() const;

  // Cuts the file down to at most its last byteCount bytes, starting on a
  // whole line. The tail goes to a fresh temporary file that then replaces
  // the log in one rename: whatever fails, the log is either the old one or
  // the new one. Returns true on success or when nothing had to be cut.
  bool KeepTail(uint64_t byteCount);

 private:
  std::string fileName_;
  uint32_t verbosity_;
};

// Writes "<stamp> - <tag>: <message>\r\n" when level <= the log's verbosity.
// Returns the number of characters written, 0 when nothing was written (level
// too high, null log, or the file cannot be opened: logging never fails loudly).
int LogMessage(DiagLog* log, uint32_t level, const char* tag, const char* format, ...) ORLO_PRINTF_FORMAT(4, 5);

// The time stamp of a log line, "8 Dec 2026 5:42:08" (local time).
std::string LogTimeStamp(const std::tm& local);

}  // namespace orlo
