// Port discovery: the naming, order, busy and probe rules over device views
// with a faked port test, the simulated-instrument registry on a real
// pseudo-terminal, and a smoke run of the real system listing.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/comm_ports.h"
#include "link/port_list.h"
#include "link/result_codes.h"
#include "link/sim_ports.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// View of an on-board UART with a node, a serial-base parent using the port driver and a nonzero
// UART type, which IsSerialPortDevice accepts; tests copy it and break one field at a time.
TtyDeviceView Uart(const std::string& sysname) {
  TtyDeviceView v;
  v.devnode = "/dev/" + sysname;
  v.sysname = sysname;
  v.hasParent = true;
  v.parentSubsystem = "serial-base";
  v.parentDriver = "port";
  v.uartType = 4;
  return v;
}

// USB adapter view whose manufacturer, product, product id and serial feed ListedDescription; the
// defaults give a plain adapter, while product id 0x8414 with a serial starting QUORVEL_UCA
// triggers the maker's renaming in the Descriptions test.
TtyDeviceView Usb(const std::string& sysname, const std::string& manufacturer, const std::string& product,
                  uint16_t productId = 0x6001, const std::string& serial = "A5XK3RJT") {
  TtyDeviceView v;
  v.devnode = "/dev/" + sysname;
  v.sysname = sysname;
  v.hasParent = true;
  v.parentSubsystem = "usb-serial";
  v.parentDriver = "ftdi_sio";
  v.isUsb = true;
  v.usbManufacturer = manufacturer;
  v.usbProduct = product;
  v.usbSerial = serial;
  v.usbVendorId = 0x0403;
  v.usbProductId = productId;
  return v;
}

// A port test that answers from a table (anything else: no such node) and
// remembers what it was asked.
struct FakeProbe {
  // Maps a path to the code the probe returns; a path missing here answers kErrPortNotFound, the
  // same as a node that is not there.
  std::map<std::string, int32_t> states;
  // Every path asked, in order and with repeats, so tests can count how often a port was opened.
  std::vector<std::string> asked;
  PortProbe Fn() {
    // The lambda captures this, so the FakeProbe must outlive the returned PortProbe; Build only
    // uses it within its own call.
    return [this](const std::string& path) {
      asked.push_back(path);
      auto it = states.find(path);
      return it == states.end() ? kErrPortNotFound : it->second;
    };
  }
  int Asked(const std::string& path) const { return static_cast<int>(std::count(asked.begin(), asked.end(), path)); }
};

struct Listing {
  int32_t result = 0;
  int32_t count = 0;
  std::vector<CommPortEntry> table;
};

// count goes in as the table's room and comes back as the number of entries written. result is
// BuildPortList's return value, which can differ from count: in ProbeAppendsMissingStandardNodes
// result is 1 while four entries are written.
Listing Build(const PortSources& sources, bool force, FakeProbe& probe, int32_t capacity = kCommPortCapacity) {
  Listing out;
  out.table.resize(static_cast<size_t>(capacity));
  out.count = capacity;
  out.result = BuildPortList(sources, force, probe.Fn(), out.table.data(), &out.count);
  return out;
}

// Only the first count entries, the ones BuildPortList wrote; the rest of the table is ignored.
std::vector<std::string> Names(const Listing& l) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < l.count; ++i) names.push_back(l.table[static_cast<size_t>(i)].name);
  return names;
}

// kOk for every tty node and simulated path in sources, so nothing is marked busy and any probing
// beyond them finds no port.
FakeProbe AllFree(const PortSources& sources) {
  FakeProbe probe;
  for (const TtyDeviceView& v : sources.ttys) probe.states[v.devnode] = kOk;
  for (const SimPortInfo& s : sources.sims) probe.states[s.path] = kOk;
  return probe;
}

