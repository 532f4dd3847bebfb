// The serial driver's shared rules (see serial_rules.h).
#include "link/serial_rules.h"

#include <algorithm>
#include <cerrno>

#include "link/result_codes.h"

namespace orlo {
namespace {

// errno values that say the device behind an open descriptor has gone
// (cable pulled, USB adapter unplugged, the far side of a pty closed).
bool IsDeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }

}  // namespace

const std::vector<int32_t>& SupportedBaudRates() {
  static const std::vector<int32_t> rates = {300,   600,   1200,  2400,   4800,   9600,  19200,
                                             38400, 57600, 115200, 230400, 460800, 921600};
  return rates;
}

bool IsSupportedBaudRate(int32_t baud) {
  const std::vector<int32_t>& rates = SupportedBaudRates();
  return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

int32_t PortCodeFromErrno(int err, PortUse use) {
  if (use == PortUse::kOpen && IsDeviceGone(err)) return kErrPortClosed;
  if (use == PortUse::kProbing && IsDeviceGone(err)) return kErrPortNotFound;
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kErrPortNotFound;
    case EBUSY:
    case EWOULDBLOCK:
      return kErrPortBusy;
    case EACCES:
    case EPERM:
      return kErrPortNoPermission;
    default:
      return err > 0 ? kErrSystemBase - err : kErrSystemBase;
  }
}

}  // namespace orlo
