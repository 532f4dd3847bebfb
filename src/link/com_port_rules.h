// The Windows rules of the port list and the driver's Windows error numbers,
// free of any system call so they are tested on every platform. The Windows
// backends (ports_win32.cpp, serial_win32.cpp) gather what the system says
// and apply these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
constexpr uint32_t kWinErrorFileNotFound = 2;
constexpr uint32_t kWinErrorPathNotFound = 3;
constexpr uint32_t kWinErrorAccessDenied = 5;
constexpr uint32_t kWinErrorGenFailure = 31;
constexpr uint32_t kWinErrorSharingViolation = 32;
constexpr uint32_t kWinErrorSemTimeout = 121;

// The driver's code for a failed open or configure: minus the Windows error
// number, so 2 (no such port) and 5 (held by another program) are the codes
// every layer above knows; a missing path counts as a missing port and a
// sharing violation as a held one.
int32_t PortCodeFromWindowsError(uint32_t error);

// The port test's code for a failed open: the four errors that mean the port
// exists but cannot be had now (5, 31, 32, 121) are "busy"; 2 and 3 "not
// found"; anything else stays minus the error.
int32_t ProbeCodeFromWindowsError(uint32_t error);

}  // namespace orlo
