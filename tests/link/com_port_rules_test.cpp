// The Windows port-list rules and error numbers, as pure functions: they run
// here on every platform, so the Windows listing stays covered without wine.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/com_port_rules.h"
#include "link/port_list.h"
#include "link/result_codes.h"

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
    int32_t openCode;
    int32_t probeCode;
  } cases[] = {
      {kWinErrorFileNotFound, kErrPortNotFound, kErrPortNotFound},
      {kWinErrorPathNotFound, kErrPortNotFound, kErrPortNotFound},
      {kWinErrorAccessDenied, kErrPortBusy, kErrPortBusy},
      {kWinErrorSharingViolation, kErrPortBusy, kErrPortBusy},
      {kWinErrorGenFailure, -31, kErrPortBusy},
      {kWinErrorSemTimeout, -121, kErrPortBusy},
      {50, -50, -50},
      {87, -87, -87},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortCodeFromWindowsError(c.error), c.openCode) << c.error;
    EXPECT_EQ(ProbeCodeFromWindowsError(c.error), c.probeCode) << c.error;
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

}  // namespace
}  // namespace orlo
