// Saving an instrument's settings before its firmware is replaced and
// restoring them afterwards, by identity type.
#include <cstdint>
#include <string>

#include "link/result_codes.h"
#include "protocol/device_rows.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_commands.h"
#include "protocol/protocol_codes.h"
#include "protocol/settings_capture.h"
#include "protocol/settings_file.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// How long the Moistra 4 sensor command is waited for, and how many bytes of its reply are kept.
constexpr uint32_t kSensorWaitMs = 2000;
constexpr size_t kSensorReplyBytes = 32;
constexpr uint32_t kSnReadWaitMs = 2000;

// The settings each identity type keeps; 0 for a type without settings to
// save here.
uint32_t CaptureFlags(uint8_t type, uint32_t version) {
  // Each value is a bit set in the store's capture layout, the same layout the kSet constants use.
  // The ZR60 and Moistra 4 sets also depend on the firmware version.
  switch (type) {
    case row::kVeritor: return 0x2C0013;
    case row::kVCD: return 0x3;
    case row::kMoistraLite: return 0x4000007A;
    case row::kTQ5Plus: return 0x100192;
    case row::kZR60: return version >= 200 ? 0x7000400u | 0x812u : 0x7000400u;
    case row::kStomaflux: return 0xB2;
    case row::kMoistsorbIG: return 0x80027402;
    case row::kSeries3: return 0xC00;
    case row::kMoistra4: return version >= 205 ? 0x38000802u | kSetUvals : 0x38000802u;
    case row::kMoistra4TDL: return 0x38000806;
    case row::kKVT: return 0x28400802;
    case row::kHX7D:
    case row::kPre: return 0x802;
    case row::kTalven: return 0x20C08012;
    case row::kDrawFlo: return 0x2;
    default: return 0;
  }
}

// The Moistra 4 config number carries the sum of the serial number's
// character codes, as an unsigned 32-bit number. False, with the config
// unchanged, when config is not such a number or the new sum would not fit:
// a wrapped number would be a wrong config.
bool MoveConfigToSerial(std::string* config, const std::string& oldSerial, const std::string& newSerial) {
  // Worked example: config "1000", old serial "A1" (65 + 49 = 114), new serial "B2" (66 + 50 =
  // 116) gives 1000 - 114 + 116 = 1002.
  constexpr int64_t kLargest = 0xFFFFFFFFll;
  // At most ten digits means the parsed number is at most 9999999999, which cannot overflow
  // int64_t.
  if (config->empty() || config->size() > 10) return false;
  int64_t number = 0;
  for (char c : *config) {
    if (!text::IsDigit(c)) return false;
    number = number * 10 + (c - '0');
  }
  if (number > kLargest) return false;
  for (char c : oldSerial) number -= static_cast<unsigned char>(c);
  for (char c : newSerial) number += static_cast<unsigned char>(c);
  // The range is checked only after both loops. The running value may go negative partway, as long
  // as the final result is in range.
  if (number < 0 || number > kLargest) return false;
  *config = std::to_string(number);
  return true;
}

// An empty serial passes and means the restored serial is kept. A serial longer than
// kNewSerialChars, or one with any control character (CR and LF included) or DEL, is refused.
bool AcceptableSerial(const std::string& serial) {
  if (serial.size() > kNewSerialChars) return false;
  for (char c : serial) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// The settings each logger type keeps, in the logger flag layout.
uint32_t LoggerCaptureFlags(uint8_t type) {
  switch (type) {
    case row::kKv20:
    case row::kZQ8:
    case row::kTLR4: return 0x7FFEFFF;
    case row::kKv2b: return 0x8000077;
    case row::kFieldHub: return 0xD07;
    default: return 0;
  }
}

}  // namespace

std::string InstrumentLink::MissedSettingWords() const {
  // Loggers report failures in their own bit layout, so each kind of device has its own word list.
  return row::IsLogger(identityType) ? LoggerSettingWords(settingsFailed) : SettingWords(settingsFailed);
}

std::string InstrumentLink::AbsentSettingWords() const {
  return row::IsLogger(identityType) ? LoggerSettingWords(channel.settingsAbsent) : std::string();
}

std::string InstrumentLink::CapturedSerialNumber() const {
  if (row::IsLogger(identityType)) return (info.validFlags & logbit::kSerial) ? info.serialNumber : std::string();
  // The serial is returned only when its bit shows it was captured; otherwise the result is empty.
  return (store.captured & kSetSn) ? store.sn : std::string();
}

bool InstrumentLink::KeepsSerialNumber() const {
  if (row::IsLogger(identityType)) return (LoggerCaptureFlags(identityType) & logbit::kSerial) != 0;
  return (CaptureFlags(identityType, identity.version) & kSetSn) != 0;
}

void InstrumentLink::ForgiveMissedSerial() {
  // Clears the serial bit, in the type's own layout, from the failed set, so MissedSettingWords no
  // longer names it.
  settingsFailed &= row::IsLogger(identityType) ? ~logbit::kSerial : ~kSetSn;
}

