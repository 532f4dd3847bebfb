// The command-line front end orlobsl-cli.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_io.h"

namespace orlo::cli {

// Runs one command line (the arguments after the program name) with the
// given streams; returns the exit status (cli/exit_status.h).
int Main(const std::vector<std::string>& args, const CliIo& io);

// The process's entry: the standard streams.
int Main(int argc, char** argv);

}  // namespace orlo::cli
