// The Windows rules of the port list (see com_port_rules.h and docs/ports.md).
#include "link/com_port_rules.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "link/port_list.h"
#include "link/result_codes.h"

namespace orlo {
namespace {

// Both the name test and the probe candidate names use this prefix.
constexpr std::string_view kComPrefix = "COM";
// The leading space lets the text join the port name directly.
constexpr std::string_view kNoFriendlyName = " Communications Port";
constexpr std::string_view kAdapterName = "NOVRA USB Adapter";
constexpr std::string_view kAdapterMarks[] = {"Quorvel USB", "Quorvel UCA"};
constexpr std::string_view kAdapterProduct = "PID_8414\\";
constexpr std::string_view kAdapterSerialMark = "QUORVEL_UCA";
// ComNumberFromPortName clamps COM numbers to this value.
constexpr int32_t kLargestComNumber = 9999;
// This is the number of probe candidates, COM1 through COM16.
constexpr int32_t kProbedComPorts = 16;
// The friendly name property is written back from a buffer of this size.
constexpr size_t kFriendlyNameBytes = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t ComNumberFromPortName(std::string_view portName) {
  // A name of exactly "COM" fails because it must be longer than the prefix. Names such as "COMX"
  // fail the digit test below.
  if (portName.size() <= kComPrefix.size() || portName.substr(0, kComPrefix.size()) != kComPrefix) return -1;
  if (!IsDigit(portName[kComPrefix.size()])) return -1;
  int32_t number = 0;
  for (size_t i = kComPrefix.size(); i < portName.size() && IsDigit(portName[i]); ++i) {
    // The clamp is applied after each digit, so the value never overflows. For "COM123456" the
    // steps are 1, 12, 123, 1234, then 12345 becomes 9999 and stays 9999. Parsing stops at the
    // first non-digit, so "COM7x" gives 7.
    number = std::min(number * 10 + (portName[i] - '0'), kLargestComNumber);
  }
  return number;
}

std::string ComPortDescription(std::string_view name, std::string_view friendlyName) {
  const std::string cut = CutAtComSuffix(friendlyName);
  // If the friendly name is empty or cuts to nothing, "COM3" becomes "COM3 Communications Port".
  if (cut.empty()) return std::string(name) + std::string(kNoFriendlyName);
  return std::string(name) + " " + cut;
}

AdapterRename MakersAdapterRename(std::string_view name, std::string_view cutFriendlyName,
                                  std::string_view instanceId) {
  AdapterRename rename;
  // Either mark may appear anywhere in the cut friendly name.
  const bool named = cutFriendlyName.find(kAdapterMarks[0]) != std::string_view::npos ||
                     cutFriendlyName.find(kAdapterMarks[1]) != std::string_view::npos;
  if (!named) return rename;
  const size_t product = instanceId.find(kAdapterProduct);
  if (product == std::string_view::npos) return rename;
  // slash is the index of the product mark's final backslash. The serial mark and the '[' are only
  // searched for after it.
  const size_t slash = product + kAdapterProduct.size() - 1;
  if (instanceId.find(kAdapterSerialMark, slash + 1) == std::string_view::npos) return rename;

  rename.applies = true;
  // The tail runs from the '[' to the end of the identifier, for example "[0042]".
  const size_t bracket = instanceId.find('[', slash + 1);
  const std::string adapter(kAdapterName);
  if (bracket != std::string_view::npos) {
    const std::string tail(instanceId.substr(bracket));
    rename.description = std::string(name) + " " + adapter + " " + tail;
    rename.friendlyName = adapter + " " + tail + " (" + std::string(name) + ")";
  } else {
    rename.description = std::string(name) + " " + adapter;
    rename.friendlyName = adapter + " (" + std::string(name) + ")";
  }
  // The system keeps what fits its buffer, terminator included.
  if (rename.friendlyName.size() >= kFriendlyNameBytes) rename.friendlyName.resize(kFriendlyNameBytes - 1);
  return rename;
}

std::vector<std::string> ComProbeCandidates() {
  std::vector<std::string> names;
  // The candidates are built in ascending order: "COM1", "COM2", up to "COM16".
  for (int32_t i = 1; i <= kProbedComPorts; ++i) names.push_back(std::string(kComPrefix) + std::to_string(i));
  return names;
}

int32_t PortCodeFromWindowsError(uint32_t error, PortUse use) {
  // This is checked first: on an open port, 5, 55 and 1167 mean the device went away. In other
  // uses the switch below reads them as busy or not found.
  if (use == PortUse::kOpen) {
    switch (error) {
      case kWinErrorAccessDenied:
      case kWinErrorInvalidHandle:
      case kWinErrorBadCommand:
      case kWinErrorGenFailure:
      case kWinErrorDevNotExist:
      case kWinErrorSemTimeout:
      case kWinErrorOperationAborted:
      case kWinErrorDeviceNotConnected:
      case kWinErrorDeviceRemoved: return kErrPortClosed;
      default: break;
    }
  }
  if (use == PortUse::kProbing && (error == kWinErrorGenFailure || error == kWinErrorSemTimeout)) return kErrPortBusy;
  // Only before the port is open: a handle taking no comm calls is no port.
  if (use != PortUse::kOpen && error == kWinErrorInvalidFunction) return kErrPortNotFound;
  switch (error) {
    case kWinErrorFileNotFound:
    case kWinErrorPathNotFound:
    case kWinErrorDevNotExist:
    case kWinErrorInvalidName:
    case kWinErrorDeviceNotConnected: return kErrPortNotFound;
    case kWinErrorAccessDenied:
    case kWinErrorSharingViolation: return kErrPortBusy;
    default: break;
  }
  // A number too large for the range (no port call returns one) is held at
  // the range's end, INT32_MIN.
  constexpr auto kLargest = static_cast<uint32_t>(int64_t{kErrWindowsBase} - INT32_MIN);
  // Error 0 gives kErrWindowsBase itself. Clamping keeps the subtraction from going past
  // INT32_MIN.
  return kErrWindowsBase - static_cast<int32_t>(std::min(error, kLargest));
}

}  // namespace orlo
