// What the command-line front end tells about a port that could not be used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orlo::cli {

// One sentence for a connection result code of OPConnect on port: missing,
// in use, not permitted, silent, or the code itself.
std::string PortErrorText(int32_t code, const std::string& port);

}  // namespace orlo::cli
