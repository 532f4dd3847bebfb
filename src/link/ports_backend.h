// Platform seam of the port discovery: how the system's list of serial
// devices is read. ports_linux.cpp implements it on libudev.
#pragma once

#include <vector>

#include "link/port_list.h"

namespace orlo::ports_backend {

// Appends a view of every tty device the system knows, in its enumeration
// order; the rules in port_list.cpp decide which are serial ports. false when
// the system list cannot be read at all.
bool ListSystemPorts(std::vector<TtyDeviceView>* views);

}  // namespace orlo::ports_backend
