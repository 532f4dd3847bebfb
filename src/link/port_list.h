// The rules of the port list, free of any system call: which tty devices are
// serial ports, their numbers and descriptions, the order, the busy marks and
// the probe of standard device nodes. The platform backend (ports_linux.cpp)
// only gathers a view of each device; CommPortEnum feeds the views in here
// together with the real port test (OSProbePort).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/comm_ports.h"
#include "link/sim_ports.h"

namespace orlo {

// What the system's device list tells about one tty device.
struct TtyDeviceView {
  std::string devnode;           // device node, /dev/ttyUSB0
  std::string sysname;           // kernel name, ttyUSB0
  bool hasParent = false;        // backed by a device; false for virtual consoles and ptys
  std::string parentSubsystem;   // usb-serial, usb, pnp, platform, serial-base, ...
  std::string parentDriver;      // ftdi_sio, cdc_acm, serial8250, port, ...
  bool underSerial8250 = false;  // hangs below the legacy "serial8250" platform device
  int32_t uartType = -1;         // the tty's "type" attribute: 0 means no UART behind it; -1 absent
  bool isUsb = false;            // a USB device is among its ancestors
  std::string usbManufacturer;   // strings and ids of that USB device
  std::string usbProduct;
  std::string usbSerial;
  std::string usbInterface;      // the string of the USB interface the port belongs to
  uint16_t usbVendorId = 0;
  uint16_t usbProductId = 0;
  std::string systemDescription;  // the list text the system's own port list gave (Windows); empty on Linux
};

// The standard device nodes the forced probe tries on Linux, in number
// order: ttyS, ttyUSB and ttyACM, indexes 0..15 each.
std::vector<std::string> NodeProbeCandidates();

// Everything one listing found, before the rules are applied.
struct PortSources {
  std::vector<TtyDeviceView> ttys;   // in enumeration order
  std::vector<SimPortInfo> sims;     // registered simulated instruments
  bool systemListRead = true;        // false: the system list could not be read at all
  std::vector<std::string> probeCandidates = NodeProbeCandidates();  // what the forced probe tries, in order
};

// Tests whether a port can be opened now: OSProbePort's codes (1 free,
// kErrPortBusy, kErrPortNotFound, kErrPortNoPermission, other negative).
using PortProbe = std::function<int32_t(const std::string& path)>;

// Port numbers (docs/ports.md): ttyS<n> 1+n, ttyUSB<n> 100+n, ttyACM<n>
// 200+n, any other node 300 + its trailing index (at most 999), simulated
// instruments 1000 + their pts index. On Windows, COM<n> is n.
constexpr int32_t kSerialNumberBase = 1;
constexpr int32_t kUsbNumberBase = 100;
constexpr int32_t kAcmNumberBase = 200;
constexpr int32_t kOtherNumberBase = 300;
constexpr int32_t kOtherNumberLast = 999;
constexpr int32_t kSimNumberBase = 1000;
constexpr int32_t kSimNumberLast = 1999;
// Indexes 0..15 of each standard family are probed.
constexpr int32_t kProbedPerFamily = 16;

// The marks appended to the description of a port that cannot be opened.
inline constexpr std::string_view kBusyMark = " (busy)";
inline constexpr std::string_view kNoAccessMark = " (no access)";

// A tty that is a serial port: has a device node and a parent device, and is
// not a serial core port without a UART behind it.
bool IsSerialPortDevice(const TtyDeviceView& view);

int32_t PortNumberForNode(std::string_view devnode);
int32_t SimPortNumber(std::string_view ptyPath);

// Ends a friendly name before a "(COM" suffix, without the blanks before it;
// a name that begins with "(COM" stays whole.
std::string CutAtComSuffix(std::string_view friendlyName);

// The device's friendly name from its USB strings: the product, led by the
// manufacturer unless the product already names it; the interface string
// when there is no product. Empty when the device has none of them.
std::string UsbFriendlyName(const TtyDeviceView& view);

// The list text of a system-listed port: "<name> <friendly name>", or
// "<name> Communications Port" without a friendly name, with the maker's
// adapter and the radio modem renamed. A description the system's list gave
// is taken as it is, apart from the radio modem's name.
std::string ListedDescription(const TtyDeviceView& view);

CommPortEntry ListedPortEntry(const TtyDeviceView& view);
CommPortEntry SimPortEntry(const SimPortInfo& sim);

// Ascending by number. Of equal numbers the one listed later comes first.
void SortByNumber(std::vector<CommPortEntry>* entries);

// Applies the result of a port test to an entry: nothing when free, " (no
// access)" for a permission failure, " (busy)" for any other failure; the
// last two set busy.
void MarkPortState(CommPortEntry* entry, int32_t probeResult);

// Appends the candidates that exist (probe says free, busy or no access) and
// are not listed yet, in their order, until the list holds capacity entries.
// Returns the number appended.
size_t AppendProbedPorts(std::vector<CommPortEntry>* entries, size_t capacity,
                         const std::vector<std::string>& candidates, const PortProbe& probe);

// -10 when entries or count is null, -11 when *count < 1, else 1.
int32_t CheckPortTable(const CommPortEntry* entries, const int32_t* count);

// The whole listing after the sources were gathered: resets the caller's
// table, keeps the serial ports, names, sorts and cuts them to the capacity,
// drops the ones whose node is gone and marks the others, probes (when
// forced, or when the system list could not be read, and there is room) and
// fills the table. Results as CommPortEnum.
int32_t BuildPortList(const PortSources& sources, bool forceProbe, const PortProbe& probe,
                      CommPortEntry* entries, int32_t* count);

}  // namespace orlo
