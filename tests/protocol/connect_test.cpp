// Identification, connection with baud negotiation, login and the radio
// helpers, against a scripted device on a pseudo-terminal.
#include <termios.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "protocol/access_code.h"
#include "protocol/device_connect.h"
#include "protocol/protocol_codes.h"
#include "link_fixture.h"

namespace orlo {
namespace {

using test::Ok;
using test::Reply;

// Drives the protocol commands directly on a DeviceChannel, without OPConnect. The pseudo-terminal
// slave is opened at 9600 and the channel writes to the fixture's log.
class VerTest : public test::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_EQ(OSOpen(&channel.port, pty.slavePath().c_str(), 9600), 1);
    // QueryCommand restores this value afterwards, and its retry count is checked against it.
    channel.tries = 3;
  }
  DeviceChannel channel{&log};
};

TEST_F(VerTest, VersionLineGivesClassAndCapabilities) {
  struct Case {
    std::string line;
    uint8_t typeCode;
    const char* typeName;
    int32_t version;
    uint32_t capabilities;
    int32_t records;
  };
  // The version line is "NAME x.yy", and the number drops the point: "1.2" becomes 120. The name
  // match ignores case ("kv20" is still class 3). An unknown name gives class 0, "Unknown", base
  // capabilities and no record capacity. For Kv20 the capability bits depend on the version.
  const std::vector<Case> cases = {
      {"KV20 2.01", 3, "Kv20", 201, 0x7737 + 0x1000000 + 0x200000 + 0xC00000 + 0x70000 + 0x8800 + 0x40 + 0x80, 36864},
      {"kv20 1.04", 3, "Kv20", 104, 0x7737, 36864},
      {"FH 1.09", 4, "FieldHub", 109, 0x4503 + 0x20000 + 0x80, 28672},
      {"VR 1.2", 10, "Veritor", 120, 0x1D3083, 5000},
      {"ZZZ 1.00", 0, "Unknown", 100, 0x1005, 0},
      {"QHI 1.08", 0, "Unknown", 108, 0x1005, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    device.Answer("get -ver", {Reply(c.line)});
    ASSERT_EQ(VerCommand(&channel, false), 1);
    EXPECT_EQ(channel.info.versionText, c.line);
    EXPECT_EQ(channel.info.typeCode, c.typeCode);
    EXPECT_EQ(channel.info.typeName, c.typeName);
    EXPECT_EQ(channel.info.version, c.version);
    EXPECT_EQ(channel.info.capabilities, c.capabilities);
    EXPECT_EQ(channel.info.recordCapacity, c.records);
    // Any line answered to "get -ver" marks the firmware as new.
    EXPECT_TRUE(channel.info.newFirmware);
  }
}

TEST_F(VerTest, AnswersThatAreNoVersion) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    int32_t result;
  };
  // Each answer that is not a version maps to its own code; an empty answer counts as a closed
  // port. All of them leave typeCode 0 and versionText empty.
  const std::vector<Case> cases = {
      {"resident loader", {"\r+BSL"}, kErrLoaderActive},
      {"loader waiting", {"\r$\r>"}, kErrLoaderWaiting},
      {"echo", {"get -ver\r\n>"}, kErrDeviceEchoes},
      {"silence", {""}, kErrPortClosed},
      {"no version in it", {Reply("hello")}, kErrNotUnderstood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.Answer("get -ver", c.replies);
    EXPECT_EQ(VerCommand(&channel, false), c.result);
    EXPECT_EQ(channel.info.typeCode, 0);
    EXPECT_TRUE(channel.info.versionText.empty());
  }
}

