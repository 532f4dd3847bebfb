// Status operations of the instrument session: battery, firmware check,
// data erase and clock.
#include <cerrno>
#include <ctime>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_rows.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_commands.h"
#include "protocol/protocol_codes.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// The battery query waits up to this long for its answer, read into at most kBatteryReplyBytes.
constexpr uint32_t kBatteryWaitMs = 2000;
constexpr size_t kBatteryReplyBytes = 32;
// A firmware check waits up to 7 s per try, for at most kPostTries tries with kPostPauseMs between
// them.
constexpr uint32_t kPostWaitMs = 7000;
constexpr size_t kPostReplyBytes = 64;
constexpr int kPostTries = 3;
constexpr uint32_t kPostPauseMs = 1000;
// Erasing gets a long wait for its answer; setting the seconds clock (kClockWaitMs) waits even
// longer.
constexpr uint32_t kEraseWaitMs = 17000;
constexpr size_t kEraseReplyBytes = 32;
constexpr uint32_t kClockWaitMs = 20000;
constexpr size_t kClockReplyBytes = 32;
// Seconds from 1970-01-01 to 2000-01-01, the instruments' clock epoch.
constexpr long kEpoch2000 = 946684800;

// Instrument rows erased with the "yes" command; any other row that is not a logger has no erase
// here.
bool ErasesWithYes(uint8_t type) {
  switch (type) {
    case row::kTQ5Plus:
    case row::kZR60:
    case row::kStomaflux:
    case row::kMoistsorbIG:
    case row::kVeritor:
    case row::kMoistra4:
    case row::kKVT:
    case row::kMoistra4TDL:
    case row::kTalven: return true;
    default: return false;
  }
}

// Rows whose clock is set as a seconds count since 2000 with "set -sec"; other rows go through
// DeviceTime.
bool SetsSecondsClock(uint8_t type) {
  switch (type) {
    case row::kZR60:
    case row::kMoistsorbIG:
    case row::kMoistra4:
    case row::kKVT:
    case row::kSprigo:
    case row::kMoistra4TDL:
    case row::kTalven: return true;
    default: return false;
  }
}

}  // namespace

// Reads the battery level from "get -batt". A failed command, or one answering nothing, sets
// *percent to -1; a reply with no leading number returns kErrNotUnderstood.
int32_t InstrumentLink::OPCheckBattery(int32_t* percent) {
  if (!percent) return kErrMissingArgument;
  std::string reply;
  uint32_t ms = 0;
  const int32_t r = DeviceCommand(&channel, "get -batt\r", '>', kBatteryWaitMs, &reply, kBatteryReplyBytes, &ms);
  if (r <= 0) {
    *percent = -1;
    return r < 0 ? r : kErrNotUnderstood;
  }
  long value = 0;
  if (text::ReadLong(reply, &value) == 0) {
    LogMessage(log, kLogError, kProtocolTag, "OPCheckBattery failed to parse battery power (%d ms)",
               static_cast<int>(ms));
    return kErrNotUnderstood;
  }
  *percent = static_cast<int32_t>(value);
  LogMessage(log, kLogEvent, kProtocolTag, "OPCheckBattery: %d%% battery (%d ms)", *percent, static_cast<int>(ms));
  return kOk;
}

// Sends "post" (or "post -init" when postInit is set) and looks in the reply for a firmware
// verdict. A good or corrupt verdict ends the check at once; an error or an unclear reply is tried
// again, and after the last try that try's result is returned.
int32_t InstrumentLink::OPCheckFirmware(bool postInit) {
  const char* command = postInit ? "post -init\r" : "post\r";
  int32_t result = kErrNotUnderstood;
  for (int attempt = 0; attempt < kPostTries; ++attempt) {
    std::string reply;
    const int32_t r = DeviceCommand(&channel, command, '>', kPostWaitMs, &reply, kPostReplyBytes, nullptr);
    if (r < 0) {
      LogMessage(log, kLogError, kProtocolTag, "OPCheckFirmware can't determine firmware code status (error %d)", r);
      result = r;
    } else if (text::Contains(reply, "Code Good!")) {
      LogMessage(log, kLogEvent, kProtocolTag, "OPCheckFirmware: Device reports good firmware code!");
      return kOk;
    } else if (text::Contains(reply, "Code Corrupt!")) {
      LogMessage(log, kLogError, kProtocolTag, "OPCheckFirmware: Device reports corrupt firmware code!");
      return kErrCodeCorrupt;
    } else {
      LogMessage(log, kLogError, kProtocolTag, "OPCheckFirmware can't determine firmware code status");
      result = kErrNotUnderstood;
    }
    // The pause comes only between tries, so three failures take at most three waits and two
    // pauses.
    if (attempt + 1 < kPostTries) WaitMs(kPostPauseMs);
  }
  return result;
}

