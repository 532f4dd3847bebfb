// "update" on several ports at once (--port given more than once, or
// "--port auto-all"): one run of this program per port, each in a process of
// its own with its files in the port's own folder (PortFolderPath), so a
// crash, hang or failure on one port cannot touch the others. The terminal
// shows a line per port (port, product, stage, percent); at the end each
// port's result, or with --json its record. The exit status is 0 only when
// every instrument was updated, else the most serious one (SeriousStatus).
#pragma once

#include <vector>

#include "cli/commands.h"

namespace orlo::cli {

int UpdateSeveralPorts(const CliContext& context, const CommandArgs& parsed, const Arguments& args);

// The more serious of two exit statuses: an instrument left in its loader
// (7) first, then a failure after its restart (8), a run that ended without
// a result (1), settings not all restored (9), settings not saved (6),
// battery (5), wrong device (3), no connection (2), refused (4), success (0).
int SeriousStatus(int a, int b);

// The arguments of the run on one port: the command's own arguments without
// any --port or --json, then "--port PORT --port-folder --report".
std::vector<std::string> OnePortArguments(const Arguments& args, const std::string& port);

}  // namespace orlo::cli
