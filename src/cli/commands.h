// The commands of orlobsl-cli. Each takes the arguments that follow its name
// and returns the process exit status (app/exit_status.h).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace orlo {
struct WebSettings;
}

namespace orlo::cli {

using Arguments = std::vector<std::string>;

int PortsCommand(const CliContext& context, const Arguments& args);
int IdentifyCommand(const CliContext& context, const Arguments& args);
int UpdateCommand(const CliContext& context, const Arguments& args);
int DumpImageCommand(const CliContext& context, const Arguments& args);
int ImageInfoCommand(const CliContext& context, const Arguments& args);
int HelpCommand(const CliContext& context, const Arguments& args);
int AboutCommand(const CliContext& context, const Arguments& args);
int HistoryCommand(const CliContext& context, const Arguments& args);
int SettingsCommand(const CliContext& context, const Arguments& args);
int StoreCommand(const CliContext& context, const Arguments& args);
int SendFeedbackCommand(const CliContext& context, const Arguments& args);
int CheckVersionCommand(const CliContext& context, const Arguments& args);

using CommandFunction = int (*)(const CliContext&, const Arguments&);
struct WebCommand {
  const char* name;
  CommandFunction run;
};
// The commands that talk to the maker's web service (check-version,
// send-feedback); none in a build without the web layer.
std::vector<WebCommand> WebCommands();
// Tells a web service setting that cannot be used (a malformed
// ORLOBSL_WEB_URL) as "orlobsl-cli COMMAND: problem"; returns the usage exit
// status. Nothing is asked of any service then.
int WebSettingsError(const CliContext& context, const WebSettings& settings);

}  // namespace orlo::cli