// When "get -ver" answers ERROR, VerCommand falls back to "show" and reads the "ID:", "Version:",
// "Radio:", "Wake:" and "Resets:" fields as an old Kv2.
TEST_F(VerTest, OldKv2FirmwareIsReadWithShow) {
  device.Answer("get -ver", {Reply("ERROR")});
  device.Answer("show", {Reply("ID: UNIT7 Version: 1.23 Radio: 2 Wake: 60 Resets: 4")});
  ASSERT_EQ(VerCommand(&channel, false), 1);
  EXPECT_EQ(channel.info.typeCode, kClassKv2);
  EXPECT_FALSE(channel.info.newFirmware);
  EXPECT_EQ(channel.info.capabilities, 0x331Cu);
  EXPECT_EQ(channel.info.name, "UNIT7");
  EXPECT_EQ(channel.info.versionText, "1.23");
  EXPECT_EQ(channel.info.version, 123);
  EXPECT_EQ(channel.info.rmode, 2);
  EXPECT_EQ(channel.info.wake, 60);
  EXPECT_EQ(channel.resets, 4);

  // Version 1.05 is reported as not available, and a missing Radio field as not understood. A
  // version too large to parse is also not understood and resets version to -1 and clears the
  // name.
  device.Answer("show", {Reply("ID: UNIT7 Version: 1.05 Radio: 2 Wake: 60 Resets: 4")});
  EXPECT_EQ(ParseShowCommand(&channel, nullptr), kErrNotAvailable);
  device.Answer("show", {Reply("ID: UNIT7 Version: 1.23 Wake: 60 Resets: 4")});
  EXPECT_EQ(ParseShowCommand(&channel, nullptr), kErrNotUnderstood);
  device.Answer("show", {Reply("ID: UNIT7 Version: 999999999999999999.9 Radio: 2 Wake: 60 Resets: 4")});
  EXPECT_EQ(ParseShowCommand(&channel, nullptr), kErrNotUnderstood);
  EXPECT_EQ(channel.info.version, -1);
  EXPECT_TRUE(channel.info.name.empty());
}

TEST_F(VerTest, QueryModeOneWantsAValidDeviceName) {
  // The first answer "show" is a reserved name, so the query is repeated; the second answer
  // supplies the name.
  device.Answer("query", {"\rshow\r", "\rUNIT42\r"});
  std::string name;
  EXPECT_EQ(QueryCommand(&channel, &name, 1), 1);
  EXPECT_EQ(name, "UNIT42");
  EXPECT_EQ(channel.tries, 3);  // restored after the query's own single tries

  device.ClearLog();
  device.Answer("query", {"\rshow\r"});
  // Only reserved-name answers: the query is sent three times, then gives up with no answer and an
  // empty name.
  EXPECT_EQ(QueryCommand(&channel, &name, 1), kErrNoAnswer);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(device.Count("query"), 3);

  device.Answer("query", {"\rquery\r"});
  // The command coming back as the answer means a relay is active; mode 0 is rejected.
  EXPECT_EQ(QueryCommand(&channel, &name, 1), kErrRelayActive);
  EXPECT_EQ(QueryCommand(&channel, &name, 0), kErrMissingArgument);
}

TEST(DeviceNames, Validation) {
  struct Case {
    std::string name;
    int32_t result;
  };
  // Names are 1 to 8 characters. The reserved-word check is case-sensitive ("Show" passes). Space
  // and DEL are bad characters, ':' and ',' are forbidden, and bytes above 0x7F are non-ASCII.
  const std::vector<Case> cases = {
      {"UNIT42", 1},        {"", kErrNameEmpty},     {"NINECHARS", kErrNameTooLong},
      {"show", kErrNameReserved}, {"Show", 1},       {"A B", kErrNameBadChar},
      {"A\x7F", kErrNameBadChar}, {"A:B", kErrNameForbiddenChar}, {"A,B", kErrNameForbiddenChar},
      {"A\xC3\xA9", kErrNameNonAscii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidateDeviceName(nullptr, c.name), c.result);
  }
}

TEST_F(VerTest, LoginCommandRefusesALongNameBeforeSending) {
  // The length check runs before anything is sent: the device log holds only the second login.
  EXPECT_EQ(LoginCommand(&channel, "NINECHARS"), kErrNameTooLong);
  device.Answer("login UNIT7", {"\r\r>"});
  EXPECT_EQ(LoginCommand(&channel, "UNIT7"), 1);  // an empty answer is a login
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"login UNIT7"}));
}

