// The running firmware: the ASCII command protocol. Commands end with a
// carriage return (line feeds are ignored); nothing is echoed; every answer
// is "\r" + body + "\r>" (the prompt), an empty line gets "\r>". The
// commands and their answers byte for byte are listed in sim/README.md.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_context.h"
#include "sim/firmware_identity.h"
#include "sim/logger_profile.h"
#include "sim/radio_module.h"

namespace orlo::sim {

class Firmware {
 public:
  enum class Event {
    kNone,
    kEnterLoader,  // "boot YWFC" was answered: restart into the loader
    kPowerLoss,    // a power-loss fault struck
    kLineDropped,  // a line-drop fault struck at "boot"; the instrument still goes to its loader
    kLineDead,     // a line-drop fault struck at a command line; the firmware keeps running
  };

  explicit Firmware(DeviceContext& ctx) : ctx_(ctx) {}

  // Starts the firmware found in flash: 9600 baud, logged out; settings of
  // another row (an image of another type was loaded) give way to this
  // row's factory values.
  void Start(const FirmwareIdentity& id);

  Event OnBytes(const std::string& raw, int32_t hostRate);
  // Bytes already at the firmware's rate (what the radio link delivers).
  Event OnHeard(const std::string& heard);

  // While a session runs over the radio the firmware keeps its rate and
  // does not go to its loader.
  void SetOverRadio(bool on) { overRadio_ = on; }

  int32_t Rate() const { return rate_; }
  bool LoggedIn() const { return loggedIn_; }
  const FirmwareIdentity& Identity() const { return id_; }
  // The row whose commands this firmware answers.
  const InstrumentType& Row() const { return *row_; }
  // Logger firmware (KV2, KV2B, KV20, FH, ZQ8, TLR) and what it can do.
  bool IsLogger() const { return logger_; }
  const LoggerProfile& Profile() const { return profile_; }
  // The logger's name ("i"); empty when uninitialised or not a logger.
  std::string LoggerName() const;
  // A logger whose radio module is fitted (class and trait).
  bool RadioFitted() const;

 private:
  Event Execute(const std::string& line);
  void Answer(const std::string& body);
  bool LoginNeeded() const { return row_->needsLogin && !loggedIn_; }

  // The logger command family (firmware_logger.cpp). true when the line
  // was answered; false leaves it to the commands every firmware has.
  bool ExecuteLogger(const std::string& verb, const std::string& args);
  bool ExecuteOldLogger(const std::string& verb, const std::string& args);
  void LoggerGet(const std::string& word, const std::string& rest);
  void LoggerSet(const std::string& word, const std::string& rest);
  bool LoggerClock(const std::string& verb, const std::string& args);
  void Store(const std::string& word, const std::string& value);
  bool CellularFitted() const;
  void TermByte(char c);

  DeviceContext& ctx_;
  FirmwareIdentity id_;
  const InstrumentType* row_ = nullptr;
  int32_t rate_ = 9600;
  bool loggedIn_ = false;
  std::string line_;
  bool overflow_ = false;
  bool overRadio_ = false;
  int32_t resets_ = -1;  // restarts since the simulator started ("show")

  bool logger_ = false;
  LoggerProfile profile_;
  // Old KV2: "term" passes the line through to the logger's radio module.
  bool termMode_ = false;
  std::string termLine_;
  RadioModule ownRadio_;
};

// The rate behind a "set -baud" code: 0 9600, 1 19200, 2 38400, 3 57600,
// 4 115200, 5 230400, 6 460800; 0 for any other code.
int32_t BaudForCode(int code);

}  // namespace orlo::sim
