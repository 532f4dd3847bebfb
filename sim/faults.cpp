/*
 * Parses fault texts of the form NAME or NAME=ARG into a FaultSet, one text per ApplyFault call,
 * and keeps the list of names for the usage text. Each name either sets a flag or replaces a
 * single value; late, refuse and mute instead append to a list, so repeated texts add up.
 * Line-drop, power-loss and host-kill arguments go through ParseTrigger, which builds a fresh
 * armed FaultTrigger with its counters at zero.
 */
#include "sim/faults.h"

#include <cmath>
#include <cstdlib>

namespace orlo::sim {
namespace {

// The empty check is needed because strtoull on an empty string stops at once and would report 0
// with no leftover text. A leading '-' is refused because strtoull would wrap it to a very large
// value. With base 16, strtoull also takes a 0x prefix, so "0x4400" and "4400" give the same
// address.
bool ParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (*end != '\0' || text[0] == '-' || v > max) return false;
  *out = v;
  return true;
}

// A chance from 0 to 1 ("1e-4", "0.001").
bool ParseRate(const std::string& text, double* out) {
  // The isfinite test refuses the nan and inf that strtod accepts; both ends of the range are
  // accepted, so "0" and "1" are valid rates.
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || v < 0 || v > 1) return false;
  *out = v;
  return true;
}

const char* const kStages[] = {"boot", "handshake", "version", "erase-info", "erase-flash", "upload", "vectors"};

// The argument is tried as a plain command count first, then as line:N, then as a stage name; "0"
// is a valid count while line:0 is refused. Example: "line:3" gives atLine 3, leaves afterCommands
// at -1 and the stage empty. *trigger is written only on success, so a bad argument leaves the old
// trigger as it was.
bool ParseTrigger(const std::string& arg, FaultTrigger* trigger) {
  FaultTrigger t;
  t.armed = true;
  uint64_t n = 0;
  if (ParseUnsigned(arg, 10, 1000000, &n)) {
    t.afterCommands = static_cast<int32_t>(n);
  } else if (arg.rfind("line:", 0) == 0) {
    if (!ParseUnsigned(arg.substr(5), 10, 1000000, &n) || n == 0) return false;
    t.atLine = static_cast<int32_t>(n);
  } else {
    bool known = false;
    for (const char* s : kStages) known = known || arg == s;
    if (!known) return false;
    t.stage = arg;
  }
  *trigger = t;
  return true;
}

}  // namespace

const std::vector<std::string>& FaultNames() {
  static const std::vector<std::string> names = {
      "silent", "echo", "no-loader", "loader-active", "post-corrupt", "dataflash-fail",
      "login-refuse", "battery=PCT", "wrong-type=CODE", "garble=N", "noise=RATE", "byte-loss=RATE", "noise-seed=N", "slow=MS", "late=TEXT:MS", "refuse=TEXT", "mute=TEXT", "cut-answers",
      "drop-line=N|line:N|STAGE", "power-loss=N|line:N|STAGE", "host-kill=N|line:N|STAGE", "block-fail[=N]", "erase-fail[=ADDR]",
      "corrupt-flash[=ADDR]"};
  return names;
}