int32_t InstrumentLink::OPReadSerialNumber(std::string* serial) {
  serial->clear();
  if (!KeepsSerialNumber()) return kErrNotAvailable;
  int32_t r;
  if (row::IsLogger(identityType)) {
    r = SNCommand(&channel, kModeRead);
    if (r > 0) *serial = channel.info.serialNumber;
    if (r == kErrEmptyAnswer) r = kOk;
  } else {
    r = GetValueString(&channel, "get -sn", kSnReadWaitMs, serial, kNewSerialChars + 1, true);
    // "OK" is an answer to some other command, not a serial number.
    if (r > 0 && text::Contains(*serial, "OK")) r = kErrNotUnderstood;
    if (r == kErrEmptyAnswer) r = kOk;
  }
  // On any failure serial is emptied, so a partial or rejected reply never reaches the caller.
  if (r < 0) serial->clear();
  LogMessage(log, kLogEvent, kProtocolTag, "OPReadSerialNumber read \"%s\" (%d)", text::Printable(*serial).c_str(),
             static_cast<int>(r));
  // Positive results from the command layer are folded into kOk, so callers see either 1 or a
  // negative code.
  return r < 0 ? r : kOk;
}

int32_t InstrumentLink::WriteCapture(const std::string& path, int32_t captureResult) {
  const int32_t w = WriteInfoFile(this, path);
  if (w < 0) {
    LogMessage(log, kLogError, kProtocolTag, "OPSaveInfo received error %d trying to save device settings to a temp file",
               w);
    return w;
  }
  LogMessage(log, kLogEvent, kProtocolTag, "OPSaveInfo successfully retrieved and saved device settings to a temp file");
  // This is reached only after the file is written. A partial capture still reports
  // kErrSomeSettingsFailed; any other capture result gives kOk.
  return captureResult == kErrSomeSettingsFailed ? kErrSomeSettingsFailed : kOk;
}

int32_t InstrumentLink::SaveLoggerInfo(const std::string& path) {
  // State from an earlier capture is reset first, so a failure below leaves settingsValid false
  // and no saved flags.
  settingsValid = false;
  savedFlags = 0;
  settingsFailed = 0;
  store = SettingsStore{};
  store.identityType = identityType;
  uint32_t flags = LoggerCaptureFlags(identityType);
  // flags goes in as the settings asked for and comes back as those read; channel.settingsMissed
  // holds the ones that failed.
  const int32_t r = DeviceSettings(&channel, &info, &flags, kModeRead);
  settingsFailed = channel.settingsMissed;
  if (r == kErrNotInitialised) {
    LogMessage(log, kLogEvent, kProtocolTag, "OPSaveInfo does not save data for an uninitialized device");
    return r;
  }
  // A capture that read no setting at all is no capture: a file of it
  // would replace an earlier one with nothing.
  const int32_t failure = (r >= 0 && (flags & ~logbit::kVersion) == 0) ? kErrMemberAbsent : r;
  // Worked cases: r = kErrSomeSettingsFailed with only the version bit read returns
  // kErrNotUnderstood. The same r with other bits read goes on to write the file. Any other
  // negative r, or kErrMemberAbsent from an empty read, is returned as it is.
  if (failure < 0 && (failure != kErrSomeSettingsFailed || (flags & ~logbit::kVersion) == 0)) {
    const int32_t code = failure == kErrSomeSettingsFailed ? kErrNotUnderstood : failure;
    LogMessage(log, kLogError, kProtocolTag, "OPSaveInfo received error %d trying to collect device settings", code);
    return code;
  }
  settingsValid = true;
  savedFlags = flags;
  info.validFlags = flags;
  return WriteCapture(path, r);
}

int32_t InstrumentLink::RestoreLoggerInfo(const std::string& serial) {
  if (!serial.empty()) {
    info.serialNumber = serial;
    info.validFlags |= logbit::kSerial;
  }
  // A logger with a device id keeps its serial number with it.
  if (info.validFlags & logbit::kDeviceId) info.validFlags &= ~logbit::kSerial;
  uint32_t flags = info.validFlags;
  const int32_t r = DeviceSettings(&channel, &info, &flags, kModeWrite);
  settingsFailed = channel.settingsMissed;
  // Fails on any error except a partial write, and also when nothing but the version bit was
  // written. A non-negative r in that second case becomes kErrMemberAbsent.
  if ((r < 0 && r != kErrSomeSettingsFailed) || (flags & ~logbit::kVersion) == 0) {
    LogMessage(log, kLogError, kProtocolTag, "OPRestoreInfo received error %d trying to upload device settings", r);
    return r < 0 ? r : kErrMemberAbsent;
  }
  LogMessage(log, kLogEvent, kProtocolTag, "OPRestoreInfo successfully restored device setting");
  return r;
}

