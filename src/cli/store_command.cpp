// "store init|status|sync": the shared store of several benches. init
// creates the schema or migrates it to the newest this updater knows;
// status shows the server (password masked), the schema version and how
// many entries wait in this bench's outbox; sync sends them.
#include <cstdio>

#include "app/exit_status.h"
#include "app/store_uri.h"
#include "cli/commands.h"
#include "store/store_setup.h"

namespace orlo::cli {
namespace {

// Printed when the records are not a FleetRecordStore, that is, when no shared store is
// configured.
constexpr const char* kNoStore = "no shared store is set: give --store URI or set ORLOBSL_STORE";

int Init(const CliContext& context, FleetRecordStore* fleet) {
  std::string error;
  int from = 0, to = 0;
  // from and to come back as the schema versions before and after; they are equal when nothing had
  // to change.
  const int32_t rc = fleet->Shared()->Migrate(0, &from, &to, &error);
  if (rc < 0) {
    std::fprintf(context.io.err, "orlobsl-cli store init: %s: %s\n", fleet->Shared()->Shown().c_str(), error.c_str());
    return kExitFailure;
  }
  if (from == to) {
    std::fprintf(context.io.out, "The schema of %s is at version %d, the newest this updater knows\n",
                 fleet->Shared()->Shown().c_str(), to);
  } else {
    std::fprintf(context.io.out, "Migrated the schema of %s from version %d to %d\n", fleet->Shared()->Shown().c_str(),
                 from, to);
  }
  return kExitOk;
}

int Status(const CliContext& context, FleetRecordStore* fleet) {
  // The server line is printed first, so it appears even when the server cannot be used.
  std::fprintf(context.io.out, "Server: %s\n", fleet->Shared()->Shown().c_str());
  SharedStatus status;
  std::string error;
  const int32_t rc = fleet->Shared()->Status(&status, &error);
  if (rc < 0) {
    std::fprintf(context.io.out, "Schema: unknown (the server could not be used: %s)\n", error.c_str());
  } else if (status.schemaVersion == 0) {
    std::fprintf(context.io.out, "Schema: none yet (run \"orlobsl-cli store init\")\n");
  } else {
    std::fprintf(context.io.out, "Schema: version %d (this updater knows up to %d)%s\n", status.schemaVersion,
                 status.knownVersion,
                 status.schemaVersion > status.knownVersion ? ": newer, this bench writes nothing there" : "");
    // Record counts are printed only when the server's schema is not newer than the one this
    // updater knows.
    if (status.schemaVersion <= status.knownVersion) {
      std::fprintf(context.io.out, "Records: %lld updates, %lld settings captures, %lld kept captures waiting\n",
                   status.updates, status.captures, status.keptWaiting);
    }
  }
  // The outbox count is local and is printed in every case. Only a failed Status call makes the
  // exit a failure.
  std::fprintf(context.io.out, "Outbox: %zu entries waiting in %s\n", fleet->Entries().Count(),
               fleet->Entries().Folder().c_str());
  return rc < 0 ? kExitFailure : kExitOk;
}

int Sync(const CliContext& context, FleetRecordStore* fleet) {
  size_t sent = 0;
  std::string error;
  const int32_t rc = fleet->Sync(&sent, &error);
  // Counted after the sync, so this is what remains. On failure, sent tells how many went before
  // the sync stopped.
  const size_t waiting = fleet->Entries().Count();
  if (rc < 0) {
    std::fprintf(context.io.err, "orlobsl-cli store sync: %s: %s\nSent %zu entries; %zu wait in %s\n",
                 fleet->Shared()->Shown().c_str(), error.c_str(), sent, waiting, fleet->Entries().Folder().c_str());
    return kExitFailure;
  }
  std::fprintf(context.io.out, "Sent %zu entries to %s; %zu wait\n", sent, fleet->Shared()->Shown().c_str(), waiting);
  return kExitOk;
}

}  // namespace

int StoreCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{}, {}, 1, 1, "init, status or sync", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  const std::string& what = parsed.operands[0];
  if (what != "init" && what != "status" && what != "sync") {
    return UsageError(context, "unknown store command \"" + what + "\": init, status or sync");
  }
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;
  // Not a fleet store means none was configured. A fleet store without Shared() failed to set up,
  // and Failure() says why.
  FleetRecordStore* fleet = dynamic_cast<FleetRecordStore*>(state.records.get());
  if (!fleet) {
    std::fprintf(context.io.err, "orlobsl-cli store %s: %s\n", what.c_str(), kNoStore);
    return kExitFailure;
  }
  if (!fleet->Shared()) {
    std::fprintf(context.io.err, "orlobsl-cli store %s: %s\n", what.c_str(), fleet->Failure().c_str());
    return kExitFailure;
  }
  if (what == "init") return Init(context, fleet);
  if (what == "status") return Status(context, fleet);
  return Sync(context, fleet);
}

}  // namespace orlo::cli
