// The Windows port-list rules, error numbers and port settings, as pure
// functions: they run here on every platform, so the Windows backends stay
// covered without wine.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/com_port_rules.h"
#include "link/port_list.h"
#include "link/result_codes.h"
#include "link/serial_rules.h"

namespace orlo {
namespace {

TEST(ComPortRules, PortNamesAndNumbers) {
  struct Case {
    const char* portName;
    int32_t number;
  } cases[] = {
      {"COM1", 1},  {"COM4", 4},   {"COM12", 12}, {"COM256", 256}, {"COM7x", 7}, {"COM99999999", 9999},
      {"COM", -1},  {"COMx1", -1}, {"com3", -1},  {"LPT1", -1},    {"", -1},     {"CNCA0", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ComNumberFromPortName(c.portName), c.number) << c.portName;
  EXPECT_EQ(PortNumberForNode("COM12"), 12);
}

TEST(ComPortRules, DescriptionsCutTheFriendlyName) {
  struct Case {
    const char* name;
    const char* friendly;
    const char* description;
  } cases[] = {
      {"COM5", "USB Serial Port (COM5)", "COM5 USB Serial Port"},
      {"COM1", "Communications Port (COM1)", "COM1 Communications Port"},
      {"COM3", "", "COM3 Communications Port"},
      {"COM3", "(COM3) Bluetooth link", "COM3 (COM3) Bluetooth link"},
      {"COM9", "Prolific USB-to-Serial Comm Port", "COM9 Prolific USB-to-Serial Comm Port"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComPortDescription(c.name, c.friendly), c.description) << c.friendly;
}

TEST(ComPortRules, MakersAdapterIsRenamedOnlyWhenItsIdentifierSaysSo) {
  struct Case {
    const char* friendly;
    const char* instanceId;
    bool applies;
    const char* description;
    const char* friendlyName;
  } cases[] = {
      {"Quorvel USB Adapter", "FTDIBUS\\VID_0403+PID_8414\\QUORVEL_UCA[0042]\\0000", true,
       "COM4 NOVRA USB Adapter [0042]\\0000", "NOVRA USB Adapter [0042]\\0000 (COM4)"},
      {"Quorvel UCA", "FTDIBUS\\VID_0403+PID_8414\\QUORVEL_UCA01\\0000", true, "COM4 NOVRA USB Adapter",
       "NOVRA USB Adapter (COM4)"},
      // The product's backslash, but no serial mark after it: left alone.
      {"Quorvel USB Adapter", "FTDIBUS\\VID_0403+PID_8414\\A12[0042]\\0000", false, "", ""},
      {"Quorvel USB Adapter", "QUORVEL_UCA\\VID_0403+PID_8414\\A12", false, "", ""},
      {"Quorvel USB Adapter", "FTDIBUS\\VID_0403+PID_6001\\QUORVEL_UCA[1]", false, "", ""},
      {"USB Serial Port", "FTDIBUS\\VID_0403+PID_8414\\QUORVEL_UCA[1]", false, "", ""},
  };
  for (const Case& c : cases) {
    const AdapterRename r = MakersAdapterRename("COM4", c.friendly, c.instanceId);
    EXPECT_EQ(r.applies, c.applies) << c.instanceId;
    EXPECT_EQ(r.description, c.description) << c.instanceId;
    EXPECT_EQ(r.friendlyName, c.friendlyName) << c.instanceId;
  }
  // What is written back fits the system's 64-byte buffer.
  const std::string longId = "FTDIBUS\\VID_0403+PID_8414\\QUORVEL_UCA[" + std::string(80, '7') + "]";
  EXPECT_EQ(MakersAdapterRename("COM4", "Quorvel UCA", longId).friendlyName.size(), 63u);
}

TEST(ComPortRules, WindowsErrorNumbers) {
  struct Case {
    uint32_t error;
    int32_t opening;
    int32_t probing;
    int32_t onOpenPort;
  } cases[] = {
      // The name opened something that takes no comm calls (wine's map of a
      // missing device): no port there.
      {kWinErrorInvalidFunction, kErrPortNotFound, kErrPortNotFound, kErrWindowsBase - 1},
      {kWinErrorFileNotFound, kErrPortNotFound, kErrPortNotFound, kErrPortNotFound},
      {kWinErrorPathNotFound, kErrPortNotFound, kErrPortNotFound, kErrPortNotFound},
      {kWinErrorInvalidName, kErrPortNotFound, kErrPortNotFound, kErrPortNotFound},
      {kWinErrorAccessDenied, kErrPortBusy, kErrPortBusy, kErrPortClosed},
      {kWinErrorSharingViolation, kErrPortBusy, kErrPortBusy, kErrPortBusy},
      // A Bluetooth port whose partner is off: exists, cannot be had now;
      // never one of the project's codes (-31 "empty answer", -121 "wrong
      // device").
      {kWinErrorGenFailure, kErrWindowsBase - 31, kErrPortBusy, kErrPortClosed},
      {kWinErrorSemTimeout, kErrWindowsBase - 121, kErrPortBusy, kErrPortClosed},
      // An adapter unplugged under an open handle.
      {kWinErrorBadCommand, kErrWindowsBase - 22, kErrWindowsBase - 22, kErrPortClosed},
      {kWinErrorInvalidHandle, kErrWindowsBase - 6, kErrWindowsBase - 6, kErrPortClosed},
      {kWinErrorDeviceRemoved, kErrWindowsBase - 1617, kErrWindowsBase - 1617, kErrPortClosed},
      {kWinErrorInvalidParameter, kErrWindowsBase - 87, kErrWindowsBase - 87, kErrWindowsBase - 87},
      {0xffffffffu, INT32_MIN, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortCodeFromWindowsError(c.error, PortUse::kOpening), c.opening) << c.error;
    EXPECT_EQ(PortCodeFromWindowsError(c.error, PortUse::kProbing), c.probing) << c.error;
    EXPECT_EQ(PortCodeFromWindowsError(c.error, PortUse::kOpen), c.onOpenPort) << c.error;
  }
}

// The same situation gets the same code from both backends, so the operator
// reads the same words on either system.
TEST(PortErrorCodes, BothBackendsGiveTheSameCodeForTheSameSituation) {
  struct Case {
    const char* situation;
    PortUse use;
    int err;
    uint32_t winError;
    int32_t code;
  } cases[] = {
      {"no such port", PortUse::kOpening, ENOENT, kWinErrorFileNotFound, kErrPortNotFound},
      {"no such device", PortUse::kOpening, ENODEV, kWinErrorDevNotExist, kErrPortNotFound},
      {"device not connected", PortUse::kOpening, ENXIO, kWinErrorDeviceNotConnected, kErrPortNotFound},
      {"held by another program", PortUse::kOpening, EBUSY, kWinErrorSharingViolation, kErrPortBusy},
      {"held by another program (lock)", PortUse::kOpening, EWOULDBLOCK, kWinErrorAccessDenied, kErrPortBusy},
      {"held, seen by the port test", PortUse::kProbing, EBUSY, kWinErrorAccessDenied, kErrPortBusy},
      {"gone under the open port", PortUse::kOpen, EIO, kWinErrorGenFailure, kErrPortClosed},
      {"unplugged under the open port", PortUse::kOpen, ENXIO, kWinErrorDeviceRemoved, kErrPortClosed},
      {"handle no longer valid", PortUse::kOpen, EBADF, kWinErrorInvalidHandle, kErrPortClosed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortCodeFromErrno(c.err, c.use), c.code) << c.situation;
    EXPECT_EQ(PortCodeFromWindowsError(c.winError, c.use), c.code) << c.situation;
  }
}

// Every number neither system names gets a code in its backend's own range:
// at or below kErrSystemBase ("no connection"), the two ranges apart, and
// never one of the project's own codes.
TEST(PortErrorCodes, OtherSystemNumbersStayInTheirOwnRanges) {
  const int32_t named[] = {kErrPortNotFound, kErrPortBusy, kErrPortNoPermission, kErrPortClosed};
  auto isNamed = [&](int32_t code) { return std::find(std::begin(named), std::end(named), code) != std::end(named); };
  for (PortUse use : {PortUse::kOpening, PortUse::kProbing, PortUse::kOpen}) {
    for (int err = 1; err < 4096; ++err) {
      const int32_t code = PortCodeFromErrno(err, use);
      if (isNamed(code)) continue;
      EXPECT_EQ(code, kErrSystemBase - err) << err;
      EXPECT_GT(code, kErrWindowsBase) << err;
    }
    for (uint32_t error = 1; error < 20000; ++error) {
      const int32_t code = PortCodeFromWindowsError(error, use);
      if (isNamed(code)) continue;
      EXPECT_EQ(code, kErrWindowsBase - static_cast<int32_t>(error)) << error;
    }
  }
}

TEST(SerialRules, UnsupportedRatesAreRefused) {
  for (int32_t baud : {9600, 57600, 115200, 300, 921600}) EXPECT_TRUE(IsSupportedBaudRate(baud)) << baud;
  for (int32_t baud : {0, -9600, 9601, 14400, 1000000, 2000000}) EXPECT_FALSE(IsSupportedBaudRate(baud)) << baud;
}

// A record with the Windows port-settings record's field names, so the very
// code the Windows backend applies to its DCB is checked here.
struct PortSettingsRecord {
  uint32_t DCBlength;
  uint32_t BaudRate;
  uint32_t fBinary : 1;
  uint32_t fParity : 1;
  uint32_t fOutxCtsFlow : 1;
  uint32_t fOutxDsrFlow : 1;
  uint32_t fDtrControl : 2;
  uint32_t fDsrSensitivity : 1;
  uint32_t fTXContinueOnXoff : 1;
  uint32_t fOutX : 1;
  uint32_t fInX : 1;
  uint32_t fErrorChar : 1;
  uint32_t fNull : 1;
  uint32_t fRtsControl : 2;
  uint32_t fAbortOnError : 1;
  uint32_t fDummy2 : 17;
  uint16_t wReserved;
  uint16_t XonLim;
  uint16_t XoffLim;
  uint8_t ByteSize;
  uint8_t Parity;
  uint8_t StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  uint16_t wReserved1;
};

// Whatever another program left in the port's settings (every mode on, or
// every one off), the port comes out raw.
TEST(ComPortRules, PortSettingsComeOutRaw) {
  PortSettingsRecord leftByAnother;
  std::memset(&leftByAnother, 0xff, sizeof leftByAnother);
  PortSettingsRecord allOff{};
  for (PortSettingsRecord dcb : {leftByAnother, allOff}) {
    MakeLineRaw(&dcb, 57600);
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, kDcbNoParity);
    EXPECT_EQ(dcb.StopBits, kDcbOneStopBit);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 0u) << "parity checking";
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u) << "CTS flow control";
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u) << "DSR flow control";
    EXPECT_EQ(dcb.fDsrSensitivity, 0u) << "DSR sensitivity";
    EXPECT_EQ(dcb.fOutX, 0u) << "XON/XOFF on output";
    EXPECT_EQ(dcb.fInX, 0u) << "XON/XOFF on input";
    EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
    EXPECT_EQ(dcb.fErrorChar, 0u) << "error-character replacement";
    EXPECT_EQ(dcb.fNull, 0u) << "zero bytes dropped";
    EXPECT_EQ(dcb.fAbortOnError, 0u) << "abort on error";
    EXPECT_EQ(dcb.fDtrControl, kDcbDtrControlEnable);
    EXPECT_EQ(dcb.fRtsControl, kDcbRtsControlEnable);
  }
}