// A view counts only with a node, a parent and a UART type. A legacy 8250 port reporting type -1
// is refused but is accepted once it reports a real type.
TEST(PortRules, KeepsOnlyRealSerialPorts) {
  TtyDeviceView noParent = Uart("tty3");
  noParent.hasParent = false;
  TtyDeviceView noUart = Uart("ttyS1");
  noUart.uartType = 0;
  TtyDeviceView legacy8250 = Uart("ttyS2");
  legacy8250.parentSubsystem = "platform";
  legacy8250.parentDriver = "serial8250";
  legacy8250.underSerial8250 = true;
  legacy8250.uartType = -1;
  TtyDeviceView legacyWithUart = legacy8250;
  legacyWithUart.uartType = 4;
  TtyDeviceView noNode = Uart("ttyS5");
  noNode.devnode.clear();

  EXPECT_TRUE(IsSerialPortDevice(Uart("ttyS0")));
  EXPECT_TRUE(IsSerialPortDevice(Usb("ttyUSB0", "FTDI", "FT232R USB UART")));
  EXPECT_TRUE(IsSerialPortDevice(legacyWithUart));
  EXPECT_FALSE(IsSerialPortDevice(noParent));
  EXPECT_FALSE(IsSerialPortDevice(noUart));
  EXPECT_FALSE(IsSerialPortDevice(legacy8250));
  EXPECT_FALSE(IsSerialPortDevice(noNode));
}

// Each family owns a block of numbers: ttySn gives n+1 (ttyS98 gives 99), ttyUSBn gives 100+n,
// ttyACMn gives 200+n, ttyAMAn gives 300+n. ttyS99 falls past its block to 399, unknown families
// get 999, and simulated ports get 1000 plus the pts number, or 1999 outside /dev/pts.
TEST(PortRules, NumbersByNodeFamily) {
  struct Case {
    const char* node;
    int32_t number;
  } cases[] = {
      {"/dev/ttyS0", 1},      {"/dev/ttyS98", 99},     {"/dev/ttyS99", 399},  // beyond its range: after the families
      {"/dev/ttyUSB0", 100},  {"/dev/ttyUSB99", 199},  {"/dev/ttyACM3", 203},
      {"/dev/ttyAMA0", 300},  {"/dev/ttyXR123456", 999}, {"/dev/ttyGPS", 999},
  };
  for (const Case& c : cases) EXPECT_EQ(PortNumberForNode(c.node), c.number) << c.node;
  EXPECT_EQ(SimPortNumber("/dev/pts/3"), 1003);
  EXPECT_EQ(SimPortNumber("/tmp/simport"), 1999);
}

TEST(PortRules, Descriptions) {
  // The description is the node plus the product, or "Communications Port" when there is none.
  // Whitespace runs are collapsed and trimmed, and a trailing "(COM5)" is cut while a leading one
  // is kept. The maker's adapter is renamed only with product id 0x8414 and a QUORVEL_UCA serial,
  // keeping any bracketed serial tail; the PKG-U products get a fixed name.
  TtyDeviceView adapter = Usb("ttyUSB0", "Quorvel", "Quorvel USB Adapter", 0x8414, "QUORVEL_UCA[0042]");
  TtyDeviceView adapterNoTail = Usb("ttyUSB0", "", "Quorvel UCA", 0x8414, "QUORVEL_UCA01");
  TtyDeviceView otherPid = Usb("ttyUSB0", "", "Quorvel USB Adapter", 0x6001, "QUORVEL_UCA[0042]");
  TtyDeviceView otherSerial = Usb("ttyUSB0", "", "Quorvel USB Adapter", 0x8414, "A12[0042]");
  // With no product, the USB interface name stands in as the description.
  TtyDeviceView cdc = Usb("ttyACM0", "", "");
  cdc.usbInterface = "CDC Abstract Control Model";
  struct Case {
    TtyDeviceView view;
    const char* description;
  } cases[] = {
      {Uart("ttyS0"), "/dev/ttyS0 Communications Port"},
      {Usb("ttyUSB0", "", ""), "/dev/ttyUSB0 Communications Port"},
      {Usb("ttyUSB0", "FTDI", "FT232R USB UART"), "/dev/ttyUSB0 FTDI FT232R USB UART"},
      {Usb("ttyACM0", "Arduino (www.arduino.cc)", "Arduino Uno"), "/dev/ttyACM0 Arduino Uno"},
      {Usb("ttyUSB0", "", " USB\tSerial\n "), "/dev/ttyUSB0 USB Serial"},
      {cdc, "/dev/ttyACM0 CDC Abstract Control Model"},
      {Usb("ttyUSB4", "", "USB Serial Port (COM5)"), "/dev/ttyUSB4 USB Serial Port"},
      {Usb("ttyUSB4", "", "(COM5) Cable"), "/dev/ttyUSB4 (COM5) Cable"},
      {adapter, "/dev/ttyUSB0 NOVRA USB Adapter [0042]"},
      {adapterNoTail, "/dev/ttyUSB0 NOVRA USB Adapter"},
      {otherPid, "/dev/ttyUSB0 Quorvel USB Adapter"},
      {otherSerial, "/dev/ttyUSB0 Quorvel USB Adapter"},
      {Usb("ttyUSB1", "MaxStream", "MaxStream PKG-U"), "/dev/ttyUSB1 Quorvel USB Kx1"},
      {Usb("ttyUSB1", "Digi International", "PKG-U"), "/dev/ttyUSB1 Quorvel USB Kx1"},
      {Usb("ttyUSB1", "Digi International", "XBee USB"), "/dev/ttyUSB1 Digi International XBee USB"},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedDescription(c.view), c.description) << c.view.usbProduct;
}

