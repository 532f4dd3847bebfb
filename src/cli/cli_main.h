// The command-line front end orlobsl-cli.
#pragma once

namespace orlo::cli {

// Runs one command; returns the process exit status.
int Main(int argc, char** argv);

}  // namespace orlo::cli
