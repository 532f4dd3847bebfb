// The logger setting members that share one shape: a "get -W" read parsed
// as text, a number, a floating-point number or five bytes, and a
// "set -W value" write acknowledged by "OK" (new firmware) or the prompt
// (old firmware). One table row per member; the named members are thin
// entries over it, with the particular rules of a few of them.
#include <algorithm>
#include <charconv>
#include <cstdio>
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

enum class Form { kText, kInt, kUnsigned, kDouble, kFive };

struct Member {
  const char* name;   // "WakeCommand", the head of its log lines
  const char* what;   // "device measurement interval"
  const char* word;   // "w": "get -w\r", "set -w %d\r"
  Form form;
  size_t width;         // text: the most characters the device keeps
  uint32_t capability;  // 0: every logger has it
  bool cellular;        // needs the cellular modem of a Kv20
  bool refusedIs12;     // a refused write is -12
  bool skipBlanks;      // read: blanks skipped, a bare prompt is an empty answer
  size_t replyBytes;
  std::string DeviceInfo::*text;
  int32_t DeviceInfo::*number;
  uint32_t DeviceInfo::*unsignedNumber;
  double DeviceInfo::*real;
  std::array<uint8_t, 5> DeviceInfo::*five;
};

constexpr size_t kShort = 32;
constexpr size_t kLong = 64;

// Columns: name, what, word, form, width, capability, cellular, refused is
// -12, skip blanks, reply bytes, then the one DeviceInfo field.
const Member kName{"NameCommand", "device name", "i", Form::kText, 8, 0, false, false, false, kShort,
                   &DeviceInfo::name, nullptr, nullptr, nullptr, nullptr};
const Member kSerial{"SNCommand", "serial number", "sn", Form::kText, 15, 0, false, true, false, kShort,
                     &DeviceInfo::serialNumber, nullptr, nullptr, nullptr, nullptr};
const Member kDeviceId{"DeviceIDCommand", "device id", "devid", Form::kText, 8, cap::kSiteFamily, false, true, true,
                       kShort, &DeviceInfo::deviceId, nullptr, nullptr, nullptr, nullptr};
const Member kSite{"SiteCommand", "site name", "site", Form::kText, 25, cap::kSiteFamily, false, true, true, kLong,
                   &DeviceInfo::site, nullptr, nullptr, nullptr, nullptr};
const Member kBuild{"OrloBuildCommand", "build", "build", Form::kText, 16, cap::kBuild, false, false, false, kShort,
                    &DeviceInfo::build, nullptr, nullptr, nullptr, nullptr};
const Member kApn{"APNCommand", "access point name", "apn", Form::kText, 35, 0, true, true, false, kLong,
                  &DeviceInfo::apn, nullptr, nullptr, nullptr, nullptr};
const Member kApnUser{"APNUserCommand", "access point user", "user", Form::kText, 35, 0, true, true, false, kLong,
                      &DeviceInfo::apnUser, nullptr, nullptr, nullptr, nullptr};
const Member kApnPasswd{"APNPasswdCommand", "access point password", "passwd", Form::kText, 35, 0, true, true, false,
                        kLong, &DeviceInfo::apnPasswd, nullptr, nullptr, nullptr, nullptr};
const Member kHost{"HostCommand", "upload host", "host", Form::kText, 63, 0, true, true, false, kLong,
                   &DeviceInfo::host, nullptr, nullptr, nullptr, nullptr};
const Member kAuthKey{"AuthKeyCommand", "authkey", "authkey", Form::kText, 32, 0, true, true, false, kLong,
                      &DeviceInfo::authkey, nullptr, nullptr, nullptr, nullptr};
const Member kWake{"WakeCommand", "device measurement interval", "w", Form::kInt, 0, cap::kWakePadc, false, false,
                   false, kShort, nullptr, &DeviceInfo::wake, nullptr, nullptr, nullptr};
const Member kPadc{"PADCCommand", "PADC frequency", "padc", Form::kInt, 0, cap::kWakePadc, false, false, false, kShort,
                   nullptr, &DeviceInfo::padc, nullptr, nullptr, nullptr};
const Member kData{"DataParameterCommand", "data setting", "data", Form::kInt, 0, cap::kData, false, false, false,
                   kShort, nullptr, &DeviceInfo::data, nullptr, nullptr, nullptr};