// The whole listing over COM ports as the Windows backend reports them, with
// a port test that answers from a table (anything else: no such port).
struct ComListing {
  int32_t result = 0;
  std::vector<CommPortEntry> entries;
  std::vector<std::string> asked;
};

ComListing ListComPorts(const std::vector<std::string>& listed, const std::vector<std::pair<std::string, int32_t>>& ports,
                        bool force, int32_t capacity = kCommPortCapacity) {
  PortSources sources;
  sources.probeCandidates = ComProbeCandidates();
  for (const std::string& name : listed) {
    TtyDeviceView view;
    view.devnode = view.sysname = name;
    view.hasParent = true;
    view.uartType = 1;
    view.systemDescription = ComPortDescription(name, name == "COM4" ? "Digi PKG-U (COM4)" : "USB Serial Port");
    sources.ttys.push_back(view);
  }
  ComListing out;
  auto probe = [&](const std::string& name) {
    out.asked.push_back(name);
    for (const auto& [port, state] : ports) {
      if (port == name) return state;
    }
    return kErrPortNotFound;
  };
  std::vector<CommPortEntry> table(static_cast<size_t>(capacity));
  int32_t count = capacity;
  out.result = BuildPortList(sources, force, probe, table.data(), &count);
  table.resize(static_cast<size_t>(count));
  out.entries = table;
  return out;
}

