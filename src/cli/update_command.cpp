// "update --port P [--port P2 ...] [--image FILE] [--rep | --factory]
//  [--yes | --no] [--new-sn SN] [--dont-erase-data] [--settings FILE]
//  [--json]": the Start
// button of the window, run from a terminal. The switches set up the state
// as the window's command line and menus do; the update engine does the
// rest. "--port auto" takes the one port where an instrument answers; more
// than one --port (or "--port auto-all") updates several instruments at once,
// each in a run of its own (parallel_update.h). "--settings FILE" puts
// exactly that kept capture into the instrument: with the update when it
// waits in its loader, otherwise without reflashing it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "app/exit_status.h"
#include "app/image_selection.h"
#include "app/settings_safekeeping.h"
#include "app/product_profile.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "cli/commands.h"
#include "cli/parallel_update.h"
#include "cli/port_problem.h"
#include "cli/port_search.h"
#include "cli/quit_guard.h"
#include "cli/terminal_ui.h"
#include "cli/update_report.h"
#include "link/timing.h"
#include "link/utf8_path.h"

namespace orlo::cli {
namespace {

namespace fs = std::filesystem;

// The window's new-serial-number box holds at most this many characters.
constexpr size_t kSerialNumberMax = 15;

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

// Passes everything on to the terminal and tells the run that started this
// one (several ports at once) each new stage and percent.
class ReportingUi : public OperatorUi {
 public:
  ReportingUi(OperatorUi* inner, const UpdaterState* state, std::FILE* events)
      : inner_(inner), state_(state), events_(events) {}

  void SetStatus(const std::string& text) override {
    inner_->SetStatus(text);
    Report();
  }
  void ShowStatus(bool visible) override { inner_->ShowStatus(visible); }
  void SetProgress(int position) override {
    inner_->SetProgress(position);
    Report();
  }
  int Progress() const override { return inner_->Progress(); }
  void SetConnectLabel(const std::string& text) override { inner_->SetConnectLabel(text); }
  void ShowMessage(const std::string& text, const std::string& title, DialogKind kind) override {
    inner_->ShowMessage(text, title, kind);
  }
  bool AskOkCancel(const std::string& text, const std::string& caption) override {
    return inner_->AskOkCancel(text, caption);
  }
  int ChooseOne(const std::string& text, const std::string& caption, const std::vector<std::string>& items) override {
    return inner_->ChooseOne(text, caption, items);
  }
  void Beep(DialogKind kind) override { inner_->Beep(kind); }
  void Pump() override { inner_->Pump(); }

 private:
  void Report() {
    const int percent = inner_->Progress();
    if (state_->stage == stage_ && percent == percent_) return;
    stage_ = state_->stage;
    percent_ = percent;
    std::fprintf(events_, "%s\n", ProgressEvent(stage_, percent_).c_str());
    std::fflush(events_);
  }

