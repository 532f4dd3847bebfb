// "update --port P [--image FILE] [--rep | --factory] [--yes | --no]
//  [--new-sn SN] [--dont-erase-data]": the Start button of the window, run
// from a terminal. The switches set up the state as the window's command
// line and menus do; the update engine does the rest.
#include <filesystem>

#include "app/image_selection.h"
#include "app/product_profile.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/port_problem.h"
#include "cli/quit_guard.h"
#include "cli/terminal_ui.h"
#include "link/timing.h"

namespace orlo::cli {
namespace {

// The window's new-serial-number box holds at most this many characters.
constexpr size_t kSerialNumberMax = 15;
// The engine moves the bar here when the instrument has restarted with its
// new code (before reconnecting).
constexpr int kProgressAfterRestart = 92;

// Keeps the terminal's elapsed time running during the long device waits.
class ClockDuringWaits {
 public:
  explicit ClockDuringWaits(TerminalUi* ui, bool active) : active_(active) {
    if (active_) SetEventPump([ui](uint32_t) { ui->Tick(); });
  }
  ~ClockDuringWaits() {
    if (active_) SetEventPump(nullptr);
  }
  ClockDuringWaits(const ClockDuringWaits&) = delete;
  ClockDuringWaits& operator=(const ClockDuringWaits&) = delete;

 private:
  bool active_;
};

// Usage rules beyond the parser's; empty when the options fit together.
std::string CheckOptions(const CommandArgs& args) {
  if (args.Value("--port").empty()) return "--port is required";
  if (args.Has("--yes") && args.Has("--no")) return "choose one of --yes and --no";
  if (args.Has("--rep") && args.Has("--factory")) return "choose one of --rep and --factory";
  const bool service = args.Has("--rep") || args.Has("--factory");
  if (args.Has("--image") && !service) return "--image needs --rep or --factory";
  if (args.Has("--new-sn") && !args.Has("--factory")) return "--new-sn needs --factory";
  if (args.Has("--dont-erase-data") && !args.Has("--factory")) return "--dont-erase-data needs --factory";
  if (args.Value("--new-sn").size() > kSerialNumberMax) return "--new-sn takes at most 15 characters";
  return "";
}

Answer AnswerFrom(const CommandArgs& args) {
  if (args.Has("--yes")) return Answer::kYes;
  if (args.Has("--no")) return Answer::kNo;
  return Answer::kAsk;
}

}  // namespace

int UpdateCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{"--rep", "--factory", "--yes", "--no", "--dont-erase-data"},
                        {"--port", "--image", "--new-sn"},
                        0,
                        0,
                        "operand"};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  if (std::string error = CheckOptions(parsed); !error.empty()) return UsageError(context, error);

  StartupOptions options;
  options.factory = parsed.Has("--factory");
  options.rep = options.factory || parsed.Has("--rep");
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, options, &state)) return kExitFailure;

  const CliIo& io = context.io;
  TerminalUi ui(io, AnswerFrom(parsed));
  if (parsed.Has("--image") && OpenImageFile(&state, &ui, parsed.Value("--image")) < 0) return kExitFailure;
  state.replaceSerialNumber = parsed.Has("--new-sn");
  state.newSerialNumber = parsed.Value("--new-sn");
  state.dontEraseData = parsed.Has("--dont-erase-data");

  const std::string port = parsed.Value("--port");
  RefreshPortList(&state);
  UsePort(&state, port);
  // The window warns at start-up that the update erases the stored
  // measurements; a terminal operator is told before anything is asked.
  if (ProductProfileFor(kTargetDeviceType).eraseWarning && !state.dontEraseData) {
    ShowErrorDialog(&state, &ui, DataEraseWarningText(state), "Data Erase Warning", DialogKind::kWarning);
  }
  std::fprintf(io.out, "Installing %s on %s\n", state.loader->imageTitle.c_str(), state.portDescription.c_str());
  std::fflush(io.out);

  int32_t result;
  {
    QuitGuard guard(QuitGuardText(state));
    ClockDuringWaits clock(&ui, io.outIsTerminal);
    ui.StartClock();
    result = RunUpdate(&state, &ui);
    ui.Finish();
  }
  std::error_code ec;
  const bool settingsKept = std::filesystem::exists(state.settingsFilePath, ec);
  if (result >= 0) {
    // The engine has told where the settings that did not all go back are
    // kept; a script tells this ending by its status.
    UpdateOutcome outcome;
    outcome.result = result;
    outcome.settingsRestored = state.settingsRestored;
    const int status = UpdateExitStatus(outcome);
    if (status != kExitOk) std::fprintf(io.err, "%s\n", ResultLine(result, status).c_str());
    return status;
  }

  UpdateOutcome outcome;
  outcome.result = result;
  outcome.failureTitle = ui.LastErrorTitle();
  outcome.refused = ui.Refused();
  outcome.restarted = ui.HighestProgress() >= kProgressAfterRestart;
  outcome.deviceIdentified = !state.identity.reply.empty();
  const int status = UpdateExitStatus(outcome);
  if (settingsKept) {
    std::fprintf(io.err, "The settings file is kept for the next run: %s\n", state.settingsFilePath.c_str());
  }
  std::fprintf(io.err, "%s\n", ResultLine(result, status).c_str());
  return status;
}

}  // namespace orlo::cli
