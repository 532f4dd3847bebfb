// Words for the operator about port failures that only the platform can
// explain; shared by the window and the command-line front end.
#pragma once

#include <string>

namespace orlo {

// The hint for a port that exists but may not be opened by this user.
// Empty when the platform has no such hint.
std::string PortAccessHint(const std::string& portName);

}  // namespace orlo
