// What the parts of the simulated instrument (loader, firmware) share: the
// hardware row, configuration, persistent state, faults, and the hooks
// through which they reach the line and the clock of the world outside.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_state.h"
#include "sim/faults.h"
#include "sim/instrument_types.h"
#include "sim/sim_timing.h"

namespace orlo::sim {

class DeviceHooks {
 public:
  virtual ~DeviceHooks() = default;
  // Puts bytes on the line, sent at the instrument's UART rate.
  virtual void Send(const std::string& bytes, int32_t rate) = 0;
  // Waits; false when the wait was cut short (stop or power cycle).
  virtual bool Sleep(uint32_t ms) = 0;
  // Throws away what the host sent while the instrument was not listening.
  virtual void DiscardInput() = 0;
  // Host time, Unix seconds.
  virtual int64_t UnixNow() = 0;
  // A monotonic millisecond count, for gaps between received bytes.
  virtual int64_t MonotonicMs() = 0;
  // The persistent state changed.
  virtual void Persist() = 0;
  // The line goes dead (hears and says nothing) until the host closes the port.
  virtual void DropLine() = 0;
  // A host-kill fault struck: whoever runs the simulator ends the host now.
  virtual void HostKilled() {}
  // A line-drop, power-loss or host-kill trigger struck (before its effect).
  virtual void FaultStruck() {}
};

struct DeviceConfig {
  Timing timing;
  std::string accessCode = "7294";  // four digits the login command must carry
  int32_t loaderVersion = 12;       // what the loader's "g" reports
  int32_t batteryPercent = 87;
  bool radioLink = false;  // the port is the host's radio modem, not a cable
};

struct DeviceContext {
  DeviceContext(const InstrumentType& hw, DeviceConfig cfg, DeviceHooks& h)
      : hardware(hw), config(std::move(cfg)), hooks(h), state(hw) {}

  const InstrumentType& hardware;
  DeviceConfig config;
  DeviceHooks& hooks;
  DeviceState state;
  FaultSet faults;
};

}  // namespace orlo::sim
