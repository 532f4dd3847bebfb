// "dump-image [--image TIFILE] FILE": writes the image the updater would
// install (the carried one, or TIFILE loaded as "-rep" loads it) to FILE in
// the dump form.
#include "app/image_selection.h"
#include "cli/commands.h"
#include "app/exit_status.h"
#include "cli/terminal_ui.h"

namespace orlo::cli {

int DumpImageCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{}, {"--image"}, 1, 1, "FILE", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;

  StartupOptions options;
  options.rep = true;
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, options, &state)) return kExitFailure;
  TerminalUi ui(context.io, Answer::kNo);
  if (parsed.Has("--image") && OpenImageFile(&state, &ui, parsed.Value("--image")) < 0) return kExitFailure;

  const std::string& file = parsed.operands[0];
  if (DumpImageFile(&state, &ui, file) < 0) return kExitFailure;
  std::fprintf(context.io.out, "Wrote %s to %s\n", state.loader->imageTitle.c_str(), file.c_str());
  return kExitOk;
}

}  // namespace orlo::cli