const Member kTimeZone{"TimeZoneCommand", "time zone", "tz", Form::kInt, 0, cap::kSiteFamily, false, false, false,
                       kShort, nullptr, &DeviceInfo::timezone, nullptr, nullptr, nullptr};
const Member kRmode{"RmodeCommand", "radio mode", "r", Form::kInt, 0, cap::kRadioMode, false, false, false, kShort,
                    nullptr, &DeviceInfo::rmode, nullptr, nullptr, nullptr};
const Member kReport{"ReportCommand", "report mode", "report", Form::kUnsigned, 0, cap::kSiteFamily, false, false,
                     false, kShort, nullptr, nullptr, &DeviceInfo::report, nullptr, nullptr};
const Member kIpPort{"IPPortCommand", "upload port", "ipport", Form::kUnsigned, 0, 0, true, false, false, kShort,
                     nullptr, nullptr, &DeviceInfo::ipport, nullptr, nullptr};
const Member kLat{"LatitudeCommand", "latitude", "lat", Form::kDouble, 0, cap::kLatLon, false, false, false, kShort,
                  nullptr, nullptr, nullptr, &DeviceInfo::lat, nullptr};
const Member kLon{"LongitudeCommand", "longitude", "long", Form::kDouble, 0, cap::kLatLon, false, false, false, kShort,
                  nullptr, nullptr, nullptr, &DeviceInfo::lon, nullptr};
const Member kPorts{"PortsCommand", "ports", "ports", Form::kFive, 0, cap::kPorts, false, false, false, kShort,
                    nullptr, nullptr, nullptr, nullptr, &DeviceInfo::ports};
const Member kDepth{"DepthCommand", "port depths", "depth", Form::kFive, 0, cap::kSiteFamily, false, false, false,
                    kShort, nullptr, nullptr, nullptr, nullptr, &DeviceInfo::depth};

// A Kv20 whose trait says it carries a cellular modem, or whose trait is not
// known: a trait that could not be read is never taken for "no modem", so
// the upload settings are read all the same (a refused read is then a
// setting not captured, and named).
bool MayHaveCellularModem(const DeviceInfo& info) {
  if (info.typeCode != kClassKv20) return false;
  return (info.trait & kTraitKnown) == 0 || (info.trait & kTraitCellular) != 0;
}

// Whether the member is asked at all. Writing, a captured upload setting
// of a Kv20 goes back whatever the captured trait says.
bool Available(const DeviceChannel& channel, const Member& m, int mode = kModeRead) {
  if (m.cellular) return mode == kModeWrite ? channel.info.typeCode == kClassKv20 : MayHaveCellularModem(channel.info);
  return m.capability == 0 || (channel.info.capabilities & m.capability) != 0;
}

std::string ShownValue(const DeviceInfo& info, const Member& m) {
  char text[96];
  switch (m.form) {
    case Form::kText: return info.*(m.text);
    case Form::kInt: return std::to_string(info.*(m.number));
    case Form::kUnsigned: return std::to_string(info.*(m.unsignedNumber));
    case Form::kDouble:
      std::snprintf(text, sizeof text, "%+.5f", info.*(m.real));
      return text;
    case Form::kFive: {
      const std::array<uint8_t, 5>& v = info.*(m.five);
      std::snprintf(text, sizeof text, "%u %u %u %u %u", v[0], v[1], v[2], v[3], v[4]);
      return text;
    }
  }
  return "";
}

// The value as the "set" command carries it.
std::string CommandValue(const DeviceInfo& info, const Member& m) {
  // A position of 0 is sent as nothing: the logger then has none.
  if (m.form == Form::kDouble && info.*(m.real) == 0.0) return "";
  return ShownValue(info, m);
}

int32_t Fail(DeviceChannel* channel, const Member& m, int32_t r, uint32_t ms) {
  if (r < 0) {
    LogMessage(channel->port.log, kLogError, channel->Tag(), "%s failed with error %d (%d ms)", m.name, r,
               static_cast<int>(ms));
  }
  return r;
}

// Reads five numbers; each above 255 is kept as 255.
int ReadFive(std::string_view text, std::array<uint8_t, 5>* out) {
  int found = 0;
  size_t p = 0;
  for (; found < 5; ++found) {
    long v = 0;
    const size_t used = text::ReadLong(text.substr(p), &v);
    if (used == 0 || v < 0) break;
    (*out)[static_cast<size_t>(found)] = static_cast<uint8_t>(v > 255 ? 255 : v);
    p += used;
  }
  return found;
}

