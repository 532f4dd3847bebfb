// Where orlobsl-cli reads and writes: the three standard streams and whether
// they are terminals. Tests give memory streams and choose the terminal flags.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orlo::cli {

struct CliIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* in = stdin;
  bool outIsTerminal = false;  // progress is redrawn on one line
  bool inIsTerminal = false;   // questions may be asked
  std::string programFolder;   // fallback log folder
};

// The process's own streams, with the terminal flags from isatty and the
// folder of the program file taken from argv[0].
CliIo StandardIo(const char* argv0);

// The command's arguments after the program name, as UTF-8 text. Windows
// hands main() its arguments in the ANSI code page, which cannot hold every
// folder name; there they are read again from the wide command line.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace orlo::cli