TEST(PortList, SortsByNumberWithLaterTiesFirst) {
  PortSources sources;
  sources.ttys = {Uart("ttyS6"), Uart("ttyS2"), Uart("ttyS11")};
  FakeProbe probe = AllFree(sources);
  Listing l = Build(sources, false, probe);
  EXPECT_EQ(l.result, 3);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"/dev/ttyS2", "/dev/ttyS6", "/dev/ttyS11"}));
  EXPECT_EQ(l.table[0].number, 3);
  EXPECT_EQ(l.table[2].number, 12);

  // Ties keep no input order: among equal numbers the later entry comes first, so a and b at 5 end
  // as c, b, a.
  std::vector<CommPortEntry> ties = {{"a", "", 5, false}, {"b", "", 5, false}, {"c", "", 1, false}};
  SortByNumber(&ties);
  EXPECT_EQ(ties[0].name, "c");
  EXPECT_EQ(ties[1].name, "b");
  EXPECT_EQ(ties[2].name, "a");
}

TEST(PortList, MarksPortsThatCannotBeOpened) {
  PortSources sources;
  sources.ttys = {Uart("ttyS0"), Usb("ttyUSB0", "FTDI", "FT232R USB UART"), Usb("ttyUSB1", "", "MaxStream PKG-U"),
                  Usb("ttyUSB2", "", "Gone"), Usb("ttyUSB3", "", "Odd")};
  FakeProbe probe;
  // kErrPortNoPermission gives "(no access)", while kErrPortBusy or any other failure such as
  // kErrSystemBase - 5 gives "(busy)", and all of them set busy. kErrPortNotFound drops the entry,
  // as ttyUSB2 shows.
  probe.states = {{"/dev/ttyS0", kErrPortNoPermission},
                  {"/dev/ttyUSB0", kErrPortBusy},
                  {"/dev/ttyUSB1", kErrPortBusy},
                  {"/dev/ttyUSB3", kErrSystemBase - 5}};
  Listing l = Build(sources, false, probe);
  ASSERT_EQ(l.count, 4);  // ttyUSB2 has no node: not listed
  EXPECT_EQ(l.result, 4);
  EXPECT_EQ(l.table[0].description, "/dev/ttyS0 Communications Port (no access)");
  EXPECT_EQ(l.table[1].description, "/dev/ttyUSB0 FTDI FT232R USB UART (busy)");
  EXPECT_EQ(l.table[2].description, "/dev/ttyUSB1 Quorvel USB Kx1 (busy)");
  EXPECT_EQ(l.table[3].description, "/dev/ttyUSB3 Odd (busy)");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(l.table[static_cast<size_t>(i)].busy) << i;

  // Marks come from the current probe on every build, not from an earlier table.
  probe.states["/dev/ttyUSB0"] = kOk;
  l = Build(sources, false, probe);
  EXPECT_EQ(l.table[1].description, "/dev/ttyUSB0 FTDI FT232R USB UART");
  EXPECT_FALSE(l.table[1].busy);
}

