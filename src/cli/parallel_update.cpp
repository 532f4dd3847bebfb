// Updating several instruments at once (see parallel_update.h).
#include "cli/parallel_update.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "app/exit_status.h"
#include "app/product_profile.h"
#include "app/settings_safekeeping.h"
#include "app/update_history.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "cli/child_process.h"
#include "cli/dialog_text.h"
#include "cli/port_search.h"
#include "cli/update_report.h"
#include "cli/version_text.h"
#include "link/utf8_path.h"

namespace orlo::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A run that says nothing for this long is taken as hung and ended.
constexpr auto kSilenceLimit = std::chrono::minutes(10);
// The main loop sleeps this long between redraws and silence checks, so a silent run is killed at
// most about this long after kSilenceLimit passes.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// What the run on one port has told so far.
struct PortRun {
  std::string port;
  // Null when StartChildProcess failed; then no reader thread is started and the run is reported
  // as "could not be started".
  std::unique_ptr<ChildProcess> child;
  // Runs ReadEvents; it must be joined before the child's Wait so that all output has been read
  // and the record set.
  std::thread reader;
  // Guards every field below it, which the reader thread writes while the main loop and
  // ProgressBoard read them.
  std::mutex lock;
  UpdateStage stage = UpdateStage::kNone;
  int percent = 0;
  // Set once any non-progress event arrives; without it the result is rebuilt from the last stage
  // reached.
  bool haveRecord = false;
  UpdateRecord record;
  bool ended = false;  // its output has ended
  // Starts at construction, so the silence limit counts from the run's creation; it is refreshed
  // on every line, even one that does not parse.
  Clock::time_point lastHeard = Clock::now();
  // Keeps Kill from being called more than once while the main loop waits for the killed run's
  // output to end.
  bool killed = false;
};

// Reads the child's output until Read returns 0 or less and splits it on '\n'. For example, a
// chunk "a\nb" handles line "a" and keeps "b" until more arrives; a last piece without '\n' is
// dropped when output ends. Each line that parses updates the progress or the record under the
// lock.
void ReadEvents(PortRun* run) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const int64_t n = run->child->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Lines ending in CRLF lose the '\r' before parsing.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ReportEvent event;
      // The lock is taken before lastHeard is updated, so any line counts as a sign of life; the
      // continue below releases it because hold goes out of scope.
      std::lock_guard<std::mutex> hold(run->lock);
      run->lastHeard = Clock::now();
      if (!ParseReportEvent(line, &event)) continue;
      if (event.kind == ReportEvent::Kind::kProgress) {
        run->stage = event.stage;
        run->percent = event.percent;
      } else {
        run->record = event.record;
        run->haveRecord = true;
      }
    }
  }
  // Set under the lock so the main loop sees it and stops counting this run as running.
  std::lock_guard<std::mutex> hold(run->lock);
  run->ended = true;
}

// Position of status in kOrder, from least to most serious; SeriousStatus compares these
// positions, and a status not in the list ranks above every listed one.
int Rank(int status) {
  constexpr int kOrder[] = {kExitOk,           kExitRefused,          kExitNoConnection,        kExitWrongDevice,
                            kExitBatteryLow,   kExitSettingsNotSaved, kExitSettingsNotRestored, kExitFailure,
                            kExitAfterRestart, kExitLoaderFailure};
  for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i) {
    if (kOrder[i] == status) return i;
  }
  return static_cast<int>(std::size(kOrder));  // anything else: most serious
}

// The stage word is "done" or "failed" once a record arrived, "starting" before any progress, else
// the stage's name; the fields are padded to fixed widths so the lines of all ports line up.
std::string ProgressLine(const std::string& product, PortRun& run) {
  std::lock_guard<std::mutex> hold(run.lock);
  char line[256];
  const char* stage = run.haveRecord ? (run.record.exitStatus == kExitOk ? "done" : "failed")
                                     : (run.stage == UpdateStage::kNone ? "starting" : StageName(run.stage));
  std::snprintf(line, sizeof line, "%-20s %-8s %-10s %3d%%", run.port.c_str(), product.c_str(), stage, run.percent);
  return line;
}

// The progress lines: redrawn in place on a terminal, else a line whenever
// a port reaches a new stage.
class ProgressBoard {
 public:
  ProgressBoard(std::FILE* out, bool terminal, std::string product)
      : out_(out), terminal_(terminal), product_(std::move(product)) {}

