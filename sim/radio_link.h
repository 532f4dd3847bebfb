// The radio path to a logger: the pseudo-terminal is the host's local radio
// modem (a RadioModule at 9600 baud), and the logger is reachable over the
// air only while the modem's channel and sub-channel match the logger's.
// The logger sleeps until it hears the wake sequence (an unbroken run of
// carriage returns); awake it answers "query" with its name and opens a
// session to "login NAME" with the right name; in a session every command
// line goes to its firmware, until "logout" (not answered) puts it back to
// sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/device_context.h"
#include "sim/radio_module.h"

namespace orlo::sim {

// The logger's side of the air, as the device describes it for one burst.
struct RemoteLogger {
  bool listening = false;  // its firmware runs and carries a radio
  std::string name;        // its name; empty: uninitialised, never answers
  int32_t channel = -1;
  int32_t subChannel = -1;
  std::function<void(const std::string&)> deliver;  // one command line (with '\r') for the firmware
  std::function<void(bool)> session;                // a session opens (true) or closes
};

class RadioLink {
 public:
  enum class Remote { kAsleep, kAwake, kSession };
  static constexpr int32_t kModemRate = 9600;

  explicit RadioLink(DeviceContext& ctx) : ctx_(ctx) {}

  void OnHostBytes(const std::string& raw, int32_t hostRate, const RemoteLogger& logger);
  // The logger restarted: asleep, no session.
  void LoggerRestarted();

  Remote State() const { return remote_; }
  RadioModule& Modem() { return modem_; }
  const RadioModule& Modem() const { return modem_; }

 private:
  void OverTheAir(char c, const RemoteLogger& logger);

  DeviceContext& ctx_;
  RadioModule modem_;
  Remote remote_ = Remote::kAsleep;
  uint32_t returnRun_ = 0;  // carriage returns in a row heard while asleep
  std::string line_;
};

const char* RemoteName(RadioLink::Remote remote);

}  // namespace orlo::sim
