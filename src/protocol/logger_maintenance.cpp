// Logger maintenance: the clock (time and date, or a seconds count), the
// data erase with its identity check, and the radio module's AT command
// mode.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_connect.h"
#include "protocol/logger_commands.h"
#include "protocol/logger_exchange.h"
#include "protocol/protocol_codes.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// Device seconds count from 2000-01-01 00:00:00 of the device's wall clock; adding this Unix time
// of that instant gives a time_t that FieldsOf and ReadClock treat as UTC.
constexpr int64_t kEpoch2000 = 946684800;
constexpr size_t kClockReplyBytes = 48;
constexpr uint32_t kClockReadWaitMs = 3000;
constexpr uint32_t kEraseWaitMs = 17000;
constexpr size_t kEraseReplyBytes = 32;
constexpr size_t kAtReplyBytes = 32;
constexpr uint32_t kAtSaveWaitMs = 2000;
constexpr int kCommandModeTries = 2;
constexpr uint32_t kAfterRadioMs = 100;
// Only this many leading characters of the two names are compared in the identity check.
constexpr size_t kNameChars = 8;

// Calendar fields of local wall-clock time, from device seconds.
std::tm FieldsOf(int64_t deviceSeconds) {
  // The value already holds the local offset (see SetClock), so reading it as UTC gives the
  // wall-clock fields: a value of 133200 is one day and 13 hours, so day 2 at 13:00:00.
  const std::time_t t = static_cast<std::time_t>(deviceSeconds + kEpoch2000);
  std::tm fields{};
  UtcCalendarTime(t, &fields);
  return fields;
}

int32_t ClockFailed(DeviceChannel* channel, int32_t r, uint32_t start) {
  LogMessage(channel->port.log, kLogError, channel->Tag(), "DeviceTime failed with error %d (%d ms)", r,
             static_cast<int>(TickMs() - start));
  return r;
}

// A null seconds or a value of 0 means "now from the computer", and the value chosen is written
// back through seconds. A seconds-clock logger takes one command; others take the time, then the
// date, so a failed date leaves the new time already set. For 133200 the commands are "set -t
// 13:0:0" and "set -d 2000-1-2".
int32_t SetClock(DeviceChannel* channel, int64_t* seconds, uint32_t start) {
  DiagLog* log = channel->port.log;
  const DeviceInfo& info = channel->info;
  int64_t value = seconds ? *seconds : 0;
  if (value == 0) {
    errno = 0;
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
      LogMessage(log, kLogError, channel->Tag(), "DeviceTime failed to get system time with error %d", errno);
      return ClockFailed(channel, kErrNotUnderstood, start);
    }
    // Local wall time as device seconds: with now one hour past the epoch and an offset of 7200,
    // the value is 10800, which the logger shows as 03:00:00.
    value = static_cast<int64_t>(now) - kEpoch2000 + LocalUtcOffset();
    if (seconds) *seconds = value;
  }
  const std::tm f = FieldsOf(value);

  if (info.capabilities & cap::kSecondsClock) {
    Reply reply = Ask(channel, "set -sec " + std::to_string(value) + "\r", kClockReplyBytes);
    int32_t r = reply.result;
    // A reply that arrived but holds no "OK" counts as not understood.
    if (r > 0 && !text::Contains(reply.text, "OK")) r = kErrNotUnderstood;
    if (r < 0) return ClockFailed(channel, r, start);
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceTime set device orloseconds to %d (%d ms)",
               static_cast<int>(value), static_cast<int>(reply.ms));
    return kOk;
  }
  char command[48];
  std::snprintf(command, sizeof command, "set -t %d:%d:%d\r", f.tm_hour, f.tm_min, f.tm_sec);
  Reply reply = Ask(channel, command, kClockReplyBytes);
  int32_t r = reply.result;
  if (r > 0 && !Acknowledged(*channel, reply.text)) r = kErrNotUnderstood;
  if (r < 0) return ClockFailed(channel, r, start);
  LogMessage(log, kLogTrace, channel->Tag(), "DeviceTime set device time to %d:%02d:%02d (%d ms)", f.tm_hour, f.tm_min,
             f.tm_sec, static_cast<int>(reply.ms));
  std::snprintf(command, sizeof command, "set -d %d-%d-%d\r", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
  reply = Ask(channel, command, kClockReplyBytes);
  r = reply.result;
  // Old firmware acknowledges the date with its prompt alone.
  const bool ok = info.newFirmware ? text::Contains(reply.text, "OK") : text::Contains(reply.text, '>');
  if (r > 0 && !ok) r = kErrNotUnderstood;
  if (r < 0) return ClockFailed(channel, r, start);
  LogMessage(log, kLogTrace, channel->Tag(), "DeviceTime set device date to %d-%d-%d (%d ms)", f.tm_year + 1900,
             f.tm_mon + 1, f.tm_mday, static_cast<int>(reply.ms));
  return kOk;
}

