// "--port auto" and "--port auto-all": which ports have an instrument on
// them. Every port the list shows is asked only what an update asks first:
// the identification query at 9600 baud and, when nothing answers, whether
// a flash loader is waiting. Busy ports and ports without access are not
// opened; a port that answered neither is not written to again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/updater_state.h"

namespace orlo::cli {

// The --port values that search instead of naming a port.
inline const std::string kAutoPort = "auto";     // the one port with an instrument
inline const std::string kAllPorts = "auto-all";  // every port with an instrument

struct FoundInstrument {
  std::string port;         // the port's name (what --port takes)
  std::string description;  // as the port list shows it
  bool inLoader = false;    // waiting in its loader (an update did not finish)
  std::string reply;        // its identification reply, empty in the loader
};

struct PortSearch {
  std::vector<FoundInstrument> found;
  std::vector<std::string> skipped;  // busy or no-access ports, as the list shows them
  std::vector<std::string> silent;   // ports where nothing answered
};

// Asks every port of the state's (refreshed) port list.
PortSearch SearchInstrumentPorts(UpdaterState* state);

// The text for a search that did not find exactly one instrument: what was
// found, skipped and silent.
std::string SearchReport(const PortSearch& search);

}  // namespace orlo::cli
