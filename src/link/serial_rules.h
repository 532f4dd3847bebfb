// The serial driver's rules shared by its backends, free of any system call
// so they are tested on every platform: the baud rates a port is opened at,
// and how the POSIX backend turns errno into the driver's codes (the Windows
// backend's counterpart is PortCodeFromWindowsError in com_port_rules.h).
#pragma once

#include <cstdint>
#include <vector>

namespace orlo {

// What the driver was doing when the system refused: the same number means
// different things there. A port that vanishes under an open handle is
// "closed" (-21), not "not found"; the port test takes a port that exists but
// cannot be had now as busy.
enum class PortUse {
  kOpening,  // opening and configuring the port
  kProbing,  // the port list's test of whether the port can be opened now
  kOpen,     // a call on a port already open (the rate change)
};

// The rates every backend opens and switches to; any other is refused with
// kErrOutOfRange before the port is touched.
const std::vector<int32_t>& SupportedBaudRates();
bool IsSupportedBaudRate(int32_t baud);

// The POSIX backend's one mapping of errno: no such port -> kErrPortNotFound,
// held -> kErrPortBusy, not allowed -> kErrPortNoPermission, gone while open
// -> kErrPortClosed (while probing: kErrPortNotFound), anything else
// kErrSystemBase - errno.
int32_t PortCodeFromErrno(int err, PortUse use);

}  // namespace orlo