// Any failure sets *seconds to -1, except a count below zero or out-of-range fields, which set it
// to 0.
int32_t ReadClock(DeviceChannel* channel, int64_t* seconds, uint32_t start) {
  DiagLog* log = channel->port.log;
  const DeviceInfo& info = channel->info;
  const bool secondsForm = (info.capabilities & cap::kSecondsClock) != 0;
  // The seconds form wins over the firmware choice; new firmware without it asks "get -t", old
  // firmware "time".
  const char* command = secondsForm ? "get -sec\r" : (info.newFirmware ? "get -t\r" : "time\r");
  Reply reply = Ask(channel, command, kClockReplyBytes, '>', kClockReadWaitMs);
  auto fail = [&](int32_t r) {
    *seconds = -1;
    return ClockFailed(channel, r, start);
  };
  // An empty result of 0 is not a reading, so it becomes not understood; a negative code passes
  // through.
  if (reply.result <= 0) return fail(reply.result < 0 ? reply.result : kErrNotUnderstood);

  if (secondsForm) {
    long value = 0;
    // ReadLong returns how many characters it used, so 0 means no number followed the first CR.
    if (text::ReadLong(ValueAfterFirstCr(reply.text), &value) == 0) return fail(kErrNotUnderstood);
    if (value < 0) {
      *seconds = 0;
      return ClockFailed(channel, kErrNotUnderstood, start);
    }
    *seconds = value;
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceTime found device date/timr %ld OrloSeconds (%d ms)", value,
               static_cast<int>(reply.ms));
    return kOk;
  }
  std::string_view text = reply.text;
  const size_t label = text.find("Date\\Time:");
  // The label is ten characters, so the scan starts just after it; without the label the whole
  // reply is scanned.
  if (label != std::string_view::npos) text = text.substr(label + 10);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const std::string copy(text);
  // All six numbers must be found, in the form year-month-day hour:minute:second.
  if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) {
    return fail(kErrNotUnderstood);
  }
  // The fields are the device's wall clock: counted as if they were UTC,
  // they give the device seconds directly.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Second may be 60 to allow a leap second; the year is not bounded here.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    *seconds = 0;
    return ClockFailed(channel, kErrNotUnderstood, start);
  }
  *seconds = SecondsFromUtcCalendar(fields) - kEpoch2000;
  LogMessage(log, kLogTrace, channel->Tag(), "DeviceTime found device date/time %d-%d-%d %d:%02d:%02d or %ld (%d ms)",
             year, month, day, hour, minute, second, static_cast<long>(*seconds), static_cast<int>(reply.ms));
  return kOk;
}

}  // namespace

// A logger without a clock gets *seconds set to -1 in either mode. Write is chosen before the mode
// is checked, and it accepts a null seconds; a read needs somewhere to put the result.
int32_t DeviceTime(DeviceChannel* channel, int64_t* seconds, int mode) {
  if (!channel) return kErrMissingArgument;
  const uint32_t start = TickMs();
  if ((channel->info.capabilities & cap::kClock) == 0) {
    if (seconds) *seconds = -1;
    return kErrMemberAbsent;
  }
  if (mode == kModeWrite) return SetClock(channel, seconds, start);
  if (mode != kModeRead) return kErrOutOfRange;
  if (!seconds) return kErrMissingArgument;
  return ReadClock(channel, seconds, start);
}