TEST(PortList, ProbeAppendsMissingStandardNodes) {
  PortSources sources;
  sources.ttys = {Usb("ttyUSB0", "FTDI", "FT232R USB UART")};
  FakeProbe probe;
  probe.states = {{"/dev/ttyUSB0", kOk},         {"/dev/ttyS0", kOk},
                  {"/dev/ttyS1", kErrPortNoPermission}, {"/dev/ttyACM0", kErrPortBusy},
                  {"/dev/ttyS2", kErrSystemBase - 5},   {"/dev/ttyS16", kOk}};
  // With force, standard nodes that are not already listed are probed and appended after the
  // listed ports, unsorted. kOk, no-permission and busy nodes are added; not-found nodes and
  // kErrSystemBase - 5 are not. result still counts only the listed ports.
  Listing l = Build(sources, true, probe);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyACM0"}));
  EXPECT_EQ(l.table[1].description, "/dev/ttyS0 Communications Port");
  EXPECT_FALSE(l.table[1].busy);
  EXPECT_EQ(l.table[1].number, 1);
  EXPECT_EQ(l.table[2].description, "/dev/ttyS1 Communications Port (no access)");
  EXPECT_EQ(l.table[3].description, "/dev/ttyACM0 Communications Port (busy)");
  EXPECT_TRUE(l.table[3].busy);
  EXPECT_EQ(probe.Asked("/dev/ttyUSB0"), 1);  // its own port test only, not probed again
  // ttyACM15 is asked but ttyS16 never is, so probing per family stops at index 15.
  EXPECT_EQ(probe.Asked("/dev/ttyS16"), 0);
  EXPECT_EQ(probe.Asked("/dev/ttyACM15"), 1);

  // The copy keeps the states; without force only the listed port's own busy test runs.
  FakeProbe unforced = probe;
  unforced.asked.clear();
  l = Build(sources, false, unforced);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"/dev/ttyUSB0"}));
  EXPECT_EQ(unforced.asked.size(), 1u);
}

TEST(PortList, ProbeRespectsCapacity) {
  PortSources sources;
  FakeProbe probe;
  // Sources hold ttyS4 down to ttyS0 in reverse order, so the cut to capacity has to follow
  // sorting rather than input order.
  for (int i = 0; i < 5; ++i) {
    sources.ttys.push_back(Uart("ttyS" + std::to_string(4 - i)));
    probe.states["/dev/ttyS" + std::to_string(i)] = kOk;
  }
  probe.states["/dev/ttyS9"] = kOk;
  probe.states["/dev/ttyACM0"] = kOk;

  // Cut to capacity keeps the lowest numbers; a full list is not probed.
  Listing full = Build(sources, true, probe, 3);
  EXPECT_EQ(full.result, 3);
  EXPECT_EQ(Names(full), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}));
  EXPECT_EQ(probe.Asked("/dev/ttyS9"), 0);

  // Room for one more: the probe stops when the table is full.
  sources.ttys.resize(1);  // ttyS4
  probe.asked.clear();
  Listing room = Build(sources, true, probe, 2);
  EXPECT_EQ(Names(room), (std::vector<std::string>{"/dev/ttyS4", "/dev/ttyS0"}));
  EXPECT_EQ(probe.Asked("/dev/ttyS9"), 0);
}

// When the system list could not be read, probing runs even without force, and finding nothing
// gives 0 with count 0 rather than an error.
TEST(PortList, UnreadableSystemListProbesAnyway) {
  PortSources sources;
  sources.systemListRead = false;
  FakeProbe probe;
  probe.states["/dev/ttyS0"] = kOk;
  Listing l = Build(sources, false, probe);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"/dev/ttyS0"}));

  probe.states.clear();
  l = Build(sources, false, probe);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.count, 0);
}

// The table starts full of stale entries to show that every slot past count is reset to a default
// entry. A simulated port whose path is already a listed tty node is listed only once, under the
// tty's description, while /dev/pts/4 gets number 1004.
TEST(PortList, ResetsTableAndListsEachNodeOnce) {
  PortSources sources;
  sources.ttys = {Usb("ttyUSB0", "FTDI", "FT232R USB UART")};
  sources.sims = {SimPortInfo{"/dev/pts/4", "QHI", 100}, SimPortInfo{"/dev/ttyUSB0", "QHI", 101}};
  FakeProbe probe = AllFree(sources);
  std::vector<CommPortEntry> table(kCommPortCapacity, CommPortEntry{"stale", "stale", 42, true});
  int32_t count = kCommPortCapacity;
  EXPECT_EQ(BuildPortList(sources, false, probe.Fn(), table.data(), &count), 2);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(table[0].description, "/dev/ttyUSB0 FTDI FT232R USB UART");
  EXPECT_EQ(table[1].description, "/dev/pts/4 Simulated instrument QHI");
  EXPECT_EQ(table[1].number, 1004);
  for (size_t i = 2; i < table.size(); ++i) {
    EXPECT_TRUE(table[i].name.empty() && table[i].description.empty() && table[i].number == 0 && !table[i].busy) << i;
  }
}

