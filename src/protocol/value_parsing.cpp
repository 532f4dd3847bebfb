// Reading single values out of instrument answers: one text or number per
// "get" command, and the labelled fields of the old-firmware "show" answer.
#include <algorithm>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_channel.h"
#include "protocol/device_connect.h"
#include "protocol/logger_exchange.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// Sends one command per value, reads the answer up to the '>' prompt through DeviceCommand, and
// retries up to kValueTries times unless WorthRetrying rules the result out. GetValueString takes
// the first line after an optional CR and LF as text. GetValueLong reads a decimal number from
// what ValueAfterFirstCr returns. GetAgreedValueString repeats GetValueString through
// ReadUntilTwoAgree until two readings match. ParseShowCommand sends "show" on channels not marked
// as new firmware and copies the ID, version, radio, wake and reset fields into the channel,
// clearing them when any field is missing.
constexpr size_t kValueReplyBytes = 512;
constexpr int kValueTries = 3;
constexpr uint32_t kShowWaitMs = 1500;
constexpr size_t kShowReplyBytes = 180;
// Versions are compared as major*100 plus two digits, so 110 is 1.10; a show answer below it gives
// kErrNotAvailable.
constexpr int32_t kOldestShowVersion = 110;

// Silence and echo are not helped by asking again: DeviceCommand has already
// spent its tries on them.
bool WorthRetrying(int32_t result) { return result != kErrPortClosed && result != kErrDeviceEchoes; }

// Skips one leading '\r' and then one '\n'.
size_t ValueStart(const std::string& answer) {
  // Example: "\r\nABC\r" starts its value at 2, "\nABC\r" at 1 and "ABC\r" at 0; a second CR or LF
  // is not skipped.
  size_t p = 0;
  if (p < answer.size() && answer[p] == '\r') ++p;
  if (p < answer.size() && answer[p] == '\n') ++p;
  return p;
}

}  // namespace

int32_t GetValueString(DeviceChannel* channel, std::string_view command, uint32_t timeoutMs, std::string* value,
                       size_t capacity, bool emptyIsValue) {
  // The output is emptied before the argument check, so a failed call leaves no older value
  // behind.
  if (value) value->clear();
  // Capacity 0 is refused because the length check below keeps at most capacity - 1 characters.
  if (!channel || !value || capacity == 0) return kErrMissingArgument;
  DiagLog* log = channel->port.log;
  // The device gets the command with a CR; logs show it without one.
  const std::string line = std::string(command) + "\r";
  const std::string shown(command);
  const uint32_t start = TickMs();

  int32_t result = kErrNotUnderstood;
  for (int attempt = 0; attempt < kValueTries; ++attempt) {
    std::string answer;
    uint32_t ms = 0;
    // A positive result only means an answer arrived; it may still be a refusal, which is turned
    // into kErrNotUnderstood so that it is asked again.
    result = DeviceCommand(channel, line, '>', timeoutMs, &answer, kValueReplyBytes, &ms);
    if (result > 0 && IsRefusalAnswer(answer)) result = kErrNotUnderstood;
    if (result > 0) {
      const size_t from = ValueStart(answer);
      // The value ends at the first CR or NUL after its start; the two-character view keeps the
      // NUL, which a plain string literal would drop.
      const size_t end = answer.find_first_of(std::string_view("\r\0", 2), from);
      if (end == std::string::npos) {
        // No line end after the value: the answer was cut short.
        result = kErrNotUnderstood;
      } else if (end > from && answer[from] == '>') {
        // A '>' where the value should start counts as no value; it is logged and the loop asks
        // again.
        LogMessage(log, kLogEvent, channel->Tag(),
                   "GetValueString found a leading prompt character executing command \"%s\" (%d ms)",
                   shown.c_str(), static_cast<int>(ms));
        result = kErrNotUnderstood;
      } else if (end == from) {
        // An empty line fails and is asked again unless the caller accepts empty values, in which
        // case it ends the loop as success.
        result = kErrNotUnderstood;
        if (emptyIsValue) {
          value->clear();
          result = kOk;
          break;
        }
      } else {
        // Example: capacity 9 keeps up to 8 characters; a 9-character value is logged and the loop
        // stops instead of asking again.
        const size_t length = end - from;
        if (length > capacity - 1) {
          // A value is never kept cut: written back, it would replace the
          // instrument's own with a part of it.
          LogMessage(log, kLogError, channel->Tag(),
                     "GetValueString refused a value of %d characters (at most %d are kept) answering \"%s\"",
                     static_cast<int>(length), static_cast<int>(capacity - 1), shown.c_str());
          result = kErrNotUnderstood;
          break;
        }
        value->assign(answer, from, length);
        result = kOk;
        break;
      }
    }
    // A closed port or an echo stops the loop; any other failure uses another attempt.
    if (!WorthRetrying(result)) break;
  }

  // Elapsed time covers every attempt, not only the last.
  const int elapsed = static_cast<int>(TickMs() - start);
  if (result > 0) {
    LogMessage(log, kLogEvent, channel->Tag(), "GetValueString found %s \"%s\" (%d ms)", shown.c_str(),
               value->c_str(), elapsed);
    return kOk;
  }
  value->clear();
  LogMessage(log, kLogEvent, channel->Tag(), "GetValueString received error %d executing command \"%s\" (%d ms)",
             result, shown.c_str(), elapsed);
  return result;
}