  // On a terminal it moves the cursor up over the lines drawn last time and rewrites each one,
  // which works only while runs keeps the same size; otherwise it prints a port's line only when
  // its stage text differs from the last one printed.
  void Show(std::vector<std::unique_ptr<PortRun>>& runs) {
    if (terminal_) {
      // The first call has nothing above it to overwrite.
      if (drawn_) std::fprintf(out_, "\x1b[%zuA", runs.size());
      for (auto& run : runs) std::fprintf(out_, "\r\x1b[K%s\n", ProgressLine(product_, *run).c_str());
      drawn_ = true;
    } else {
      shown_.resize(runs.size());
      for (size_t i = 0; i < runs.size(); ++i) {
        std::string stage;
        {
          // The lock is held only here because ProgressLine takes the same non-recursive mutex.
          std::lock_guard<std::mutex> hold(runs[i]->lock);
          stage = runs[i]->haveRecord ? "end" : StageName(runs[i]->stage);
        }
        if (stage == shown_[i]) continue;
        shown_[i] = stage;
        std::fprintf(out_, "%s\n", ProgressLine(product_, *runs[i]).c_str());
      }
    }
    // Flushed so each redraw appears at once even on a buffered stream.
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  bool terminal_;
  std::string product_;
  bool drawn_ = false;
  // Last stage text printed per port; new entries start empty.
  std::vector<std::string> shown_;
};

// Success shows the version before and after, or "from its loader" when the instrument started
// there; a failure shows the result line and failed stage, and only a failure adds the port's
// folder.
std::string ResultText(const UpdateRecord& r, const std::string& folder) {
  std::string text = r.port + ": ";
  if (r.exitStatus == kExitOk) {
    text += "updated " + (r.fromLoader ? std::string("from its loader") : VersionText(r.firmwareBefore)) + " -> " +
            VersionText(r.firmwareAfter);
  } else {
    text += ResultLine(r.result, r.exitStatus);
    if (r.failedStage != UpdateStage::kNone) text += std::string(" in stage \"") + StageName(r.failedStage) + "\"";
  }
  if (!r.serialNumber.empty()) text += " (serial number " + r.serialNumber + ")";
  if (!r.settingsMissing.empty()) text += "; settings: " + r.settingsMissing;
  if (!r.keptSettings.empty()) text += "; kept in " + r.keptSettings;
  if (r.exitStatus != kExitOk) text += "; its files: " + folder;
  return text;
}

}  // namespace

// A tie returns a; for example SeriousStatus(kExitOk, kExitRefused) gives kExitRefused, since its
// rank 1 exceeds 0.
int SeriousStatus(int a, int b) { return Rank(a) >= Rank(b) ? a : b; }

// Drops "--" and everything after it. Example: {"FILE", "--port", "COM3", "--port=COM4", "--json"}
// with port "COM4" gives {"FILE", "--port", "COM4", "--port-folder", "--report"}.
std::vector<std::string> OnePortArguments(const Arguments& args, const std::string& port) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "--port") {
      // When --port is the last argument, the skip moves i past the end and the loop ends.
      ++i;  // and its value
      continue;
    }
    if (arg.rfind("--port=", 0) == 0 || arg == "--json") continue;
    out.push_back(arg);
  }
  out.insert(out.end(), {"--port", port, "--port-folder", "--report"});
  return out;
}

