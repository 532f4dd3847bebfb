// "about": the window's About title and text.
#include "app/help_about.h"
#include "cli/commands.h"
#include "app/exit_status.h"

namespace orlo::cli {

int AboutCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  // A non-negative status from ParseOrFail ends the command with that status.
  if (int status = ParseOrFail(context, args, OptionSpec{}, &parsed); status >= 0) return status;
  UpdaterState state;
  // Without an updater state there is no title to print.
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;
  // The title, a blank line, then the text, all on standard output.
  std::fprintf(context.io.out, "%s\n\n%s\n", AboutTitle(state).c_str(), AboutText().c_str());
  return kExitOk;
}

}  // namespace orlo::cli