bool ReadDouble(std::string_view text, double* value) {
  size_t p = 0;
  while (p < text.size() && text::IsSpace(text[p])) ++p;
  if (p < text.size() && text[p] == '+') ++p;
  const auto [end, error] = std::from_chars(text.data() + p, text.data() + text.size(), *value);
  return error == std::errc() && end != text.data() + p;
}

// The reply a member's answer needs: its longest value with the line ends
// and the prompt around it.
size_t ReplyBytesOf(const Member& m) {
  constexpr size_t kAroundValue = 8;
  return m.form == Form::kText ? std::max(m.replyBytes, m.width + kAroundValue) : m.replyBytes;
}

// An empty text is a value the logger has (it is written back empty); only
// the name is never empty, as a logger without one was never initialised.
bool EmptyIsValue(const Member& m) { return m.form == Form::kText && m.text != &DeviceInfo::name; }

int32_t ReadMember(DeviceChannel* channel, const Member& m, const std::string& command) {
  DeviceInfo& info = channel->info;
  Reply reply = Ask(channel, command, ReplyBytesOf(m));
  if (reply.result == kErrEmptyAnswer && EmptyIsValue(m)) {
    info.*(m.text) = "";
    LogMessage(channel->port.log, kLogTrace, channel->Tag(), "%s found %s empty (%d ms)", m.name, m.what,
               static_cast<int>(reply.ms));
    return kOk;
  }
  if (reply.result < 0) return Fail(channel, m, reply.result, reply.ms);
  std::string_view value;
  if (!ValueLine(reply.text, &value)) {
    LogMessage(channel->port.log, kLogTrace, channel->Tag(), "%s could not find %s (%d ms)", m.name, m.what,
               static_cast<int>(reply.ms));
    return Fail(channel, m, kErrNotUnderstood, reply.ms);
  }
  int32_t r = kOk;
  switch (m.form) {
    case Form::kText: {
      if (m.skipBlanks) {
        while (!value.empty() && text::IsSpace(value.front())) value.remove_prefix(1);
        if (!value.empty() && value.front() == '>') return Fail(channel, m, kErrEmptyAnswer, reply.ms);
      }
      const std::string_view line = value;
      if (line.empty()) {
        if (EmptyIsValue(m)) {
          info.*(m.text) = "";
        } else {
          r = kErrEmptyAnswer;
        }
      } else if (line.size() > m.width) {
        // A value the field cannot hold whole is not taken cut.
        r = kErrNotUnderstood;
      } else {
        info.*(m.text) = std::string(line);
      }
      break;
    }
    case Form::kInt:
    case Form::kUnsigned: {
      long v = 0;
      if (text::ReadLong(value, &v) == 0) {
        r = kErrNotUnderstood;
      } else if (m.form == Form::kInt) {
        info.*(m.number) = static_cast<int32_t>(v);
      } else {
        info.*(m.unsignedNumber) = static_cast<uint32_t>(v);
      }
      break;
    }
    case Form::kDouble:
      if (!ReadDouble(value, &(info.*(m.real)))) r = kErrNotUnderstood;
      break;
    case Form::kFive: {
      std::array<uint8_t, 5> five{};
      const int found = ReadFive(value, &five);
      if (found < 5) {
        LogMessage(channel->port.log, kLogError, channel->Tag(), "%s only found %d of %d %s (%d ms)", m.name, found, 5,
                   m.what, static_cast<int>(reply.ms));
        r = kErrNotUnderstood;
      } else {
        info.*(m.five) = five;
      }
      break;
    }
  }
  if (r < 0) {
    LogMessage(channel->port.log, kLogTrace, channel->Tag(), "%s could not find %s (%d ms)", m.name, m.what,
               static_cast<int>(reply.ms));
    return Fail(channel, m, r, reply.ms);
  }
  LogMessage(channel->port.log, kLogTrace, channel->Tag(), "%s found %s %s (%d ms)", m.name, m.what,
             ShownValue(info, m).c_str(), static_cast<int>(reply.ms));
  return kOk;
}