int32_t InstrumentLink::OPSaveInfo(const std::string& path) {
  if (row::IsLogger(identityType)) return SaveLoggerInfo(path);
  const uint32_t flags = CaptureFlags(identityType, identity.version);
  // Types with no capture set are refused before any state is reset, so an earlier capture stays
  // in memory.
  if (flags == 0) return kErrNotAvailable;

  store = SettingsStore{};
  eqn.records.clear();
  user.records.clear();
  settingsValid = false;
  settingsFailed = 0;

  // The Moistra 4 sensor type is set to 0 before the settings are read. The outcome is only logged
  // and never stops the capture.
  if (identityType == row::kMoistra4) {
    std::string reply;
    uint32_t ms = 0;
    int32_t r = DeviceCommand(&channel, "set -sensor 0\r", '>', kSensorWaitMs, &reply, kSensorReplyBytes, &ms);
    if (r > 0 && !text::Contains(reply, "OK")) r = kErrNotUnderstood;
    if (r > 0) {
      LogMessage(log, kLogEvent, kProtocolTag, "OPSaveInfo set MLS4 sensor type to '0' (%d ms)", static_cast<int>(ms));
    } else {
      LogMessage(log, kLogEvent, kProtocolTag, "OPSaveInfo received error %d setting MLS4 sensor type to '0' (%d ms)", r,
                 static_cast<int>(ms));
    }
  }

  const int32_t r = GetInstInfo(this, flags);
  // A partial capture goes on: the store keeps what was read and the file is still written.
  if (r < 0 && r != kErrSomeSettingsFailed) {
    LogMessage(log, kLogError, kProtocolTag, "OPSaveInfo received error %d trying to collect device settings", r);
    return r;
  }
  settingsValid = true;
  savedFlags = store.captured;

  return WriteCapture(path, r);
}

int32_t InstrumentLink::OPRestoreInfo(const std::string& path, const char* newSerial) {
  channel.settingsAbsent = 0;
  const std::string serial = newSerial ? newSerial : "";
  // The serial is checked before anything else, so a refused serial changes no state other than
  // settingsAbsent.
  if (!AcceptableSerial(serial)) {
    LogMessage(log, kLogError, kProtocolTag, "OPRestoreInfo refused the new serial number \"%s\"",
               text::Printable(serial).c_str());
    return kErrOutOfRange;
  }
  const uint8_t type = identityType;
  if (type == row::kUnknown || type == row::kKv2 || type == row::kLinkHub || type > row::kDrawFlo) {
    return kErrNotAvailable;
  }
  settingsFailed = 0;
  if (settingsValid && store.identityType != type) {
    // Settings read from another device type (a factory override that
    // loaded another product's firmware) would be written into settings
    // of a different meaning.
    LogMessage(log, kLogError, kProtocolTag, "OPRestoreInfo holds the settings of device type %d, not of type %d",
               static_cast<int>(store.identityType), static_cast<int>(type));
    return kErrNotAvailable;
  }
  // With no settings in memory, the file becomes the source. ReadInfoFile resets and refills the
  // store, the records and savedFlags.
  if (!settingsValid) {
    const int32_t r = ReadInfoFile(this, path);
    if (r < 0) {
      LogMessage(log, kLogError, kProtocolTag, "OPRestoreInfo received error %d trying to read device settings from %s",
                 r, path.c_str());
      return r;
    }
    settingsValid = true;
    // The file's flag word also becomes info.validFlags, which RestoreLoggerInfo writes from.
    info.validFlags = savedFlags;
  }
  if (row::IsLogger(type)) {
    // With keepIdentity set and no new serial, the logger keeps its own serial, device id and
    // name, because they are dropped from the set written.
    if (keepIdentity && serial.empty()) info.validFlags &= ~(logbit::kSerial | logbit::kDeviceId | logbit::kName);
    return RestoreLoggerInfo(serial);
  }
  if (keepIdentity && serial.empty()) store.captured &= ~kSetSn;

  if (!serial.empty()) {
    if (type == row::kMoistra4 || type == row::kMoistra4TDL) {
      // The config number must follow the serial's character sum. When it cannot, the config is
      // written unchanged and the new serial is still set.
      if (MoveConfigToSerial(&store.config, store.sn, serial)) {
        store.captured |= kSetConfig;
      } else {
        LogMessage(log, kLogError, kProtocolTag,
                   "OPRestoreInfo could not carry the new serial number into config \"%s\": the config is kept as it is",
                   store.config.c_str());
      }
    }
    store.sn = serial;
    store.captured |= kSetSn;
  }

  // Writes every setting that was captured or read from the file, plus the changes above;
  // SetInstInfo records any failures in settingsFailed.
  const int32_t r = SetInstInfo(this, store.captured);
  if (r >= 0 || r == kErrSomeSettingsFailed) {
    LogMessage(log, kLogEvent, kProtocolTag, "OPRestoreInfo successfully restored device setting");
  }
  return r;
}

}  // namespace orlo
