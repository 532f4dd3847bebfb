// What every command of orlobsl-cli is run with, and the helpers they share:
// usage errors and the updater state made ready for a command.
#pragma once

#include <string>
#include <vector>

#include "app/startup.h"
#include "app/updater_state.h"
#include "cli/arguments.h"
#include "cli/cli_io.h"

namespace orlo::cli {

struct CliContext {
  CliIo io;
  std::string command;  // as typed, for messages
  std::string logDir;   // the global --log-dir, empty when not given
  std::string store;    // the global --store, empty when not given (ORLOBSL_STORE then)
};

// Prints "orlobsl-cli COMMAND: message" and the pointer to the usage text;
// returns the usage exit status.
int UsageError(const CliContext& context, const std::string& message);

// Parses a command's arguments. Returns -1 when the command should go on;
// otherwise the exit status to return at once (a usage error was printed,
// or --help printed the usage).
int ParseOrFail(const CliContext& context, const std::vector<std::string>& args, const OptionSpec& accepted,
                CommandArgs* out);

// Fills the state for the build's product with a log in the log folder
// (--log-dir, else the user's data folder) and the carried image. False when
// the log folder cannot be made or the carried image failed its check (told
// on the error stream).
//
// With portFolderOf given, the error file and the settings file go to that
// port's own folder under the data folder (PortFolderPath), while the
// history and the settings archive stay in the data folder.
//
// The records go to the data folder, and to the shared store when --store
// or ORLOBSL_STORE names one (store/store_setup.h).
bool OpenUpdaterState(const CliContext& context, const CommandArgs& args, const StartupOptions& options,
                      UpdaterState* state, const std::string& portFolderOf = "");

}  // namespace orlo::cli