int32_t WriteMember(DeviceChannel* channel, const Member& m, const std::string& command) {
  Reply reply = Ask(channel, command, m.replyBytes);
  if (reply.result == kErrCommandRefused && m.refusedIs12) return Fail(channel, m, kErrSerialRefused, reply.ms);
  if (reply.result < 0) return Fail(channel, m, reply.result, reply.ms);
  if (!Acknowledged(*channel, reply.text)) return Fail(channel, m, kErrNotUnderstood, reply.ms);
  LogMessage(channel->port.log, kLogTrace, channel->Tag(), "%s set %s to %s (%d ms)", m.name, m.what,
             ShownValue(channel->info, m).c_str(), static_cast<int>(reply.ms));
  return kOk;
}

// The member's value as it compares: text exactly, numbers as numbers, a
// position after "%+.5f", five numbers each.
std::string ComparedValue(const DeviceInfo& info, const Member& m) { return ShownValue(info, m); }

// A value taken on a noisy line may be wrong: it counts only when two reads
// agree (a third read decides when the first two differ).
int32_t ReadAgreed(DeviceChannel* channel, const Member& m, const std::string& command) {
  std::string agreed;
  const int32_t r = ReadUntilTwoAgree(
      [&](std::string* value) {
        const int32_t read = ReadMember(channel, m, command);
        if (read > 0) *value = ComparedValue(channel->info, m);
        return read;
      },
      &agreed);
  if (r != kErrNotUnderstood) return r;
  LogMessage(channel->port.log, kLogError, channel->Tag(), "%s read %s differently each time: not captured", m.name,
             m.what);
  return kErrNotUnderstood;
}

// A logger confirms whatever value reached it, also one a noisy line
// changed: every value written is read back and written again when it
// reads back otherwise.
int32_t WriteConfirmedMember(DeviceChannel* channel, const Member& m) {
  const DeviceInfo meant = channel->info;
  const std::string wanted = ComparedValue(meant, m);
  const std::string command = std::string("set -") + m.word + " " + CommandValue(meant, m) + "\r";
  int32_t r = kErrNotUnderstood;
  for (int write = 0; write < 3; ++write) {
    r = WriteMember(channel, m, command);
    if (r < 0) return r;
    int32_t back = ReadMember(channel, m, std::string("get -") + m.word + "\r");
    // Earlier firmware reads the key back as "teakey", as the capture did.
    if (back == kErrCommandRefused && std::string_view(m.word) == "authkey") {
      back = ReadMember(channel, m, "get -teakey\r");
    }
    const std::string found = ComparedValue(channel->info, m);
    channel->info = meant;  // the value to keep is the one meant
    if (back > 0 && found == wanted) return kOk;
    if (back == kErrPortClosed || back == kErrDeviceEchoes) return back;
    LogMessage(channel->port.log, kLogError, channel->Tag(), "%s read back %s \"%s\", not \"%s\" (%d)", m.name, m.what,
               back > 0 ? found.c_str() : "", wanted.c_str(), static_cast<int>(back));
    r = kErrNotUnderstood;
  }
  return r;
}

int32_t RunMember(DeviceChannel* channel, const Member& m, int mode) {
  if (!channel) return kErrMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kErrOutOfRange;
  if (!Available(*channel, m, mode)) return kErrMemberAbsent;
  if (mode == kModeRead) return ReadAgreed(channel, m, std::string("get -") + m.word + "\r");
  return WriteConfirmedMember(channel, m);
}

bool IsHexKey(const std::string& key) {
  if (key.size() != 32) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

constexpr int32_t kOldestPadcVersion = 165;
constexpr int32_t kZq8RadioMode = 16;

}  // namespace

int32_t NameCommand(DeviceChannel* channel, int mode) {
  if (!channel) return kErrMissingArgument;
  if (mode == kModeWrite) {
    const int32_t valid = ValidateDeviceName(channel, channel->info.name);
    if (valid < 0) {
      LogMessage(channel->port.log, kLogError, channel->Tag(), "NameCommand: \"%s\" is an illegal device name (error %d)",
                 channel->info.name.c_str(), valid);
      return valid;
    }
  }
  const int32_t r = RunMember(channel, kName, mode);
  // A logger that was never given a name is not initialised.
  return (mode == kModeRead && r == kErrEmptyAnswer) ? kErrNotInitialised : r;
}

int32_t SNCommand(DeviceChannel* channel, int mode) {
  if (!channel) return kErrMissingArgument;
  if (mode == kModeWrite && !channel->info.newFirmware) return kErrMemberAbsent;
  if (mode == kModeWrite) return RunMember(channel, kSerial, mode);
  int32_t r = kErrNotUnderstood;
  for (int32_t attempt = 0; attempt < std::max<int32_t>(1, channel->tries); ++attempt) {
    r = RunMember(channel, kSerial, mode);
    if (r > 0 || r == kErrPortClosed || r == kErrDeviceEchoes) break;
  }
  return r;
}

