/*
 * Turns the argument list into a CommandLine for main. Options are read left to right, each value
 * option takes the next argument, and a repeated option overwrites the earlier value. The result
 * is built in a local copy and written to *out only when every argument parses, so *out stays
 * untouched on failure. UsageText lists the options and appends the fault names from FaultNames.
 */
#include "sim/options.h"

#include <cstdlib>

#include "sim/faults.h"
#include "sim/radio_module.h"

namespace orlo::sim {

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error) {
  CommandLine cl;
  // Port registration is on unless --no-register appears.
  cl.sim.registerPort = true;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the value. When the option is the last argument, this returns
    // false and i does not move.
    auto value = [&](std::string* target) {
      if (i + 1 >= args.size()) return false;
      *target = args[++i];
      return true;
    };
    std::string v;
    if (a == "-h" || a == "--help") {
      // Only a flag: parsing goes on, so an unknown option after --help still fails.
      cl.help = true;
    } else if (a == "--list-types") {
      cl.listTypes = true;
    } else if (a == "--type") {
      if (!value(&cl.sim.type)) return fail("--type needs a reply code");
    } else if (a == "--version") {
      if (!value(&cl.sim.version)) return fail("--version needs a version such as 1.07");
    } else if (a == "--link") {
      if (!value(&cl.linkPath)) return fail("--link needs a path");
    } else if (a == "--state") {
      if (!value(&cl.sim.statePath)) return fail("--state needs a file");
    } else if (a == "--control") {
      if (!value(&cl.controlPath)) return fail("--control needs a socket path");
    } else if (a == "--timing") {
      if (!value(&v) || (v != "fast" && v != "real")) return fail("--timing needs fast or real");
      cl.sim.realTiming = v == "real";
    } else if (a == "--fault") {
      if (!value(&v)) return fail("--fault needs NAME[=ARG]");
      // Each fault is tried on a throwaway FaultSet, so a bad name or argument is reported now.
      // Only the text is kept in cl.sim.faults.
      FaultSet probe;
      std::string why;
      if (!ApplyFault(v, &probe, &why)) return fail(why);
      cl.sim.faults.push_back(v);
    } else if (a == "--access-code") {
      if (!value(&cl.sim.accessCode)) return fail("--access-code needs four digits");
    } else if (a == "--loader-version") {
      if (!value(&v)) return fail("--loader-version needs a number");
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // strtol must consume the whole text, so "12x" and "" fail, as does any number outside 0 to
      // 9999.
      if (v.empty() || *end != '\0' || n < 0 || n > 9999) return fail("--loader-version needs 0 to 9999");
      cl.sim.loaderVersion = static_cast<int32_t>(n);
    } else if (a == "--radio") {
      cl.sim.radioLink = true;
    } else if (a == "--name") {
      if (!value(&cl.sim.loggerName) || cl.sim.loggerName.empty()) return fail("--name needs a logger name");
    } else if (a == "--radio-channel" || a == "--radio-subchannel") {
      if (!value(&v)) return fail(a + " needs a hexadecimal number");
      const int32_t n = ParseHex(v);
      // A negative result means unreadable text. No upper bound is checked here.
      if (n < 0) return fail(a + " needs a hexadecimal number");
      (a == "--radio-channel" ? cl.sim.radioChannel : cl.sim.radioSubChannel) = n;
    } else if (a == "--no-register") {
      cl.sim.registerPort = false;
    } else if (a == "--trace") {
      cl.sim.trace = true;
    } else {
      return fail("unknown option \"" + a + "\"");
    }
  }
  *out = cl;
  return true;
}

std::string UsageText() {
  std::string text =
      "usage: orlobsl-sim [options]\n"
      "A simulated instrument on a pseudo-terminal. Prints the port path as its\n"
      "first line and runs until SIGINT or SIGTERM.\n"
      "  --type CODE          instrument reply code (default QHI; --list-types)\n"
      "  --version V          firmware of a new instrument (default 1.07)\n"
      "  --state FILE         keep flash, settings, data and clock in FILE\n"
      "  --link PATH          make PATH a symbolic link to the port\n"
      "  --control PATH       control socket (see sim/README.md)\n"
      "  --timing fast|real   answer at once (default) or at hardware speed\n"
      "  --fault NAME[=ARG]   inject a fault (repeatable)\n"
      "  --access-code NNNN   login code of instruments that need one (default 7294)\n"
      "  --loader-version N   number the loader reports (default 12)\n"
      "  --radio              the port is the host's radio modem; the logger is remote\n"
      "  --name NAME          replace the logger's name\n"
      "  --radio-channel H    replace the logger's radio channel (hex, 0..6)\n"
      "  --radio-subchannel H replace the logger's radio sub-channel (hex, 0..FFFF)\n"
      "  --no-register        do not announce the port for port discovery\n"
      "  --trace              write every byte on the line to stderr\n"
      "faults:";
  // The fault list comes from FaultNames, so this text needs no editing when faults are added.
  for (const std::string& name : FaultNames()) text += " " + name;
  return text + "\n";
}

}  // namespace orlo::sim