// Starts one child per port, each with a reader thread, redraws the board until no child is still
// producing output, then joins each child in order, prints its result and folds its status into
// the returned one.
int UpdateSeveralPorts(const CliContext& context, const CommandArgs& parsed, const Arguments& args) {
  const CliIo& io = context.io;
  const bool json = parsed.Has("--json");
  // With --json the human text goes to the error stream, so the output stream carries only the
  // JSON records.
  std::FILE* text = json ? io.err : io.out;
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;

  std::vector<std::string> ports = parsed.Values("--port");
  // auto-all is searched only when it is the sole --port value; otherwise it is passed on as a
  // port name.
  if (ports.size() == 1 && ports[0] == kAllPorts) {
    const PortSearch search = SearchInstrumentPorts(&state);
    if (search.found.empty()) {
      std::fprintf(io.err, "Error: No instrument found\n%s", SearchReport(search).c_str());
      return kExitNoConnection;
    }
    ports.clear();
    for (const FoundInstrument& f : search.found) ports.push_back(f.port);
    std::fprintf(text, "%s", SearchReport(search).c_str());
  }
  // Each port is updated by running this same executable again.
  const std::string program = OwnProgramPath();
  if (program.empty()) {
    std::fprintf(io.err, "orlobsl-cli: cannot find its own program file to run one update per port\n");
    return kExitFailure;
  }
  // The erase warning is printed once for all ports here, unless --dont-erase-data was given.
  if (ProductProfileFor(kTargetDeviceType).eraseWarning && !parsed.Has("--dont-erase-data")) {
    PrintDialog(text, DataEraseWarningText(state), "Data Erase Warning", DialogKind::kWarning);
  }
  std::fprintf(text, "Updating %zu instruments at once; each port's files are in a folder of its own under %s\n",
               ports.size(), JoinUtf8Path(state.dataFolder, "ports").c_str());

  // Every run gets the same data folder, so their history lines meet in one
  // file and each port's folder lies under it.
  std::vector<std::unique_ptr<PortRun>> runs;
  for (const std::string& port : ports) {
    auto run = std::make_unique<PortRun>();
    run->port = port;
    // The options before "update" are global ones; the per-port arguments follow the subcommand.
    std::vector<std::string> childArgs = {"--log-dir", state.dataFolder};
    // ORLOBSL_STORE reaches the runs by inheritance; a --store is passed on.
    if (!context.store.empty()) childArgs.insert(childArgs.end(), {"--store", context.store});
    childArgs.push_back("update");
    const std::vector<std::string> own = OnePortArguments(args, port);
    childArgs.insert(childArgs.end(), own.begin(), own.end());
    run->child = StartChildProcess(program, childArgs);
    if (run->child) run->reader = std::thread(ReadEvents, run.get());
    runs.push_back(std::move(run));
  }

  // Redraws in place only for a terminal without --json; the board writes to the text stream
  // chosen above.
  ProgressBoard board(text, !json && io.outIsTerminal, state.productName);
  // Each pass redraws, kills any run silent past the limit, and ends once no started run's output
  // is still open; a killed run keeps the loop going until its reader sees the end.
  for (;;) {
    board.Show(runs);
    bool running = false;
    for (auto& run : runs) {
      if (!run->child) continue;
      std::lock_guard<std::mutex> hold(run->lock);
      if (run->ended) continue;
      running = true;
      if (!run->killed && Clock::now() - run->lastHeard > kSilenceLimit) {
        run->child->Kill();
        run->killed = true;
      }
    }
    if (!running) break;
    std::this_thread::sleep_for(kRedrawEvery);
  }
  // One last draw shows every port's final state.
  board.Show(runs);

  int status = kExitOk;
  for (auto& run : runs) {
    std::string how = "could not be started";
    // Stays -1 for a child that never started, so it is never taken for a real exit status.
    int childStatus = -1;
    if (run->child) {
      // Join before Wait so the reader has taken everything the child wrote, including its result
      // record.
      run->reader.join();
      childStatus = run->child->Wait(&how);
    }
    UpdateRecord record = run->record;
    if (!run->haveRecord) {
      // The run ended without telling its result (it crashed, hung or could
      // not start): what it reached is all there is.
      record = UpdateRecord{};
      record.port = run->port;
      record.product = state.productName;
      record.failedStage = run->stage;
      record.result = -1;
      record.exitStatus = kExitFailure;
      std::fprintf(io.err, "%s: the run %s%s without a result\n", run->port.c_str(), how.c_str(),
                   run->killed ? " (no word from it for 10 minutes)" : "");
      // Appended here so a run without a result still leaves a line in the shared history file.
      RecordsOf(&state)->AppendHistory(record);
    } else if (childStatus != record.exitStatus) {
      std::fprintf(io.err, "%s: the run %s\n", run->port.c_str(), how.c_str());
    }
    status = SeriousStatus(status, record.exitStatus);
    if (json) {
      std::fprintf(io.out, "%s\n", RecordToJson(record).c_str());
    } else {
      std::fprintf(io.out, "%s\n", ResultText(record, PortFolderPath(state.dataFolder, run->port)).c_str());
    }
  }
  // Flushed so the results are written before the status is returned.
  std::fflush(io.out);
  return status;
}

}  // namespace orlo::cli
