/*
 * Shared helpers for the commands: usage errors that name the command, option parsing that handles
 * --help and a repeated --log-dir, and building a ready UpdaterState. OpenUpdaterState picks the
 * data folder and creates it only when the user named one. It can move the log into a per-port
 * folder, then initialises the state and attaches the record store. It stops the command with a
 * launch dialog when the loader failed to construct.
 */
#include "cli/cli_context.h"

#include <filesystem>
#include <system_error>

#include "app/exit_status.h"
#include "app/update_history.h"
#include "cli/dialog_text.h"
#include "cli/usage_text.h"
#include "link/utf8_path.h"
#include "store/store_setup.h"

namespace orlo::cli {

int UsageError(const CliContext& context, const std::string& message) {
  // With no command known yet (a global-option error or an unknown name), the prefix is just
  // "orlobsl-cli:".
  std::fprintf(context.io.err, "orlobsl-cli%s%s: %s\n", context.command.empty() ? "" : " ", context.command.c_str(),
               message.c_str());
  std::fprintf(context.io.err, "Run \"orlobsl-cli help\" for the commands and options.\n");
  return kExitUsage;
}

int ParseOrFail(const CliContext& context, const std::vector<std::string>& args, const OptionSpec& accepted,
                CommandArgs* out) {
  const std::string error = ParseCommandArgs(args, accepted, out);
  if (!error.empty()) return UsageError(context, error);
  // A --log-dir before the command already filled context.logDir, so giving it again after the
  // command is rejected rather than silently overriding.
  if (!context.logDir.empty() && out->Has("--log-dir")) return UsageError(context, "--log-dir given twice");
  if (out->help) {
    std::fputs(UsageText().c_str(), context.io.out);
    return kExitOk;
  }
  // -1 means "go on"; callers test for status >= 0, so every real exit status must be
  // non-negative.
  return -1;
}

namespace {

bool MakeFolder(const CliContext& context, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(folder), ec);
  // The is_directory check catches a path that exists but is not a folder; the message shows the
  // error text from whichever call failed.
  if (ec || !std::filesystem::is_directory(PathFromUtf8(folder), ec)) {
    std::fprintf(context.io.err, "orlobsl-cli: cannot use the log folder \"%s\"%s%s\n", folder.c_str(),
                 ec ? ": " : "", ec ? ec.message().c_str() : "");
    return false;
  }
  return true;
}

}  // namespace

bool OpenUpdaterState(const CliContext& context, const CommandArgs& args, const StartupOptions& options,
                      UpdaterState* state, const std::string& portFolderOf) {
  std::string dataFolder = args.Value("--log-dir");
  if (dataFolder.empty()) dataFolder = context.logDir;
  // The default folder from ResolveLogFolder is not created here; only a folder the user named is
  // created and checked.
  if (dataFolder.empty()) {
    dataFolder = ResolveLogFolder(context.io.programFolder);
  } else if (!MakeFolder(context, dataFolder)) {
    return false;
  }
  std::string folder = dataFolder;
  if (!portFolderOf.empty()) {
    folder = PortFolderPath(dataFolder, portFolderOf);
    if (!MakeFolder(context, folder)) return false;
  }
  InitUpdaterState(state, options, folder);
  // Set after InitUpdaterState, so the history file and settings archive stay in the data folder
  // even when the log goes to a port's folder.
  state->dataFolder = dataFolder;
  state->historyFilePath = HistoryFilePath(dataFolder);
  UseRecordStore(state, context.store);
  // A negative construction error is reported as a dialog and logged, and the command stops.
  if (state->loader->constructionError < 0) {
    const int32_t code = state->loader->constructionError;
    PrintDialog(context.io.err, LaunchErrorText(*state, code), "Application Launch Error", DialogKind::kError);
    LogMessage(state->log.get(), kLogError, "OrloBSL frmMain", "HostBSL class got an constructor error (%d)", code);
    return false;
  }
  return true;
}

}  // namespace orlo::cli
