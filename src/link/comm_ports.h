// Discovery of the serial ports an instrument may be attached to: the list
// the operator picks a port from. Lists the system's serial devices (and the
// simulated instruments that announced themselves), numbers and sorts them,
// gives the maker's adapter and the supported radio modem recognisable names,
// marks ports that cannot be opened now, and on request probes the standard
// device nodes that the system list missed. docs/ports.md describes the names,
// numbers and marks.
#pragma once

#include <cstdint>
#include <string>

#include "link/serial_port.h"

namespace orlo {

// One listed port.
struct CommPortEntry {
  std::string name;         // what OSOpen is given: a device path such as /dev/ttyUSB0
  std::string description;  // the text shown in the list
  int32_t number = 0;       // stable sort key (docs/ports.md); also the probe's duplicate test
  bool busy = false;        // the port cannot be opened now (held by another program, no access)
};

// Capacity of the application's port table.
constexpr int32_t kCommPortCapacity = 16;

// Fills entries[0 .. *count) with the ports found. port is used only for its
// log and may be null. *count is the capacity on entry and the number of
// entries filled on return; every entry of the capacity is reset first.
// forceProbe also probes /dev/ttyS0-15, /dev/ttyUSB0-15 and /dev/ttyACM0-15
// for ports the system list missed (the probe also runs when the system list
// cannot be read at all).
//
// Returns the number of ports the system listed (simulated instruments
// included) when that is above 0; otherwise 1 when the probe found ports,
// 0 when nothing was found. -10 (kErrMissingArgument) when entries or count
// is null; -11 (kErrOutOfRange) when the capacity is 0 or negative; -60
// (kErrOutOfMemory) when no memory could be had for the list.
int32_t CommPortEnum(SerialPort* port, CommPortEntry* entries, int32_t* count, bool forceProbe);

}  // namespace orlo