// Every failing path returns before anything is written to *faults, so a rejected text changes
// nothing; error may be null.
bool ApplyFault(const std::string& faultText, FaultSet* faults, std::string* error) {
  const size_t eq = faultText.find('=');
  const std::string name = faultText.substr(0, eq);
  const bool hasArg = eq != std::string::npos;
  const std::string arg = hasArg ? faultText.substr(eq + 1) : std::string();
  auto fail = [&](const std::string& why) {
    if (error) *error = "fault \"" + faultText + "\": " + why;
    return false;
  };
  auto flag = [&](bool* target) {
    if (hasArg) return fail("takes no argument");
    *target = true;
    return true;
  };
  uint64_t n = 0;

  if (name == "silent") return flag(&faults->silent);
  if (name == "echo") return flag(&faults->echo);
  if (name == "no-loader") return flag(&faults->noLoader);
  if (name == "loader-active") return flag(&faults->loaderActive);
  if (name == "post-corrupt") return flag(&faults->postCorrupt);
  if (name == "dataflash-fail") return flag(&faults->dataflashFail);
  if (name == "login-refuse") return flag(&faults->loginRefuse);
  if (name == "cut-answers") return flag(&faults->cutAnswers);
  if (name == "battery") {
    if (!ParseUnsigned(arg, 10, 100, &n)) return fail("needs a percent from 0 to 100");
    faults->battery = static_cast<int32_t>(n);
    return true;
  }
  if (name == "wrong-type") {
    if (arg.empty() || arg.size() > 8 || arg.find_first_of(" \t\r\n") != std::string::npos) {
      return fail("needs a reply code");
    }
    faults->wrongType = arg;
    return true;
  }
  if (name == "garble") {
    if (!ParseUnsigned(arg, 10, 1000000, &n) || n == 0) return fail("needs N > 0 (one byte in N)");
    faults->garbleEvery = static_cast<uint32_t>(n);
    return true;
  }
  if (name == "noise" || name == "byte-loss") {
    if (!ParseRate(arg, name == "noise" ? &faults->noiseRate : &faults->byteLossRate)) {
      return fail("needs a chance per byte from 0 to 1 (1e-4)");
    }
    return true;
  }
  if (name == "noise-seed") {
    if (!ParseUnsigned(arg, 10, UINT64_MAX, &n)) return fail("needs a number");
    faults->noiseSeed = n;
    return true;
  }
  if (name == "slow") {
    if (!ParseUnsigned(arg, 10, 60000, &n)) return fail("needs milliseconds up to 60000");
    faults->slowMs = static_cast<uint32_t>(n);
    return true;
  }
  if (name == "late") {
    // The last colon splits the prefix from the delay, so a prefix may itself hold colons: "set -t
    // 12:00:500" gives the prefix "set -t 12:00" and 500 ms.
    const size_t colon = arg.rfind(':');
    if (colon == std::string::npos || colon == 0 || !ParseUnsigned(arg.substr(colon + 1), 10, 60000, &n)) {
      return fail("needs the start of a command line, a colon and milliseconds up to 60000");
    }
    faults->late.emplace_back(arg.substr(0, colon), static_cast<uint32_t>(n));
    return true;
  }
  if (name == "refuse" || name == "mute") {
    if (arg.empty()) return fail("needs the start of a command line");
    (name == "refuse" ? faults->refused : faults->muted).push_back(arg);
    return true;
  }
  if (name == "drop-line" || name == "power-loss" || name == "host-kill") {
    FaultTrigger* t = name == "drop-line" ? &faults->dropLine : name == "power-loss" ? &faults->powerLoss
                                                                                     : &faults->hostKill;
    if (!ParseTrigger(arg, t)) {
      return fail("needs a command count, line:N or a stage (boot, handshake, version, erase-info, erase-flash, upload, "
                  "vectors)");
    }
    return true;
  }
  if (name == "block-fail") {
    // Without an argument the first W block since connect fails; an argument of 0 is refused
    // because 0 means off.
    n = 1;
    if (hasArg && (!ParseUnsigned(arg, 10, 1000000, &n) || n == 0)) return fail("needs N > 0");
    faults->blockFail = static_cast<int32_t>(n);
    return true;
  }
  if (name == "erase-fail") {
    // Bare erase-fail and corrupt-flash set their all-segments or code-region flag; with an
    // argument they take a hexadecimal address of at most 0xFFFFF instead.
    if (!hasArg) {
      faults->eraseFailAll = true;
      return true;
    }
    if (!ParseUnsigned(arg, 16, 0xFFFFF, &n)) return fail("needs a hexadecimal address");
    faults->eraseFailAt = static_cast<uint32_t>(n);
    return true;
  }
  if (name == "corrupt-flash") {
    if (!hasArg) {
      faults->corruptCode = true;
      return true;
    }
    if (!ParseUnsigned(arg, 16, 0xFFFFF, &n)) return fail("needs a hexadecimal address");
    faults->corruptAt = static_cast<uint32_t>(n);
    return true;
  }
  return fail("unknown fault");
}

}  // namespace orlo::sim
