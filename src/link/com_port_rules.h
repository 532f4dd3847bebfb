// The Windows rules of the port list and the driver's Windows error numbers,
// free of any system call so they are tested on every platform. The Windows
// backends (ports_win32.cpp, serial_win32.cpp) gather what the system says
// and apply these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_rules.h"

namespace orlo {

// The COM number of a device's "PortName" value: the value must be longer
// than three characters, begin with "COM" and have a digit as its fourth
// character; the number is the decimal value after "COM" (held at 9999).
// -1 for any other name.
int32_t ComNumberFromPortName(std::string_view portName);

// The list text of a system-listed COM port: "<name> <friendly name cut
// before "(COM">", or "<name> Communications Port" without a friendly name.
std::string ComPortDescription(std::string_view name, std::string_view friendlyName);

// The maker's USB adapter: a cut friendly name naming "Quorvel USB" or
// "Quorvel UCA", and an instance identifier holding "PID_8414\" followed
// later by "QUORVEL_UCA". It is listed as "NOVRA USB Adapter" (with the
// identifier's tail from a '[' after that backslash) and its friendly name in
// the system is rewritten to match.
struct AdapterRename {
  bool applies = false;
  std::string description;   // "COM4 NOVRA USB Adapter [0042]"
  std::string friendlyName;  // "NOVRA USB Adapter [0042] (COM4)", written back to the system
};
AdapterRename MakersAdapterRename(std::string_view name, std::string_view cutFriendlyName,
                                  std::string_view instanceId);

// The ports the forced probe tries, in order: COM1 to COM16.
std::vector<std::string> ComProbeCandidates();

// Windows error numbers the driver meets.
constexpr uint32_t kWinErrorInvalidFunction = 1;
constexpr uint32_t kWinErrorFileNotFound = 2;
constexpr uint32_t kWinErrorPathNotFound = 3;
constexpr uint32_t kWinErrorAccessDenied = 5;
constexpr uint32_t kWinErrorInvalidHandle = 6;
constexpr uint32_t kWinErrorBadCommand = 22;
constexpr uint32_t kWinErrorGenFailure = 31;
constexpr uint32_t kWinErrorSharingViolation = 32;
constexpr uint32_t kWinErrorDevNotExist = 55;
constexpr uint32_t kWinErrorInvalidParameter = 87;
constexpr uint32_t kWinErrorSemTimeout = 121;
constexpr uint32_t kWinErrorInvalidName = 123;
constexpr uint32_t kWinErrorOperationAborted = 995;
constexpr uint32_t kWinErrorDeviceNotConnected = 1167;
constexpr uint32_t kWinErrorDeviceRemoved = 1617;

// The Windows backend's one mapping of a Windows error number into the
// driver's codes, the counterpart of PortCodeFromErrno (serial_rules.h):
// - opening: no such port (2, 3, 55, 123, 1167, and 1 from the settings read:
//   the name opened something that takes no comm calls, as wine's port map
//   does for a mapped device that is missing) -> kErrPortNotFound; held by
//   another program (5, 32; Windows answers 5 for a COM port another program
//   has open) -> kErrPortBusy;
// - probing: as opening, and 31 and 121 (the port exists but its device does
//   not answer now, a Bluetooth port whose partner is off) are busy too;
// - on an open port: the device went away under the handle (an unplugged
//   adapter answers 5, 6, 22, 31, 55, 121, 995, 1167 or 1617) ->
//   kErrPortClosed;
// anything else kErrWindowsBase - error, below every project code.
int32_t PortCodeFromWindowsError(uint32_t error, PortUse use);

// The values of the port-settings record's fields that the raw settings use
// (the Windows header's NOPARITY, ONESTOPBIT, DTR_CONTROL_ENABLE and
// RTS_CONTROL_ENABLE; serial_win32.cpp checks they agree).
constexpr uint8_t kDcbNoParity = 0;
constexpr uint8_t kDcbOneStopBit = 0;
constexpr uint32_t kDcbDtrControlEnable = 1;
constexpr uint32_t kDcbRtsControlEnable = 1;

// Makes a Windows port-settings record (DCB, or any record with its field
// names) raw, as the POSIX backend makes a terminal raw: 8 data bits, no
// parity, one stop bit, binary; no flow control of any kind (CTS, DSR,
// XON/XOFF) and no DSR sensitivity; no parity checking, no error-character
// replacement, no stripping of zero bytes, no abort on error; DTR and RTS
// raised. Every mode field is set, so nothing another program left in the
// port's settings survives. Only the rate is taken from the caller.
template <typename Dcb>
void MakeLineRaw(Dcb* dcb, uint32_t baud) {
  dcb->BaudRate = baud;
  dcb->ByteSize = 8;
  dcb->Parity = kDcbNoParity;
  dcb->StopBits = kDcbOneStopBit;
  dcb->fBinary = 1;
  dcb->fParity = 0;
  dcb->fOutxCtsFlow = 0;
  dcb->fOutxDsrFlow = 0;
  dcb->fDtrControl = kDcbDtrControlEnable;
  dcb->fDsrSensitivity = 0;
  dcb->fTXContinueOnXoff = 1;
  dcb->fOutX = 0;
  dcb->fInX = 0;
  dcb->fErrorChar = 0;
  dcb->fNull = 0;
  dcb->fRtsControl = kDcbRtsControlEnable;
  dcb->fAbortOnError = 0;
}

}  // namespace orlo