// Calls read up to three times and returns the first text equal to an earlier successful one. A
// kErrNotUnderstood read is skipped unless it is the third; any other error returns at once.
// Example: A, B, A gives A on the third read; A, B, C gives kErrNotUnderstood. agreed is written
// only on success.
int32_t ReadUntilTwoAgree(const std::function<int32_t(std::string*)>& read, std::string* agreed) {
  std::string seen[3];
  bool taken[3] = {false, false, false};
  for (int n = 0; n < 3; ++n) {
    const int32_t r = read(&seen[n]);
    if (r < 0) {
      // A failed read keeps taken false, so its text never takes part in a match.
      if (r != kErrNotUnderstood || n == 2) return r;
      continue;
    }
    taken[n] = true;
    for (int before = 0; before < n; ++before) {
      if (taken[before] && seen[before] == seen[n]) {
        *agreed = seen[n];
        return kOk;
      }
    }
  }
  return kErrNotUnderstood;
}

int32_t GetAgreedValueString(DeviceChannel* channel, std::string_view command, uint32_t timeoutMs, std::string* value,
                             size_t capacity) {
  const int32_t r = ReadUntilTwoAgree(
      [&](std::string* text) { return GetValueString(channel, command, timeoutMs, text, capacity); }, value);
  // kErrNotUnderstood also comes from a third read that failed that way, so this log covers that
  // case as well as three differing readings.
  if (r == kErrNotUnderstood) {
    LogMessage(channel->port.log, kLogError, channel->Tag(), "GetAgreedValueString read \"%s\" differently each time",
               std::string(command).c_str());
  }
  return r;
}

// value is written only on success; on failure it keeps what the caller put there.
int32_t GetValueLong(DeviceChannel* channel, std::string_view command, uint32_t timeoutMs, long* value) {
  if (!channel || !value) return kErrMissingArgument;
  DiagLog* log = channel->port.log;
  const std::string line = std::string(command) + "\r";
  const std::string shown(command);
  const uint32_t start = TickMs();

  int32_t result = kErrNotUnderstood;
  long number = 0;
  for (int attempt = 0; attempt < kValueTries; ++attempt) {
    std::string answer;
    result = DeviceCommand(channel, line, '>', timeoutMs, &answer, kValueReplyBytes, nullptr);
    if (result > 0 && IsRefusalAnswer(answer)) result = kErrNotUnderstood;
    if (result > 0) {
      // ReadLong skips blanks and reads a sign and digits; an answer without a number consumes
      // nothing and the command is asked again.
      if (text::ReadLong(ValueAfterFirstCr(answer), &number) > 0) {
        result = kOk;
        break;
      }
      result = kErrNotUnderstood;
    }
    if (!WorthRetrying(result)) break;
  }

  const int elapsed = static_cast<int>(TickMs() - start);
  if (result > 0) {
    *value = number;
    LogMessage(log, kLogEvent, channel->Tag(), "GetValueLong found %s \"%ld\" (%d ms)", shown.c_str(), number,
               elapsed);
    return kOk;
  }
  LogMessage(log, kLogEvent, channel->Tag(), "GetValueLong received error %d executing command \"%s\" (%d ms)",
             result, shown.c_str(), elapsed);
  return result;
}