// Erasing starts only after the name read from the logger matches the name this session knows;
// "yes" then confirms the erase.
int32_t EraseData(DeviceChannel* channel) {
  if (!channel) return kErrMissingArgument;
  DiagLog* log = channel->port.log;
  DeviceInfo& info = channel->info;
  const uint32_t start = TickMs();
  // The name this session knows the device by: the radio login name, or
  // the name read from it since it was connected.
  std::string expected = channel->IsRadio() ? channel->request.deviceName
                                            : ((info.validFlags & logbit::kName) ? info.name : std::string());
  const bool knew = !expected.empty();

  std::string found;
  char terminator = '>';
  int32_t r;
  // New firmware reads the name through NameCommand, which overwrites info.name, so it is saved
  // first; old firmware takes it from the show output and ends its erase reply with '!'.
  if (info.newFirmware) {
    const std::string known = info.name;
    r = NameCommand(channel, kModeRead);
    found = info.name;
    info.name = known;  // what the session knows stays until the check passes
  } else {
    r = ParseShowCommand(channel, &found);
    terminator = '!';
  }
  // Any failure to read the name is reported as a mismatch, so nothing is erased.
  if (r < 0) {
    LogMessage(log, kLogError, channel->Tag(), "EraseData failed checking the identity of device (error %d)", r);
    return kErrIdentityMismatch;
  }
  // With no known name the found name is compared with itself, so the check passes.
  if (!knew) expected = found;
  // A name shorter than eight characters is compared whole, so "ab" matches only "ab".
  if (expected.substr(0, kNameChars) != found.substr(0, kNameChars)) {
    LogMessage(log, kLogError, channel->Tag(), "EraseData: Identity mismatch. Class: %s, Device: %s",
               expected.c_str(), found.c_str());
    return kErrIdentityMismatch;
  }
  // The check passed, so the read name may now replace what the session knew.
  if (info.newFirmware) info.name = found;

  Reply reply = Ask(channel, "yes\r", kEraseReplyBytes, terminator, kEraseWaitMs);
  r = reply.result;
  if (r > 0 && text::Contains(reply.text, "OK")) {
    LogMessage(log, kLogTrace, channel->Tag(), "InitializeDevice erased device data (%d ms)", static_cast<int>(reply.ms));
    return kOk;
  }
  // The flash is reported broken both when the logger says so and when the line was refused,
  // closed or unanswered during the erase.
  if ((r > 0 && text::Contains(reply.text, "DataFlash FAIL")) || r == kErrCommandRefused || r == kErrPortClosed ||
      r == kErrNoAnswer) {
    LogMessage(log, kLogError, channel->Tag(), "EraseData failed due to a broken DataFlash (%d ms)",
               static_cast<int>(reply.ms));
    return kErrDataFlashBroken;
  }
  // A reply without "OK" or the fault text becomes not understood.
  if (r > 0) r = kErrNotUnderstood;
  LogMessage(log, kLogError, channel->Tag(), "EraseData failed with error %d (%d ms)", r,
             static_cast<int>(TickMs() - start));
  return r;
}

