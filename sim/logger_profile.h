// What a data logger's firmware can do, by class and version. The loggers
// (KV2, KV2B, KV20, FH, ZQ8, TLR) answer a family of get/set commands
// whose members exist only from certain firmware versions on; a command
// of a feature the running firmware lacks is answered "ERROR".
#pragma once

#include <cstdint>
#include <string>

namespace orlo::sim {

// Feature bits of a logger firmware.
namespace cap {
constexpr uint32_t kBaud = 0x1;            // "set -baud"
constexpr uint32_t kWakePadc = 0x10;       // -w, -padc
constexpr uint32_t kPorts = 0x20;          // -ports
constexpr uint32_t kTrait = 0x40;          // "get -trait"
constexpr uint32_t kRadio = 0x100;         // -rch, -rsch, -rver
constexpr uint32_t kRadioMode = 0x200;     // -r
constexpr uint32_t kClock = 0x1000;        // the clock commands
constexpr uint32_t kAdc = 0x10000;         // -adc30, -adc15, five channels
constexpr uint32_t kData = 0x20000;        // -data
constexpr uint32_t kBuild = 0x40000;       // -build
constexpr uint32_t kClockSeconds = 0x80000;  // clock as "set -sec"/"get -sec"
constexpr uint32_t kAdcOne = 0x100000;     // -adc30, -adc15, one channel
constexpr uint32_t kSite = 0x1000000;      // -devid, -report, -depth, -site, -tz, "set -trait"
constexpr uint32_t kPosition = 0x4000000;  // -lat, -long
}  // namespace cap

struct LoggerProfile {
  std::string classCode;     // "KV20"
  int32_t version = 0;       // hundredths: "2.02" is 202
  bool newFirmware = true;   // false: a KV2 below 2.00 (no "get", "show" instead)
  uint32_t caps = 0;
};

// true for the reply codes whose firmware speaks the logger family.
bool IsLoggerClass(const std::string& replyCode);

// "2.02" -> 202, "1.7" -> 170; -1 when unreadable.
int32_t VersionHundredths(const std::string& versionText);

// The profile of a logger firmware (replyCode must be a logger class).
LoggerProfile MakeLoggerProfile(const std::string& replyCode, const std::string& versionText);

}  // namespace orlo::sim
