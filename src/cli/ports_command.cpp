/*
 * Prints the serial ports the system enumerates, one description per line, and after the list a
 * permission hint when a port shows "(no access)".
 */
#include "cli/ports_command.h"

#include <string>

#include "app/port_hints.h"
#include "cli/commands.h"
#include "app/exit_status.h"
#include "link/comm_ports.h"

namespace orlo::cli {

int RunPortsCommand(bool forceProbe, std::FILE* out) {
  CommPortEntry entries[kCommPortCapacity];
  int32_t count = kCommPortCapacity;
  int32_t result = CommPortEnum(nullptr, entries, &count, forceProbe);
  // An enumeration result below 1 and an empty list both print "No Comm Ports Found" and still end
  // successfully.
  if (result < 1 || count == 0) {
    std::fprintf(out, "No Comm Ports Found\n");
    return kExitOk;
  }
  for (int32_t i = 0; i < count; ++i) std::fprintf(out, "%s\n", entries[i].description.c_str());
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i].description.find("(no access)") != std::string::npos) {
      std::fprintf(out, "\n%s\n", PortAccessHint(entries[i].name).c_str());
      // Only the first inaccessible port's hint is printed.
      break;
    }
  }
  return kExitOk;
}

int PortsCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  // Accepts --all only, which turns on forceProbe, and no operands.
  const OptionSpec accepted{{"--all"}, {}, 0, 0, "operand", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  return RunPortsCommand(parsed.Has("--all"), context.io.out);
}

}  // namespace orlo::cli
