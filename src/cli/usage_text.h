#pragma once

#include <string>

namespace orlo::cli {

// The commands and options of orlobsl-cli (docs/cli.md tells more).
std::string UsageText();

}  // namespace orlo::cli