// *radioFlags names on entry the settings to handle and on return the ones done. Failed steps add
// to mask: 1 rch, 2 rsch, 4 rver, 8 save. ATCN is sent once command mode has been entered, even
// after failed steps.
int32_t Kx1Config(DeviceChannel* channel, int32_t* rch, int32_t* rsch, std::string* rver, int mode,
                  uint32_t* radioFlags) {
  if (!channel || !radioFlags) return kErrMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kErrOutOfRange;
  DiagLog* log = channel->port.log;
  const uint32_t start = TickMs();
  // The request is kept before *radioFlags is zeroed, so a failed entry into command mode returns
  // with no bits set.
  const uint32_t asked = *radioFlags;
  *radioFlags = 0;

  Reply reply;
  // Two tries: an "OK" ends the loop, and a reply without it becomes not understood so that the
  // check below can see the failure.
  for (int attempt = 0; attempt < kCommandModeTries; ++attempt) {
    reply = Ask(channel, "+++", kAtReplyBytes, 'K');
    if (reply.result > 0 && text::Contains(reply.text, "OK")) break;
    if (reply.result > 0) reply.result = kErrNotUnderstood;
  }
  if (reply.result < 0) {
    LogMessage(log, kLogError, channel->Tag(), "Kx1Config failed to get into AT command mode: %d (%d ms)",
               reply.result, static_cast<int>(reply.ms));
    return kErrRadioSetup;
  }

  uint32_t doneBits = 0;
  int mask = 0;
  int32_t result = kOk;
  char command[32];
  if (mode == kModeWrite) {
    struct Write {
      uint32_t bit;
      const char* at;
      const int32_t* value;
      const char* word;
      int maskBit;
    };
    for (const Write& w : {Write{logbit::kRch, "ATHP", rch, "rch", 1}, Write{logbit::kRsch, "ATDT", rsch, "rsch", 2}}) {
      if ((asked & w.bit) == 0 || !w.value) continue;
      // Values go as hex digits: 26 is sent as "ATHP1A".
      std::snprintf(command, sizeof command, "%s%X\r", w.at, static_cast<unsigned>(*w.value));
      reply = Ask(channel, command, kAtReplyBytes, 'K');
      if (reply.result > 0 && text::Contains(reply.text, "OK")) {
        doneBits |= w.bit;
        LogMessage(log, kLogTrace, channel->Tag(), "Kx1Config set %s to %d (%d ms)", w.word, *w.value,
                   static_cast<int>(reply.ms));
      } else {
        mask += w.maskBit;
      }
    }
    // The save is sent even when no write was asked or none succeeded.
    reply = Ask(channel, "ATWR\r", kAtReplyBytes, 'K', kAtSaveWaitMs);
    if (reply.result > 0 && text::Contains(reply.text, "OK")) {
      LogMessage(log, kLogTrace, channel->Tag(), "Kx1Config saved configuration (%d ms)", static_cast<int>(reply.ms));
      result = kOk;
    } else {
      mask += 8;
    }
  } else {
    struct Read {
      uint32_t bit;
      const char* at;
      int32_t* value;
      const char* word;
      int maskBit;
    };
    for (const Read& rd : {Read{logbit::kRch, "ATHP\r", rch, "rch", 1}, Read{logbit::kRsch, "ATDT\r", rsch, "rsch", 2}}) {
      if ((asked & rd.bit) == 0 || !rd.value) continue;
      reply = Ask(channel, rd.at, kAtReplyBytes, '\r');
      int32_t v = 0;
      // The read reply is parsed as hex, matching the write form.
      if (reply.result > 0 && text::ReadHex(reply.text, &v)) {
        *rd.value = v;
        doneBits |= rd.bit;
        LogMessage(log, kLogTrace, channel->Tag(), "Kx1Config found %s %d (%d ms)", rd.word, *rd.value,
                   static_cast<int>(reply.ms));
      } else {
        mask += rd.maskBit;
        LogMessage(log, kLogTrace, channel->Tag(), "Kx1Config could not find %s (%d ms)", rd.word,
                   static_cast<int>(reply.ms));
      }
    }
    if ((asked & logbit::kRver) && rver) {
      reply = Ask(channel, "ATVR\r", kAtReplyBytes, '\r');
      std::string word;
      if (reply.result > 0 && text::ReadWord(reply.text, 8, &word)) {
        *rver = word;
        doneBits |= logbit::kRver;
        LogMessage(log, kLogTrace, channel->Tag(), "Kx1Config found rver %s (%d ms)", word.c_str(),
                   static_cast<int>(reply.ms));
      } else {
        mask += 4;
        LogMessage(log, kLogTrace, channel->Tag(), "Kx1Config could not find rver (%d ms)", static_cast<int>(reply.ms));
      }
    }
  }

  // Leaving command mode is tried on every path past the entry, so the module returns to data mode
  // after any step failed.
  reply = Ask(channel, "ATCN\r", kAtReplyBytes, 'K');
  int32_t leave = reply.result;
  if (leave > 0 && !text::Contains(reply.text, "OK")) leave = kErrMemberAbsent;
  if (leave < 0) {
    LogMessage(log, kLogError, channel->Tag(), "Kx1Config failed to get out of AT command mode: %d (%d ms)", leave,
               static_cast<int>(reply.ms));
    result = leave;
  }
  // When some settings took and others failed, the result is a partial failure; a failed exit with
  // nothing done keeps the exit code.
  if (result < 0 || mask != 0) {
    if (doneBits != 0) {
      result = kErrSomeSettingsFailed;
    } else if (result > 0) {
      // Nothing the module was asked for was done: not a success.
      result = kErrNotUnderstood;
    }
    LogMessage(log, kLogError, channel->Tag(), "Kx1Config failed with error %d and %d (%d ms)", result, mask,
               static_cast<int>(TickMs() - start));
  }
  *radioFlags = doneBits;
  WaitMs(kAfterRadioMs);
  return result;
}

}  // namespace orlo