int32_t InstrumentLink::OPEraseData() {
  // A logger first checks that it is the one whose settings were captured:
  // the name it reports now must be the captured name (a restore that did
  // not take the name would otherwise pass). Without a captured name there
  // is nothing to check against, and its data is kept.
  if (row::IsLogger(identityType)) {
    // A radio channel skips the name check and erases at once.
    if (!channel.IsRadio()) {
      if (!settingsValid || (info.validFlags & logbit::kName) == 0 || info.name.empty()) {
        LogMessage(log, kLogError, kProtocolTag,
                   "OPEraseData keeps the data: no captured name to check the logger against");
        return kErrIdentityMismatch;
      }
      // The captured name is given to the channel's info, marked valid, before EraseData runs on
      // that channel.
      channel.info.name = info.name;
      channel.info.validFlags |= logbit::kName;
    }
    return EraseData(&channel);
  }
  // Other instruments outside the list get kErrNotAvailable without a command being sent.
  if (!ErasesWithYes(identityType)) return kErrNotAvailable;
  std::string reply;
  uint32_t ms = 0;
  int32_t r = DeviceCommand(&channel, "yes\r", '>', kEraseWaitMs, &reply, kEraseReplyBytes, &ms);
  // "OK" in the reply means erased and "DataFlash FAIL" means a broken flash; any other reply
  // becomes kErrNotUnderstood, while a failed command returns its own code.
  if (r > 0) {
    if (text::Contains(reply, "OK")) {
      LogMessage(log, kLogEvent, kProtocolTag, "OPEraseData erased device data (%d ms)", static_cast<int>(ms));
      return kOk;
    }
    if (text::Contains(reply, "DataFlash FAIL")) {
      LogMessage(log, kLogError, kProtocolTag, "OPEraseData failed due to a broken DataFlash (%d ms)",
                 static_cast<int>(ms));
      return kErrDataFlashBroken;
    }
    r = kErrNotUnderstood;
  }
  LogMessage(log, kLogError, kProtocolTag, "OPEraseData failed with error %d (%d ms)", r, static_cast<int>(ms));
  return r;
}

// Sets the instrument clock if its identity says it has one: by DeviceTime for most rows, or by a
// local-time seconds count for the SetsSecondsClock rows, accepted only if the reply contains
// "OK".
int32_t InstrumentLink::OPSetTime() {
  if (!identity.setsClock) return kErrNotAvailable;
  const uint32_t start = TickMs();
  if (!SetsSecondsClock(identityType)) {
    // Loggers and the other instruments take their clock in the form their
    // class knows (time and date, or a seconds count).
    int64_t sent = 0;
    const int32_t r = DeviceTime(&channel, &sent, kModeWrite);
    if (r > 0) {
      LogMessage(log, kLogTrace, kProtocolTag, "OPSetTime set the time to: %ld", static_cast<long>(sent));
    } else {
      LogMessage(log, kLogTrace, kProtocolTag, "OPSetTime got error %d (%d ms)", r, static_cast<int>(TickMs() - start));
    }
    return r;
  }

  // errno is cleared so the value logged after a failing time() is not left over from an earlier
  // call.
  errno = 0;
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    LogMessage(log, kLogError, kProtocolTag, "OPSetTime failed to get system time with error %d", errno);
    return kErrNotUnderstood;
  }
  // Local seconds since 2000: now = 946771200 (one day past the epoch) with an offset of 3600
  // gives 90000, sent as "set -sec 90000".
  const long seconds = static_cast<long>(now) + LocalUtcOffset() - kEpoch2000;
  const std::string command = "set -sec " + std::to_string(seconds) + "\r";
  std::string reply;
  int32_t r = DeviceCommand(&channel, command, '>', kClockWaitMs, &reply, kClockReplyBytes, nullptr);
  // A reply without "OK" is kErrNotUnderstood; an empty answer (0) is returned as it is.
  if (r > 0) r = text::Contains(reply, "OK") ? kOk : kErrNotUnderstood;
  if (r > 0) {
    LogMessage(log, kLogTrace, kProtocolTag, "OPSetTime set the time to: %ld", seconds);
  } else {
    LogMessage(log, kLogTrace, kProtocolTag, "OPSetTime got error %d (%d ms)", r,
               static_cast<int>(TickMs() - start));
  }
  return r;
}

}  // namespace orlo
