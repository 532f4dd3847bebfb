// The web commands of a build with the web layer.
#include "cli/commands.h"

#include <cstdio>

#include "app/exit_status.h"
#include "web/web_settings.h"

namespace orlo::cli {

std::vector<WebCommand> WebCommands() {
  return {{"check-version", CheckVersionCommand}, {"send-feedback", SendFeedbackCommand}};
}

int WebSettingsError(const CliContext& context, const WebSettings& settings) {
  std::fprintf(context.io.err, "orlobsl-cli %s: %s\n", context.command.c_str(), settings.problem.toStdString().c_str());
  return kExitUsage;
}

}  // namespace orlo::cli