TEST(ComPortList, SortsMarksAndProbesComPorts) {
  const ComListing l = ListComPorts({"COM7", "COM3", "COM12", "COM4"},
                                    {{"COM7", kOk}, {"COM3", kErrPortBusy}, {"COM12", kOk}, {"COM4", -87},
                                     {"COM1", kOk}, {"COM2", kErrPortBusy}, {"COM17", kOk}},
                                    true);
  EXPECT_EQ(l.result, 4);
  std::vector<std::string> descriptions;
  for (const CommPortEntry& e : l.entries) descriptions.push_back(e.description);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"COM3 USB Serial Port (busy)", "COM4 Quorvel USB Kx1 (busy)",
                                                    "COM7 USB Serial Port", "COM12 USB Serial Port",
                                                    "COM1 Communications Port", "COM2 Communications Port (busy)"}));
  EXPECT_TRUE(l.entries[1].busy);
  EXPECT_FALSE(l.entries[4].busy);
  EXPECT_TRUE(l.entries[5].busy);
  // Probed in COM order, never a listed number again, never beyond COM16.
  std::vector<std::string> probed(l.asked.begin() + 4, l.asked.end());
  EXPECT_EQ(probed.front(), "COM1");
  EXPECT_EQ(probed.back(), "COM16");
  EXPECT_EQ(probed.size(), 12u);
  for (const char* listed : {"COM3", "COM4", "COM7", "COM12", "COM17"}) {
    EXPECT_EQ(std::count(probed.begin(), probed.end(), listed), 0) << listed;
  }
}

