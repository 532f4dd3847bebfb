// The running firmware: the ASCII command protocol. Commands end with a
// carriage return (line feeds are ignored); nothing is echoed; every answer
// is "\r" + body + "\r>" (the prompt), an empty line gets "\r>". The
// commands and their answers byte for byte are listed in sim/README.md.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_context.h"
#include "sim/firmware_identity.h"

namespace orlo::sim {

class Firmware {
 public:
  enum class Event {
    kNone,
    kEnterLoader,  // "boot YWFC" was answered: restart into the loader
    kPowerLoss,    // a power-loss fault struck
    kLineDropped,  // a line-drop fault struck; the rest of the burst is not heard
  };

  explicit Firmware(DeviceContext& ctx) : ctx_(ctx) {}

  // Starts the firmware found in flash: 9600 baud, logged out; settings of
  // another row (an image of another type was loaded) give way to this
  // row's factory values.
  void Start(const FirmwareIdentity& id);

  Event OnBytes(const std::string& raw, int32_t hostRate);

  int32_t Rate() const { return rate_; }
  bool LoggedIn() const { return loggedIn_; }
  const FirmwareIdentity& Identity() const { return id_; }
  // The row whose commands this firmware answers.
  const InstrumentType& Row() const { return *row_; }

 private:
  Event Execute(const std::string& line);
  void Answer(const std::string& body);
  bool LoginNeeded() const { return row_->needsLogin && !loggedIn_; }

  DeviceContext& ctx_;
  FirmwareIdentity id_;
  const InstrumentType* row_ = nullptr;
  int32_t rate_ = 9600;
  bool loggedIn_ = false;
  std::string line_;
  bool overflow_ = false;
};

// The rate behind a "set -baud" code: 0 9600, 1 19200, 2 38400, 3 57600,
// 4 115200, 5 230400, 6 460800; 0 for any other code.
int32_t BaudForCode(int code);

}  // namespace orlo::sim
