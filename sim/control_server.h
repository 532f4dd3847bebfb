// The simulator's control channel: a Unix stream socket with a line
// protocol, so scripts and tests that run the orlobsl-sim executable can
// look inside the instrument and change it. One request per line; the
// answer is zero or more data lines and a last line "OK[ value]" or
// "ERROR message". Requests are listed in sim/README.md.
#pragma once

#include <string>
#include <thread>

#include "sim/sim_instrument.h"

namespace orlo::sim {

class ControlServer {
 public:
  explicit ControlServer(SimInstrument& sim) : sim_(sim) {}
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on path (an old socket file there is replaced).
  bool Start(const std::string& path, std::string* error);
  void Stop();

  // One request line to its answer (without the final newline handling).
  std::string Answer(const std::string& request);

 private:
  void Run();

  SimInstrument& sim_;
  std::string path_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace orlo::sim