  OperatorUi* inner_;
  const UpdaterState* state_;
  std::FILE* events_;
  UpdateStage stage_ = UpdateStage::kNone;
  int percent_ = -1;
};

// Usage rules beyond the parser's; empty when the options fit together.
std::string CheckOptions(const CommandArgs& args) {
  const std::vector<std::string> ports = args.Values("--port");
  if (ports.empty()) return "--port is required";
  std::set<std::string> seen;
  for (const std::string& port : ports) {
    if ((port == kAutoPort || port == kAllPorts) && ports.size() > 1) return "--port " + port + " stands alone";
    if (!seen.insert(port).second) return "--port " + port + " given twice";
  }
  const bool several = ports.size() > 1 || ports[0] == kAllPorts;
  if (several && args.Has("--new-sn")) return "--new-sn updates one instrument: give one --port";
  if (several && args.Has("--report")) return "--report is for a run on one port";
  if (several && args.Has("--settings")) return "--settings puts one capture into one instrument: give one --port";
  if (args.Has("--settings") && args.Value("--settings").empty()) return "--settings needs a settings file";
  if (several && args.Has("--settings-of")) return "--settings-of puts one capture into one instrument: give one --port";
  if (args.Has("--settings-of") && args.Value("--settings-of").empty()) return "--settings-of needs a serial number";
  if (args.Has("--settings") && args.Has("--settings-of")) return "choose one of --settings and --settings-of";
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

StartupOptions OptionsFrom(const CommandArgs& args) {
  StartupOptions options;
  options.factory = args.Has("--factory");
  options.rep = options.factory || args.Has("--rep");
  return options;
}

// The update of the instrument on one port.
int UpdateOnePort(const CliContext& context, const CommandArgs& parsed, std::string port) {
  const CliIo& io = context.io;
  const bool json = parsed.Has("--json");
  const bool report = parsed.Has("--report");
  auto state = std::make_unique<UpdaterState>();
  if (!OpenUpdaterState(context, parsed, OptionsFrom(parsed), state.get())) return kExitFailure;

  if (port == kAutoPort) {
    const PortSearch search = SearchInstrumentPorts(state.get());
    if (search.found.size() != 1) {
      std::fprintf(io.err, "Error: %s\n%s", search.found.empty() ? "No instrument found" : "More than one instrument found",
                   SearchReport(search).c_str());
      std::fprintf(io.err, "Give the port with --port.\n");
      return kExitNoConnection;
    }
    port = search.found.front().port;
    std::fprintf(json ? io.err : io.out, "Found an instrument on %s\n", search.found.front().description.c_str());
  }

  // A run on several ports keeps each port's error file in a folder of its
  // own; kept settings are shared by every run (the record store).
  if (parsed.Has("--port-folder")) {
    state = std::make_unique<UpdaterState>();
    if (!OpenUpdaterState(context, parsed, OptionsFrom(parsed), state.get(), port)) return kExitFailure;
    state->severalPorts = true;
  }
  if (parsed.Has("--settings")) {
    std::error_code ec;
    const fs::path named = fs::absolute(PathFromUtf8(parsed.Value("--settings")), ec);
    if (ec || !fs::is_regular_file(named, ec)) {
      std::fprintf(io.err, "orlobsl-cli: --settings: %s is not a settings file that can be read\n",
                   parsed.Value("--settings").c_str());
      return kExitFailure;
    }
    state->settingsOf = Utf8FromPath(named);
  }
  state->settingsOfSerial = parsed.Value("--settings-of");

  // With --json only the record goes to the output; with --report only the
  // events do, and the terminal text goes to a file in the port's folder.
  CliIo uiIo = io;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> terminalFile(nullptr, &std::fclose);
  if (report) {
    const std::string path = JoinUtf8Path(state->logFolder, "last-run.txt");
    terminalFile.reset(OpenFileUtf8(path, "w"));
    if (!terminalFile) {
      std::fprintf(io.err, "orlobsl-cli: cannot write %s\n", path.c_str());
      return kExitFailure;
    }
    uiIo.out = uiIo.err = terminalFile.get();
    uiIo.outIsTerminal = uiIo.inIsTerminal = false;
  } else if (json) {
    uiIo.out = io.err;
    uiIo.outIsTerminal = false;
  }
  TerminalUi terminal(uiIo, AnswerFrom(parsed));
  ReportingUi reporting(&terminal, state.get(), io.out);
  OperatorUi* ui = report ? static_cast<OperatorUi*>(&reporting) : &terminal;

  if (parsed.Has("--image") && OpenImageFile(state.get(), ui, parsed.Value("--image")) < 0) return kExitFailure;
  state->replaceSerialNumber = parsed.Has("--new-sn");
  state->newSerialNumber = parsed.Value("--new-sn");
  state->dontEraseData = parsed.Has("--dont-erase-data");

  RefreshPortList(state.get());
  UsePort(state.get(), port);
  // The window warns at start-up that the update erases the stored
  // measurements; a terminal operator is told before anything is asked.
  if (ProductProfileFor(kTargetDeviceType).eraseWarning && !state->dontEraseData) {
    ShowErrorDialog(state.get(), ui, DataEraseWarningText(*state), "Data Erase Warning", DialogKind::kWarning);
  }
  std::fprintf(uiIo.out, "Installing %s on %s\n", state->loader->imageTitle.c_str(), state->portDescription.c_str());
  std::fflush(uiIo.out);

  int32_t result;
  {
    QuitGuard guard(QuitGuardText(*state));
    ClockDuringWaits clock(&terminal, uiIo.outIsTerminal);
    terminal.StartClock();
    result = RunUpdate(state.get(), ui);
    terminal.Finish();
  }
  const UpdateRecord& record = state->record;
  const int status = record.exitStatus;
  if (result < 0 && !record.keptSettings.empty()) {
    std::fprintf(uiIo.err, "The settings of this %s are kept for the next run: %s\n", state->productName.c_str(),
                 record.keptSettings.c_str());
  }
  if (!state->unresolved.empty()) {
    std::fprintf(uiIo.err,
                 "Its settings were not put back: the updater does not guess whose kept settings these are.\n"
                 "When you know, finish it with its own:\n");
    for (const KeptCapture& k : state->unresolved) {
      std::fprintf(uiIo.err, "  orlobsl-cli update --port %s --settings %s\n", port.c_str(), k.path.c_str());
    }
  }
  // The shared store never holds an update back: what it could not take
  // waits in the outbox, and the operator hears of it here.
  const std::string notice = RecordsOf(state.get())->TakeNotice();
  if (!notice.empty()) std::fprintf(uiIo.err, "Warning: %s\n", notice.c_str());
  // A success tells no result line unless not every setting went back (the
  // engine has said where they are kept).
  if (status != kExitOk) std::fprintf(uiIo.err, "%s\n", ResultLine(result, status).c_str());
  if (report) std::fprintf(io.out, "%s\n", RecordEvent(record).c_str());
  if (json) std::fprintf(io.out, "%s\n", RecordToJson(record).c_str());
  return status;
}

}  // namespace

int UpdateCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{"--rep", "--factory", "--yes", "--no", "--dont-erase-data", "--json", "--report", "--port-folder"},
                      {"--port", "--image", "--new-sn", "--settings", "--settings-of"},
                      0,
                      0,
                      "operand",
                      {"--port"}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  if (std::string error = CheckOptions(parsed); !error.empty()) return UsageError(context, error);

  const std::vector<std::string> ports = parsed.Values("--port");
  if (ports.size() == 1 && ports[0] != kAllPorts) return UpdateOnePort(context, parsed, ports[0]);
  return UpdateSeveralPorts(context, parsed, args);
}

}  // namespace orlo::cli