// With id given, only the ID word (at most 8 characters) is read into it and DeviceInfo is left as
// it is; without id, every field must be found or the device's name and version are reset.
int32_t ParseShowCommand(DeviceChannel* channel, std::string* id) {
  if (!channel) return kErrMissingArgument;
  DiagLog* log = channel->port.log;
  DeviceInfo& info = channel->info;
  if (info.newFirmware) {
    LogMessage(log, kLogError, channel->Tag(),
               "ParseShowCommand doesn't work with devices running \"new\" firmware.");
    return kErrOutOfRange;
  }

  std::string answer;
  uint32_t ms = 0;
  // The exchange result is kept; the answer is parsed only when it is positive.
  const int32_t exchange = DeviceCommand(channel, "show\r", '>', kShowWaitMs, &answer, kShowReplyBytes, &ms);

  // The value after a label and one blank.
  auto after = [&answer](std::string_view label, std::string_view* rest) {
    // The label is searched anywhere in the answer and rest runs to its end, so a number read from
    // rest stops at its first non-digit.
    const size_t at = answer.find(label);
    if (at == std::string::npos) return false;
    size_t from = at + label.size();
    if (from < answer.size() && answer[from] == ' ') ++from;
    *rest = std::string_view(answer).substr(from);
    return true;
  };
  auto readNumber = [&after](std::string_view label, int32_t* out) {
    std::string_view rest;
    long number = 0;
    if (!after(label, &rest) || text::ReadLong(rest, &number) == 0) return false;
    *out = static_cast<int32_t>(number);
    return true;
  };

  if (id) {
    id->clear();
    std::string_view rest;
    if (exchange > 0 && after("ID:", &rest) && text::ReadWord(rest, 8, id)) return kOk;
    return kErrNotUnderstood;
  }

  // One bit per missing field, logged on failure: 1 ID, 2 Version, 4 Radio, 8 Wake, 16 Resets.
  uint32_t mask = 0;
  std::string name, versionText;
  long version = -1;
  int32_t rmode = 0, wake = 0, resets = 0;
  if (exchange > 0) {
    std::string_view rest;
    // ID is a word of at most 8 characters; Version a word of at most 20 that must give two
    // ReadVersion fields, so "1.1" and "1.10" both read as 110.
    if (!after("ID:", &rest) || !text::ReadWord(rest, 8, &name)) mask |= 1;
    if (!after("Version:", &rest) || !text::ReadWord(rest, 20, &versionText) ||
        text::ReadVersion(versionText, &version) < 2) {
      mask |= 2;
    } else if (version < kOldestShowVersion) {
      // Firmware below 1.10 returns here, before the serial number or any other field is touched.
      return kErrNotAvailable;
    }
    if (!readNumber("Radio:", &rmode)) mask |= 4;
    if (!readNumber("Wake:", &wake)) mask |= 8;
    if (!readNumber("Resets:", &resets)) mask |= 16;
  }
  // Past this point the serial number is cleared on success and failure alike.
  info.serialNumber.clear();

  // A failure resets name, version, versionText, wake and rmode; channel->resets keeps its old
  // value.
  if (exchange <= 0 || mask != 0) {
    LogMessage(log, kLogError, channel->Tag(), "ParseShowCommand failed with errors %d and %d (%d ms)", exchange,
               static_cast<int>(mask), static_cast<int>(ms));
    info.name.clear();
    info.version = -1;
    info.versionText.clear();
    info.wake = -1;
    info.rmode = 0;
    return kErrNotUnderstood;
  }
  info.name = name;
  info.versionText = versionText;
  info.version = static_cast<int32_t>(version);
  info.rmode = rmode;
  info.wake = wake;
  // The reset count is kept on the channel, not in DeviceInfo.
  channel->resets = resets;
  LogMessage(log, kLogError, channel->Tag(), "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)", name.c_str(),
             versionText.c_str(), rmode, wake, resets, static_cast<int>(ms));
  return kOk;
}

}  // namespace orlo
