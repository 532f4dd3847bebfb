// "history [--port P] [--sn SN] [--json]": the updates recorded in the data
// folder's history file, by start time, oldest first; with --json the records as they are
// stored, one JSON object a line.
#include <algorithm>
#include <cstdio>

#include "app/exit_status.h"
#include "app/update_history.h"
#include "cli/commands.h"
#include "cli/version_text.h"

namespace orlo::cli {
namespace {

std::string Versions(const UpdateRecord& r) {
  const std::string before = r.firmwareBefore ? VersionText(r.firmwareBefore) : (r.fromLoader ? "loader" : "?");
  const std::string after = r.firmwareAfter ? VersionText(r.firmwareAfter) : "-";
  return before + " -> " + after;
}

}  // namespace

int HistoryCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{"--json"}, {"--port", "--sn"}, 0, 0, "operand", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;

  std::vector<UpdateRecord> records;
  size_t skipped = 0;
  if (!ReadHistory(state.historyFilePath, &records, &skipped)) {
    std::fprintf(context.io.err, "orlobsl-cli: cannot read the history file %s\n", state.historyFilePath.c_str());
    return kExitFailure;
  }
  // Runs at once on several ports append in the order they end: shown in
  // the order they started (the times are local ISO times).
  std::stable_sort(records.begin(), records.end(),
                   [](const UpdateRecord& a, const UpdateRecord& b) { return a.time < b.time; });
  const std::string port = parsed.Value("--port");
  const std::string serial = parsed.Value("--sn");
  size_t shown = 0;
  for (const UpdateRecord& r : records) {
    if (!port.empty() && r.port != port) continue;
    if (!serial.empty() && r.serialNumber != serial) continue;
    ++shown;
    if (parsed.Has("--json")) {
      std::fprintf(context.io.out, "%s\n", RecordToJson(r).c_str());
      continue;
    }
    std::fprintf(context.io.out, "%s  %-16s %-8s %-16s %-16s %-12s %s%s%s  %ld s\n", r.time.c_str(), r.port.c_str(),
                 r.product.c_str(), r.serialNumber.empty() ? "-" : r.serialNumber.c_str(), Versions(r).c_str(),
                 r.exitStatus == kExitOk ? "ok" : ("status " + std::to_string(r.exitStatus)).c_str(),
                 r.failedStage == UpdateStage::kNone ? "" : "failed in ", StageName(r.failedStage),
                 r.exitStatus == kExitOk ? "" : (" (result " + std::to_string(r.result) + ")").c_str(), static_cast<long>(r.seconds));
  }
  if (!parsed.Has("--json") && shown == 0) std::fprintf(context.io.out, "No updates recorded.\n");
  if (skipped > 0) {
    std::fprintf(context.io.err, "%zu lines of %s are not update records and were left out\n", skipped,
                 state.historyFilePath.c_str());
  }
  return kExitOk;
}

}  // namespace orlo::cli
