// The simulated instrument as a whole, without any I/O of its own: it is
// fed what the host sends (with the host's line rate) and talks back
// through DeviceHooks. It decides at every reset whether the firmware in
// flash may run (valid reset vector and identification block) or the
// resident loader stays in charge.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_context.h"
#include "sim/firmware.h"
#include "sim/loader.h"
#include "sim/radio_link.h"

namespace orlo::sim {

enum class Mode {
  kOff,              // resetting or booting: hears nothing
  kFirmware,         // the firmware answers commands
  kLoaderWaiting,    // the loader waits for '\r' (autobaud) and 'P'
  kLoaderConnected,  // the loader takes framed commands
};

const char* ModeName(Mode mode);

class Device {
 public:
  Device(const InstrumentType& hardware, DeviceConfig config, DeviceHooks& hooks);

  // A fresh instrument: flash holding the loader and the given firmware
  // image, factory settings, some stored data, a set clock.
  void Manufacture(const std::string& version);

  // Power on (also a power cycle): everything not kept in flash, INFO or
  // the clock is lost; the loader makes the boot decision. alreadyOn skips
  // the firmware's start-up time (the instrument was on before anyone looked).
  void PowerOn(bool alreadyOn = false);

  // Bytes the host sent as one burst, at hostRate (0: line not set up).
  void OnInput(const std::string& raw, int32_t hostRate);

  // Applies a fault faultText now (one-shot faults act at once).
  bool InjectFault(const std::string& faultText, std::string* error);

  Mode CurrentMode() const { return mode_; }
  // The instrument's UART rate now; 0 while the loader has not timed a
  // carriage return yet or while booting.
  int32_t LineRate() const;
  // The firmware running now (valid in kFirmware).
  const FirmwareIdentity& Running() const { return firmware_.Identity(); }
  bool LoggedIn() const { return mode_ == Mode::kFirmware && firmware_.LoggedIn(); }

  DeviceState& State() { return ctx_.state; }
  const DeviceState& State() const { return ctx_.state; }
  FaultSet& Faults() { return ctx_.faults; }
  const InstrumentType& Hardware() const { return ctx_.hardware; }
  const DeviceConfig& Config() const { return ctx_.config; }

  // The radio path (used when Config().radioLink is set).
  RadioLink& Radio() { return radio_; }
  const RadioLink& Radio() const { return radio_; }
  // Puts the host's radio modem on the logger's channel and sub-channel.
  void TuneRadioToLogger();

 private:
  void Boot(bool alreadyOn = false);
  void ApplyOneShotFaults();
  void FirmwareEvent(Firmware::Event event);
  RemoteLogger RemoteSide();

  DeviceContext ctx_;
  Loader loader_;
  Firmware firmware_;
  RadioLink radio_;
  Mode mode_ = Mode::kOff;
};

}  // namespace orlo::sim
