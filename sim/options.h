// Command line of orlobsl-sim.
#pragma once

#include <string>
#include <vector>

#include "sim/sim_instrument.h"

namespace orlo::sim {

struct CommandLine {
  SimOptions sim;
  std::string linkPath;     // --link: a symbolic link to the port
  std::string controlPath;  // --control: the control socket
  bool help = false;
  bool listTypes = false;
};

// false with a message on an unknown option or a missing or bad value.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error);

std::string UsageText();

}  // namespace orlo::sim
