// A build without the web layer (no Qt) has no web commands.
#include "cli/commands.h"

namespace orlo::cli {

std::vector<WebCommand> WebCommands() { return {}; }

}  // namespace orlo::cli
