/*
 * Fills CliIo on Linux: terminal flags from isatty, the program folder from /proc/self/exe,
 * falling back to argv[0] made absolute and then to the current directory. Arguments are taken as
 * given.
 */
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "cli/cli_io.h"

namespace orlo::cli {

CliIo StandardIo(const char* argv0) {
  CliIo io;
  io.outIsTerminal = isatty(STDOUT_FILENO) == 1;
  io.inIsTerminal = isatty(STDIN_FILENO) == 1;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec && argv0) program = fs::absolute(argv0, ec);
  io.programFolder = ec ? fs::current_path(ec).string() : program.parent_path().string();
  return io;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace orlo::cli
