// "history [--port P] [--sn SN] [--bench B] [--since TIME] [--local]
// [--json]": the updates recorded, by start time, oldest first. With a shared store set,
// every bench's (this bench's waiting entries are sent first); with --local
// or without a store, the data folder's history file. With --json the
// records as they are stored, one JSON object a line (with the bench
// when they come from the shared store).
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/exit_status.h"
#include "app/store_uri.h"
#include "app/update_history.h"
#include "cli/commands.h"
#include "cli/version_text.h"
#include "store/store_setup.h"

namespace orlo::cli {
namespace {

std::string Versions(const UpdateRecord& r) {
  const std::string before = r.firmwareBefore ? VersionText(r.firmwareBefore) : (r.fromLoader ? "loader" : "?");
  const std::string after = r.firmwareAfter ? VersionText(r.firmwareAfter) : "-";
  return before + " -> " + after;
}

void PrintRecord(const CliContext& context, const UpdateRecord& r, const std::string& bench, bool json) {
  if (json) {
    std::string line = RecordToJson(r);
    if (!bench.empty()) {
      nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
      j["bench"] = bench;
      line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::fprintf(context.io.out, "%s\n", line.c_str());
    return;
  }
  std::fprintf(context.io.out, "%s  %s%s%-16s %-8s %-16s %-16s %-12s %s%s%s  %ld s\n", r.time.c_str(), bench.c_str(),
               bench.empty() ? "" : "  ", r.port.c_str(), r.product.c_str(),
               r.serialNumber.empty() ? "-" : r.serialNumber.c_str(), Versions(r).c_str(),
               r.exitStatus == kExitOk ? "ok" : ("status " + std::to_string(r.exitStatus)).c_str(),
               r.failedStage == UpdateStage::kNone ? "" : "failed in ", StageName(r.failedStage),
               r.exitStatus == kExitOk ? "" : (" (result " + std::to_string(r.result) + ")").c_str(), static_cast<long>(r.seconds));
}

}  // namespace

int HistoryCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{"--json", "--local"}, {"--port", "--sn", "--bench", "--since"}, 0, 0, "operand", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;

  SharedQuery query{parsed.Value("--sn"), parsed.Value("--bench"), parsed.Value("--since")};
  const std::string port = parsed.Value("--port");
  const bool json = parsed.Has("--json");
  auto wanted = [&](const UpdateRecord& r, const std::string& bench) {
    return (port.empty() || r.port == port) && (query.serial.empty() || r.serialNumber == query.serial) &&
           (query.bench.empty() || bench == query.bench) && (query.since.empty() || r.time >= query.since);
  };
  size_t shown = 0;

  FleetRecordStore* fleet = dynamic_cast<FleetRecordStore*>(state.records.get());
  if (fleet && !parsed.Has("--local")) {
    size_t sent = 0;
    std::string error;
    std::vector<SharedUpdate> updates;
    int32_t rc = fleet->Sync(&sent, &error);
    if (rc > 0) rc = fleet->Shared()->History(query, &updates, &error);
    if (rc < 0) {
      std::fprintf(context.io.err,
                   "orlobsl-cli history: the shared store could not be read: %s\n"
                   "(\"orlobsl-cli history --local\" shows this bench's own history)\n",
                   error.c_str());
      return kExitFailure;
    }
    std::stable_sort(updates.begin(), updates.end(),
                     [](const SharedUpdate& a, const SharedUpdate& b) { return a.record.time < b.record.time; });
    for (const SharedUpdate& u : updates) {
      if (!wanted(u.record, u.bench)) continue;
      ++shown;
      PrintRecord(context, u.record, u.bench, json);
    }
    if (!json && shown == 0) std::fprintf(context.io.out, "No updates recorded.\n");
    return kExitOk;
  }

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
  const std::string bench = BenchName();
  for (const UpdateRecord& r : records) {
    if (!wanted(r, bench)) continue;
    ++shown;
    PrintRecord(context, r, "", json);
  }
  if (!json && shown == 0) std::fprintf(context.io.out, "No updates recorded.\n");
  if (skipped > 0) {
    std::fprintf(context.io.err, "%zu lines of %s are not update records and were left out\n", skipped,
                 state.historyFilePath.c_str());
  }
  return kExitOk;
}

}  // namespace orlo::cli
