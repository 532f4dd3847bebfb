// Everything the instrument keeps across a power cycle: its flash, the
// settings in INFO memory, the measurement data and the battery-backed clock.
#pragma once

#include <cstdint>

#include "sim/device_settings.h"
#include "sim/flash_model.h"
#include "sim/instrument_types.h"

namespace orlo::sim {

struct DeviceState {
  explicit DeviceState(const InstrumentType& hardware) : flash(hardware) {}

  FlashModel flash;
  DeviceSettings settings;
  uint32_t dataRecords = 0;  // stored measurements
  DeviceClock clock;
};

}  // namespace orlo::sim
