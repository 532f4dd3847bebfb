/*
 * Writes one setting with its set command, reads it back with the matching get command, and writes
 * it again on a mismatch, up to three writes in all. WholeNumber and SameSettingValue decide
 * whether a read-back matches, so whole numbers compare by value. DeviceCommand carries each write
 * and GetValueString each read-back. Only errors that end every exchange, and a write the
 * instrument does not answer with "OK", stop before the third try.
 */
#include "protocol/confirmed_write.h"

#include <cerrno>
#include <cstdlib>

#include "link/result_codes.h"
#include "protocol/instrument_link.h"
#include "protocol/protocol_codes.h"
#include "protocol/settings_store.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

constexpr uint32_t kReadBackWaitMs = 2000;
constexpr size_t kSetReplyBytes = 64;
// Writes of one value: the first and two more after a wrong read-back.
constexpr int kWriteTries = 3;

// True only when strtol consumes the whole text in base 10 without overflow; "08" gives 8, while
// "8a" and "" fail.
bool WholeNumber(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

bool SameSettingValue(const std::string& written, const std::string& readBack) {
  if (written == readBack) return true;
  long a = 0;
  long b = 0;
  // "08" written and "8" read back both parse to 8, so they match; "8.0" is not a whole number and
  // only matches "8.0".
  return WholeNumber(written, &a) && WholeNumber(readBack, &b) && a == b;
}

int32_t WriteConfirmed(DeviceChannel* channel, DiagLog* log, const std::string& setWords, const std::string& value,
                       uint32_t setWaitMs, uint32_t* elapsedMs) {
  // The get command is "get" plus whatever follows the first three letters, so "set -cal" reads
  // back with "get -cal".
  if (!channel || setWords.rfind("set", 0) != 0) return kErrMissingArgument;
  const std::string setCommand = setWords + " " + value + "\r";
  const std::string getCommand = "get" + setWords.substr(3);
  std::string readBack;
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    std::string reply;
    const int32_t r = DeviceCommand(channel, setCommand, '>', setWaitMs, &reply, kSetReplyBytes, elapsedMs);
    if (r < 0) return r;
    // A write the instrument does not answer with "OK" is not retried.
    if (!text::Contains(reply, "OK")) return kErrNotUnderstood;
    readBack.clear();
    const int32_t g = GetValueString(channel, getCommand, kReadBackWaitMs, &readBack, kMaxValueChars + 1);
    // Any positive result from GetValueString counts as a successful read-back before the values
    // are compared.
    if (g > 0 && SameSettingValue(value, readBack)) return kOk;
    // An empty value reads back as an empty answer.
    if (g == kErrEmptyAnswer && value.empty()) return kOk;
    // These read-back errors end every try at once; any other read-back error or mismatch is
    // logged and the value is written again.
    if (g == kErrPortClosed || g == kErrDeviceEchoes) return g;
    LogMessage(log, kLogEvent, kProtocolTag, "WriteConfirmed read \"%s\" back as \"%s\" (%d), not \"%s\"",
               getCommand.c_str(), readBack.c_str(), static_cast<int>(g), value.c_str());
  }
  LogMessage(log, kLogError, kProtocolTag, "WriteConfirmed could not make the instrument keep \"%s %s\"",
             setWords.c_str(), value.c_str());
  // Reached only after three writes that each got "OK" but never read back as the value sent.
  return kErrNotUnderstood;
}

}  // namespace orlo
