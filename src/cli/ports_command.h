#pragma once

#include <cstdio>

namespace orlo::cli {

// Lists the ports an instrument may be on ("ports [--all]"); a port that
// cannot be opened for lack of permission brings the hint that fixes it.
int RunPortsCommand(bool forceProbe, std::FILE* out);

}  // namespace orlo::cli