// Arguments are checked before any listing: a null table or count gives kErrMissingArgument, and a
// count of zero or below gives kErrOutOfRange, whatever force is.
TEST(PortList, RejectsMissingOrEmptyTable) {
  CommPortEntry table[2];
  int32_t count = 2;
  int32_t zero = 0;
  int32_t negative = -1;
  EXPECT_EQ(CommPortEnum(nullptr, nullptr, &count, false), kErrMissingArgument);
  EXPECT_EQ(CommPortEnum(nullptr, table, nullptr, false), kErrMissingArgument);
  EXPECT_EQ(CommPortEnum(nullptr, table, &zero, false), kErrOutOfRange);
  EXPECT_EQ(CommPortEnum(nullptr, table, &negative, true), kErrOutOfRange);
}

// The registry folder is the first argument when it is non-empty, else orlobsl-sim under the
// second, else /tmp/orlobsl-sim- followed by the third. A link name splits at its last dot: the
// code must be non-empty with no space, and the pid must be positive digits that fit int32.
TEST(SimRegistry, FolderAndLinkNames) {
  EXPECT_EQ(SimPortRegistryDirFor("/x/sims", "/run/user/5", 5), "/x/sims");
  EXPECT_EQ(SimPortRegistryDirFor("", "/run/user/5", 5), "/run/user/5/orlobsl-sim");
  EXPECT_EQ(SimPortRegistryDirFor(nullptr, nullptr, 5), "/tmp/orlobsl-sim-5");

  struct Case {
    const char* name;
    std::optional<std::pair<std::string, int32_t>> parsed;
  } cases[] = {
      {"QHI.12345", std::make_pair(std::string("QHI"), 12345)},
      {"A.B.7", std::make_pair(std::string("A.B"), 7)},
      {"QHI", std::nullopt},
      {".123", std::nullopt},
      {"QHI.", std::nullopt},
      {"QHI.12a", std::nullopt},
      {"QHI.0", std::nullopt},
      {"QHI.99999999999", std::nullopt},
      {"Q HI.12", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string code;
    int32_t pid = 0;
    const bool ok = ParseSimLinkName(c.name, &code, &pid);
    EXPECT_EQ(ok, c.parsed.has_value()) << c.name;
    if (ok && c.parsed) {
      EXPECT_EQ(code, c.parsed->first);
      EXPECT_EQ(pid, c.parsed->second);
    }
  }
}

// A private registry folder and a real pseudo-terminal.
class SimPortFixture : public ::testing::Test {
 protected:
  // The old ORLOBSL_SIM_DIR is saved so TearDown can restore it, and the variable is then pointed
  // at a fresh mkdtemp folder, so the listing reads only this test's registry.
  void SetUp() override {
    if (const char* old = getenv("ORLOBSL_SIM_DIR")) savedDir_ = old;
    char folder[] = "/tmp/orlobsl-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    setenv("ORLOBSL_SIM_DIR", dir_.c_str(), 1);

    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal; grantpt
    // and unlockpt must succeed before the slave named by ptsname can be opened.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    pty_ = ptsname(master_);
  }

  // The master is closed and the folder removed before the variable is restored, so later tests
  // see the environment as it was.
  void TearDown() override {
    if (master_ >= 0) close(master_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (savedDir_) {
      setenv("ORLOBSL_SIM_DIR", savedDir_->c_str(), 1);
    } else {
      unsetenv("ORLOBSL_SIM_DIR");
    }
  }

  // Runs the real listing without forced probing and returns the entry whose name equals name
  // exactly, or nullopt.
  std::optional<CommPortEntry> Find(const std::string& name) {
    CommPortEntry table[kCommPortCapacity];
    int32_t count = kCommPortCapacity;
    EXPECT_GE(CommPortEnum(nullptr, table, &count, false), 1);
    for (int32_t i = 0; i < count; ++i) {
      if (table[i].name == name) return table[i];
    }
    return std::nullopt;
  }

  // Forks a child that exits at once and reaps it, giving the pid of an ended process for a stale
  // link name.
  static int32_t DeadPid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<int32_t>(child);
  }

  std::optional<std::string> savedDir_;
  std::string dir_;
  int master_ = -1;
  std::string pty_;
};

// Registering creates a <code>.<pid> symlink in the folder, and unregistering removes the port
// from the listing.
TEST_F(SimPortFixture, RegisteredPtyIsListedAndShownBusyWhileHeld) {
  ASSERT_TRUE(RegisterSimPort("QHI", pty_));
  EXPECT_TRUE(fs::is_symlink(fs::path(dir_) / ("QHI." + std::to_string(getpid()))));

  std::optional<CommPortEntry> entry = Find(pty_);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->description, pty_ + " Simulated instrument QHI");
  EXPECT_FALSE(entry->busy);
  EXPECT_GE(entry->number, 1000);

  // O_NONBLOCK keeps open from waiting. The exclusive flock held on the slave is what makes the
  // next listing mark the port busy; the entry is taken before the holder closes.
  int holder = open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  entry = Find(pty_);
  close(holder);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->description, pty_ + " Simulated instrument QHI (busy)");
  EXPECT_TRUE(entry->busy);

  ASSERT_TRUE(UnregisterSimPort("QHI"));
  EXPECT_FALSE(Find(pty_).has_value());
}

