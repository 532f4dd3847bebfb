#include "cli/cli_main.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/ports_command.h"

namespace orlo::cli {
namespace {

constexpr int kExitUsage = 64;

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: orlobsl-cli COMMAND [OPTIONS]\n"
               "\n"
               "commands:\n"
               "  ports [--all]   list the serial ports an instrument may be connected to;\n"
               "                  --all also probes the standard device nodes\n"
               "  help            show this text\n");
}

}  // namespace

int Main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "ports") {
    bool all = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--all") == 0) {
        all = true;
      } else {
        std::fprintf(stderr, "orlobsl-cli ports: unknown option %s\n", argv[i]);
        return kExitUsage;
      }
    }
    return RunPortsCommand(all, stdout);
  }
  std::fprintf(stderr, "orlobsl-cli: unknown command %s\n", command.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace orlo::cli