int32_t DeviceIDCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kDeviceId, mode); }
int32_t SiteCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kSite, mode); }
int32_t OrloBuildCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kBuild, mode); }
int32_t APNCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kApn, mode); }
int32_t APNUserCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kApnUser, mode); }
int32_t APNPasswdCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kApnPasswd, mode); }
int32_t HostCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kHost, mode); }
int32_t DataParameterCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kData, mode); }
int32_t ReportCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kReport, mode); }
int32_t IPPortCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kIpPort, mode); }
int32_t LatitudeCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kLat, mode); }
int32_t LongitudeCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kLon, mode); }
int32_t DepthCommand(DeviceChannel* channel, int mode) { return RunMember(channel, kDepth, mode); }

int32_t AuthKeyCommand(DeviceChannel* channel, int mode) {
  if (!channel) return kErrMissingArgument;
  if (mode == kModeWrite && Available(*channel, kAuthKey, mode) && !IsHexKey(channel->info.authkey)) {
    LogMessage(channel->port.log, kLogError, channel->Tag(), "AuthKeyCommand failed with error %d (%d ms)",
               kErrOutOfRange, 0);
    return kErrOutOfRange;
  }
  const int32_t r = RunMember(channel, kAuthKey, mode);
  if (mode != kModeRead || r > 0 || r == kErrMemberAbsent || r == kErrPortClosed || r == kErrDeviceEchoes) return r;
  // Earlier firmware calls the key "teakey".
  const int32_t t = ReadAgreed(channel, kAuthKey, "get -teakey\r");
  if (t > 0) {
    LogMessage(channel->port.log, kLogTrace, channel->Tag(), "AuthKeyCommand found authkey (as teakey) \"%s\" (%d ms)",
               channel->info.authkey.c_str(), 0);
  }
  return t;
}

int32_t WakeCommand(DeviceChannel* channel, int mode) {
  if (channel && mode == kModeWrite && Available(*channel, kWake) && channel->info.wake < 0) return kErrOutOfRange;
  return RunMember(channel, kWake, mode);
}

int32_t PADCCommand(DeviceChannel* channel, int mode) {
  if (!channel) return kErrMissingArgument;
  if (!Available(*channel, kPadc)) return kErrMemberAbsent;
  DeviceInfo& info = channel->info;
  if (mode == kModeWrite && info.padc < 0) return kErrOutOfRange;
  if (info.newFirmware) return RunMember(channel, kPadc, mode);
  // Old firmware: "hertz" reads it, "set -p" writes it; early versions have
  // no PADC at all.
  if (info.version < kOldestPadcVersion) {
    info.padc = -1;
    return kErrMemberAbsent;
  }
  if (mode == kModeRead) return ReadMember(channel, kPadc, "hertz\r");
  if (mode != kModeWrite) return kErrOutOfRange;
  return WriteMember(channel, kPadc, "set -p " + std::to_string(info.padc) + "\r");
}

int32_t PortsCommand(DeviceChannel* channel, int mode) {
  if (channel && mode == kModeRead && !Available(*channel, kPorts)) channel->info.ports = {};
  return RunMember(channel, kPorts, mode);
}

int32_t TimeZoneCommand(DeviceChannel* channel, int mode) {
  if (channel && mode == kModeWrite && Available(*channel, kTimeZone) &&
      channel->info.timezone == kTimeZoneOfComputer) {
    // Quarter hours east of UTC, truncated.
    channel->info.timezone = static_cast<int32_t>(LocalUtcOffset() / 900);
  }
  return RunMember(channel, kTimeZone, mode);
}

int32_t RmodeCommand(DeviceChannel* channel, int mode) {
  if (!channel) return kErrMissingArgument;
  if (channel->info.typeCode == kClassZQ8) {
    if (mode == kModeRead) channel->info.rmode = kZq8RadioMode;
    LogMessage(channel->port.log, kLogTrace, channel->Tag(), "RmodeCommand found an zQ8 that is always mode %d",
               kZq8RadioMode);
    return kOk;
  }
  return RunMember(channel, kRmode, mode);
}

}  // namespace orlo
