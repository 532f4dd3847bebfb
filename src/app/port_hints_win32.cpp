/*
 * Builds the Windows text for a port that could not be opened: the port may be held by another
 * program, or its driver may need reinstalling.
 */
#include "app/port_hints.h"

namespace orlo {

std::string PortAccessHint(const std::string& portName) {
  return "Windows refused to open \"" + portName +
         "\". Another program may hold it, or the adapter's driver may need to be installed again.\n"
         "Close programs that use serial ports, unplug the adapter and plug it in again.";
}

}  // namespace orlo
