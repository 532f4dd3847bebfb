/*
 * Runs one command line: global options are parsed first, then the command name selects a function
 * from a fixed table extended by any web commands. That function gets the context and the
 * remaining arguments, and the streams are flushed before its status is returned.
 */
#include "cli/cli_main.h"

#include <map>

#include "cli/commands.h"
#include "app/exit_status.h"
#include "cli/usage_text.h"

namespace orlo::cli {
namespace {

const std::map<std::string, CommandFunction>& Commands() {
  // Built once on first use; emplace keeps the built-in command if a web command has the same
  // name.
  static const std::map<std::string, CommandFunction> commands = [] {
    std::map<std::string, CommandFunction> all = {
        {"ports", PortsCommand},          {"identify", IdentifyCommand},    {"update", UpdateCommand},
        {"dump-image", DumpImageCommand}, {"image-info", ImageInfoCommand}, {"help", HelpCommand},
        {"about", AboutCommand},          {"history", HistoryCommand},      {"settings", SettingsCommand},
        {"store", StoreCommand},
    };
    for (const WebCommand& web : WebCommands()) all.emplace(web.name, web.run);
    return all;
  }();
  return commands;
}

}  // namespace

int Main(const std::vector<std::string>& args, const CliIo& io) {
  CliContext context;
  context.io = io;
  GlobalArgs global;
  const std::string error = ParseGlobalArgs(args, &global);
  if (!error.empty()) return UsageError(context, error);
  // With no command at all, the full usage goes to the error stream with the usage status.
  if (global.command.empty()) {
    std::fputs(UsageText().c_str(), io.err);
    return kExitUsage;
  }
  context.logDir = global.logDir;
  context.store = global.store;
  auto it = Commands().find(global.command);
  if (it == Commands().end()) return UsageError(context, "unknown command \"" + global.command + "\"");
  // Set only after the lookup, so the unknown-command message is prefixed by "orlobsl-cli:" alone.
  context.command = global.command;
  const int status = it->second(context, global.rest);
  std::fflush(io.out);
  std::fflush(io.err);
  return status;
}

int Main(int argc, char** argv) {
  return Main(CommandLineArguments(argc, argv), StandardIo(argc > 0 ? argv[0] : nullptr));
}

}  // namespace orlo::cli