TEST_F(VerTest, SetBaudNeedsNewFirmwareAndKnownRates) {
  // Without newFirmware the command is refused before sending. With it, 14400 is sent as rate code
  // 0, in one command.
  EXPECT_EQ(SetBaudCommand(&channel, 57600), kErrCannotChangeBaud);
  channel.info.newFirmware = true;
  device.Answer("set -baud 0", {Ok()});
  EXPECT_EQ(SetBaudCommand(&channel, 14400), 1);
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"set -baud 0"}));
}

class ConnectTest : public test::LinkTest {};

// "QHI" identifies as type 23, TALVEN. Only "get -ver" is sent and the host stays at 9600.
TEST_F(ConnectTest, IdentifiesTalvenAtTheStartRate) {
  Version("QHI 1.08");
  DeviceIdentity identity;
  ASSERT_EQ(Connect(&identity), 1);
  EXPECT_EQ(identity.type, 23);
  EXPECT_EQ(identity.name, "TALVEN");
  EXPECT_EQ(identity.version, 108u);
  EXPECT_EQ(link.identityType, 23);
  EXPECT_EQ(link.identity.name, "TALVEN");
  EXPECT_EQ(link.info.versionText, "QHI 1.08");
  EXPECT_EQ(pty.SlaveSpeed(), static_cast<speed_t>(B9600));
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"get -ver"}));

  // The disconnect closes the port and resets the handle.
  EXPECT_EQ(link.OPDisconnect(true), 1);
  EXPECT_FALSE(link.channel.Connected());
  EXPECT_EQ(link.channel.port.handle, kNoPortHandle);
}

TEST_F(ConnectTest, NegotiatesAFasterRateAndReturnsTo9600) {
  Version("QHI 1.08");
  device.Answer("set -baud 3", {Ok()});
  device.Answer("set -baud 0", {Ok()});
  DeviceIdentity identity;
  // Baud code 5 sets the host to 57600 after the device accepts "set -baud 3". The disconnect
  // sends "set -baud 0" before closing.
  ASSERT_EQ(Connect(&identity, 5), 1);
  EXPECT_EQ(pty.SlaveSpeed(), static_cast<speed_t>(B57600));
  EXPECT_EQ(link.channel.request.baudCode, 5);

  EXPECT_EQ(link.OPDisconnect(false), 1);
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"get -ver", "set -baud 3", "set -baud 0"}));
  EXPECT_EQ(link.channel.port.handle, kNoPortHandle);
}

TEST_F(ConnectTest, StaysAt9600WhenTheRateCannotChange) {
  // The device refuses the new rate.
  Version("QHI 1.08");
  // When the device refuses, the host stays at 9600 and the request falls back to code 2.
  device.Answer("set -baud 3", {Reply("NO")});
  DeviceIdentity identity;
  ASSERT_EQ(Connect(&identity, 5), 1);
  EXPECT_EQ(pty.SlaveSpeed(), static_cast<speed_t>(B9600));
  EXPECT_EQ(link.channel.request.baudCode, 2);
  link.OPDisconnect(false);

  // A Kv2b cannot change its rate: it is not even asked.
  device.ClearLog();
  Version("KV2B 2.04");
  ASSERT_EQ(Connect(&identity, 5), 1);
  EXPECT_EQ(identity.type, 2);
  EXPECT_EQ(pty.SlaveSpeed(), static_cast<speed_t>(B9600));
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"get -ver"}));
  link.OPDisconnect(false);

  // 1200 baud has no device code: neither end moves.
  device.ClearLog();
  Version("QHI 1.08");
  ASSERT_EQ(Connect(&identity, 1), 1);
  EXPECT_EQ(pty.SlaveSpeed(), static_cast<speed_t>(B9600));
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"get -ver"}));
}

