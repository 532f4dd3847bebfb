// Platform seam of the port discovery: how the system's list of serial
// devices is read. ports_linux.cpp implements it on libudev, ports_win32.cpp
// on the Windows device-setup interface.
#pragma once

#include <string>
#include <vector>

#include "link/port_list.h"

namespace orlo::ports_backend {

// Appends a view of every tty device the system knows, in its enumeration
// order; the rules in port_list.cpp decide which are serial ports. false when
// the system list cannot be read at all.
bool ListSystemPorts(std::vector<TtyDeviceView>* views);

// The ports the forced probe tries on this platform, in order.
std::vector<std::string> ProbeCandidates();

}  // namespace orlo::ports_backend
