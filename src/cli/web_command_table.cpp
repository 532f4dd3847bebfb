// The web commands of a build with the web layer.
#include "cli/commands.h"

namespace orlo::cli {

std::vector<WebCommand> WebCommands() {
  return {{"check-version", CheckVersionCommand}, {"send-feedback", SendFeedbackCommand}};
}

}  // namespace orlo::cli