// The listing drops three kinds of link: a live pty under an ended pid, a missing target under
// this pid, and a plain file. Only the link of the ended process is deleted; links of a running
// process stay even when unusable.
TEST_F(SimPortFixture, UnusableLinksAreNotListed) {
  const fs::path dir(dir_);
  const fs::path stale = dir / ("QHI." + std::to_string(DeadPid()));
  const fs::path noTarget = dir / ("QHI." + std::to_string(getpid()));
  const fs::path notDevice = dir / ("QLG." + std::to_string(getpid()));
  fs::create_symlink(pty_, stale);
  fs::create_symlink("/dev/pts/999999", noTarget);
  fs::create_symlink(dir / "plain-file", notDevice);
  { std::ofstream(dir / "plain-file") << "x"; }

  EXPECT_TRUE(ListSimPorts().empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));    // its process ended: removed
  EXPECT_TRUE(fs::exists(fs::symlink_status(noTarget)));  // its process runs: left alone
}

// The listing skips a registry folder that others can write to, and registering again resets its
// permissions, so the port is listed again.
TEST_F(SimPortFixture, FolderWritableByOthersIsIgnored) {
  ASSERT_TRUE(RegisterSimPort("QHI", pty_));
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  EXPECT_TRUE(ListSimPorts().empty());
  ASSERT_TRUE(RegisterSimPort("QHI", pty_));  // registering tightens it again
  EXPECT_EQ(ListSimPorts().size(), 1u);
}

TEST_F(SimPortFixture, RegisterRefusesUnusableNames) {
  // Codes that are empty, start with a dot, or contain '/' or a space are refused, as is a
  // relative path; refused calls leave the folder empty.
  for (const char* code : {"", ".QHI", "Q/HI", "Q HI"}) EXPECT_FALSE(RegisterSimPort(code, pty_)) << code;
  EXPECT_FALSE(RegisterSimPort("QHI", "pts/3"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Runs the real listing with forced probing on whatever ports this machine has. The call must not
// fail, count must fit the table, result and count must agree on being zero, and each description
// must start with its name and a space.
TEST(CommPortEnumSmoke, SystemListingRuns) {
  CommPortEntry table[kCommPortCapacity];
  int32_t count = kCommPortCapacity;
  const int32_t result = CommPortEnum(nullptr, table, &count, true);
  EXPECT_GE(result, 0);
  EXPECT_LE(count, kCommPortCapacity);
  EXPECT_EQ(result > 0, count > 0);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(table[i].description.rfind(table[i].name + " ", 0), 0u) << table[i].description;
  }
}

}  // namespace
}  // namespace orlo