TEST_F(ConnectTest, ConnectOutcomes) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    int32_t result;
  };
  // Through OPConnect an echo becomes kErrNotSupported, as an unknown class and too-old firmware
  // do, where VerCommand alone reports kErrDeviceEchoes.
  const std::vector<Case> cases = {
      {"nothing listening", {""}, kErrNothingListening},
      {"resident loader", {"\r+BSL"}, kErrLoaderActive},
      {"unknown device", {Reply("ZZZ 1.00")}, kErrNotSupported},
      {"firmware too old", {Reply("KV20 1.02")}, kErrNotSupported},
      {"echoing device", {"get -ver\r\n>"}, kErrNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.Answer("get -ver", c.replies);
    DeviceIdentity identity;
    EXPECT_EQ(Connect(&identity), c.result);
    link.OPDisconnect(false);
  }
  DeviceIdentity identity;
  // The arguments are checked: a missing port, an empty name, baud code 9 and 13 tries each fail
  // without reaching a device.
  EXPECT_EQ(link.OPConnect(folder.File("no-such-port"), 2, 3, &identity), kErrPortNotFound);
  EXPECT_EQ(link.OPConnect("", 2, 3, &identity), kErrMissingArgument);
  EXPECT_EQ(link.OPConnect(pty.slavePath(), 9, 3, &identity), kErrOutOfRange);
  EXPECT_EQ(link.OPConnect(pty.slavePath(), 2, 13, &identity), kErrOutOfRange);
}

TEST_F(ConnectTest, RadioConnectAsksTheNameAndLogsOut) {
  device.Answer("query", {"\rUNIT42\r"});
  device.Answer("login UNIT42", {Ok(), ""});  // after "logout" the radio link is closed
  DeviceChannel channel(&log);
  ConnectRequest request;
  request.portName = pty.slavePath();
  request.kind = kConnectionRadio;
  // A radio connection asks for the name with "query", logs in with that name and sets tries to 5.
  ASSERT_EQ(ConnectDevice(&channel, &request), 1);
  EXPECT_EQ(request.deviceName, "UNIT42");
  EXPECT_EQ(channel.info.name, "UNIT42");
  EXPECT_EQ(channel.tries, 5);

  // Disconnecting sends "logout", then "login UNIT42" once more, and leaves the channel
  // disconnected.
  EXPECT_EQ(DisconnectDevice(&channel, false), 1);
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"query", "login UNIT42", "logout", "login UNIT42"}));
  EXPECT_FALSE(channel.Connected());
}

class LoginTest : public test::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // The MS4 answer makes the connection need a login; loginLine is the full command that carries
    // the access code.
    ConnectAs("MS4 2.05");
  }
  const std::string loginLine = std::string("login *") + kAccessCode;
};

TEST_F(LoginTest, AccessCodeLoginIsAccepted) {
  // The answer holds the "\r\n\r" that ended the login line: that is no echo.
  device.Answer(loginLine, {"\r\nOK\r\n\r\n>"});
  EXPECT_EQ(link.OPLogin(), 1);
  // The login line goes out ending in "\r\n\r", which the recorded raw bytes show.
  EXPECT_EQ(device.Raw(), loginLine + "\r\n\r");
  EXPECT_EQ(std::string(kAccessCode), "7294");
}

TEST_F(LoginTest, ThreeAnswersWithoutOkAreAFailedLogin) {
  device.Answer(loginLine, {Reply("Denied")});
  EXPECT_EQ(link.OPLogin(), kErrLoginFailed);
  // Each try gets an answer without OK; after three the login fails and the failure is written to
  // the log.
  EXPECT_EQ(device.Count(loginLine), 3);
  EXPECT_NE(LogText().find("OPConnect couldn't log into the device"), std::string::npos);
}

TEST_F(LoginTest, LogoutIsSentOnlyWhenAskedAndNeeded) {
  device.Answer("logout", {Ok()});
  // On a disconnect with logout requested, "logout" is the only command sent.
  EXPECT_EQ(link.OPDisconnect(true), 1);
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"logout"}));
}

}  // namespace
}  // namespace orlo