TEST(ComPortList, FullSystemListIsNotProbed) {
  std::vector<std::string> listed;
  std::vector<std::pair<std::string, int32_t>> ports;
  for (int i = 1; i <= 16; ++i) {
    listed.push_back("COM" + std::to_string(i + 20));
    ports.emplace_back(listed.back(), kOk);
  }
  ports.emplace_back("COM1", kOk);
  const ComListing l = ListComPorts(listed, ports, true, 16);
  EXPECT_EQ(l.result, 16);
  EXPECT_EQ(l.asked.size(), 16u);  // the busy tests only
  EXPECT_EQ(l.entries.front().name, "COM21");
}

// More ports than the list shows: only the shown ones are opened for the
// busy test; a port found gone makes room for the next.
TEST(ComPortList, BusyTestStopsAtThePortsShown) {
  std::vector<std::string> listed;
  std::vector<std::pair<std::string, int32_t>> ports;
  for (int i = 1; i <= 30; ++i) {
    listed.push_back("COM" + std::to_string(i + 20));
    if (i != 3) ports.emplace_back(listed.back(), kOk);  // COM23 has gone
  }
  const ComListing l = ListComPorts(listed, ports, false, 16);
  EXPECT_EQ(l.result, 16);
  EXPECT_EQ(l.asked.size(), 17u);
  EXPECT_EQ(l.asked.back(), "COM37");
  EXPECT_EQ(l.entries.back().name, "COM37");
}

}  // namespace
}  // namespace orlo
