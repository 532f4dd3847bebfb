// "help": the window's Help text for the build's product, then the usage of
// the command-line front end.
#include "app/help_about.h"
#include "cli/commands.h"
#include "app/exit_status.h"
#include "cli/usage_text.h"

namespace orlo::cli {

int HelpCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  if (int status = ParseOrFail(context, args, OptionSpec{}, &parsed); status >= 0) return status;
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;
  std::fprintf(context.io.out, "%s\n%s", HelpText(state).c_str(), UsageText().c_str());
  return kExitOk;
}

}  // namespace orlo::cli
