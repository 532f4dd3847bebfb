// The settings a running firmware keeps in its INFO memory, and the
// measurement data and clock it keeps beside them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/instrument_types.h"

namespace orlo::sim {

struct DeviceSettings {
  std::string typeCode;  // the firmware row these settings belong to
  std::map<std::string, std::string> values;               // kText, kInteger
  std::map<std::string, std::vector<std::string>> lists;   // kIndexed, kRecords

  // Factory values of a row, as a new instrument leaves production with
  // them (its serial number included).
  static DeviceSettings Defaults(const InstrumentType& type);
  // What the firmware finds after its INFO memory was erased: the factory
  // values, but no serial number, which production wrote into INFO; a
  // logger with a device id keeps that id and its serial number (kept
  // outside INFO) from `before`.
  static DeviceSettings AfterInfoErase(const InstrumentType& type, const DeviceSettings& before);

  bool operator==(const DeviceSettings&) const = default;
};

// The instrument clock: seconds since 1 Jan 2000 (local time), running from
// the last time it was set.
struct DeviceClock {
  int64_t setTo = 820540800;  // 1 Jan 2026 00:00
  int64_t setAtUnix = 0;      // host time (Unix seconds) when it was set

  int64_t Now(int64_t unixNow) const { return setTo + (unixNow - setAtUnix); }
};

}  // namespace orlo::sim
