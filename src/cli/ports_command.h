#pragma once

#include <cstdio>

namespace orlo::cli {

// "orlobsl-cli ports [--all]": lists the ports an instrument may be on.
int RunPortsCommand(bool forceProbe, std::FILE* out);

}  // namespace orlo::cli
