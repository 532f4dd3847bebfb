// The logger command family against a scripted device: capability gating,
// values refused before anything is sent, the time zone of the computer,
// the clock forms and the identity check of the data erase.
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/result_codes.h"
#include "link/timing.h"
#include "link_fixture.h"
#include "protocol/logger_commands.h"
#include "protocol/protocol_codes.h"

namespace orlo {
namespace {

using test::Ok;
using test::Reply;

// Sets TZ for the lifetime of the object.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

class LoggerTest : public test::LinkTest {
 protected:
  DeviceChannel& channel() { return link.channel; }
};

using Member = std::function<int32_t(DeviceChannel*, int)>;

const std::map<std::string, Member>& Members() {
  static const std::map<std::string, Member> members = {
      {"devid", DeviceIDCommand},    {"report", ReportCommand},     {"depth", DepthCommand},
      {"site", SiteCommand},         {"tz", TimeZoneCommand},       {"lat", LatitudeCommand},
      {"long", LongitudeCommand},    {"w", WakeCommand},            {"padc", PADCCommand},
      {"ports", PortsCommand},       {"data", DataParameterCommand}, {"build", OrloBuildCommand},
      {"r", RmodeCommand},           {"apn", APNCommand},           {"user", APNUserCommand},
      {"passwd", APNPasswdCommand},  {"host", HostCommand},         {"authkey", AuthKeyCommand},
      {"ipport", IPPortCommand},
      {"adc30", [](DeviceChannel* c, int mode) { return ADCcalCommand(c, 1, mode); }},
      {"radio", [](DeviceChannel* c, int mode) {
         uint32_t flags = logbit::kRadio;
         return MSRadioCommand(c, mode, &flags);
       }},
  };
  return members;
}

// Which members a logger of a class and firmware version does not have:
// they answer -1 without a word on the line, reading and writing.
TEST_F(LoggerTest, MembersADeviceLacksAnswerWithoutAnExchange) {
  struct Case {
    const char* versionLine;
    int32_t trait;  // as read from the device
    std::set<std::string> absent;
  };
  const std::set<std::string> cellular = {"apn", "user", "passwd", "host", "authkey", "ipport"};
  auto with = [](std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"KV20 1.19", kTraitKnown | kTraitRadio,
       with({"devid", "report", "depth", "site", "tz", "lat", "long"}, cellular)},
      {"KV20 2.01", kTraitKnown | kTraitCellular, {"lat", "long"}},
      {"KV20 2.02", kTraitKnown | kTraitCellular, {}},
      {"KV20 2.02", kTraitKnown, cellular},  // no modem fitted
      {"KV20 1.07", kTraitKnown,
       with({"devid", "report", "depth", "site", "tz", "lat", "long", "data", "build", "adc30"}, cellular)},
      {"KV2B 2.03", kTraitKnown,
       with({"devid", "report", "depth", "site", "tz", "lat", "long", "data", "build", "adc30", "r"}, cellular)},
      {"FH 1.08", kTraitKnown | kTraitRadio,
       with({"devid", "report", "depth", "site", "tz", "lat", "long", "w", "padc", "ports", "data", "build", "adc30",
             "r"},
            cellular)},
      {"ZQ8 1.00", kTraitKnown | kTraitCellular, cellular},  // the modem members are the Kv20's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.versionLine) + " trait " + std::to_string(c.trait));
    ConnectAs(c.versionLine);
    channel().info.trait = c.trait;
    for (const auto& [word, member] : Members()) {
      const bool absent = c.absent.count(word) > 0;
      if (!absent) continue;
      SCOPED_TRACE(word);
      EXPECT_EQ(member(&channel(), kModeRead), kErrMemberAbsent);
      // A Kv20's captured upload setting goes back whatever the trait says
      // (it was only captured when the logger gave it).
      if (cellular.count(word) && std::string(c.versionLine).rfind("KV20", 0) == 0) continue;
      EXPECT_EQ(member(&channel(), kModeWrite), kErrMemberAbsent);
    }
    EXPECT_TRUE(device.Commands().empty()) << device.Commands().front();
    // A member the device has does go to the line.
    if (!c.absent.count("w")) {
      device.Answer("get -w", {Reply("600")});
      EXPECT_EQ(WakeCommand(&channel(), kModeRead), 1);
      EXPECT_EQ(channel().info.wake, 600);
    }
    link.OPDisconnect(false);
  }
}

TEST_F(LoggerTest, ValuesTheDeviceCannotTakeAreRefusedBeforeSending) {
  ConnectAs("KV20 2.02");
  DeviceInfo& info = channel().info;
  info.trait = kTraitKnown | kTraitCellular;
  info.authkey = std::string(31, 'a');
  EXPECT_EQ(AuthKeyCommand(&channel(), kModeWrite), kErrOutOfRange);
  info.authkey = std::string(31, 'a') + "g";
  EXPECT_EQ(AuthKeyCommand(&channel(), kModeWrite), kErrOutOfRange);
  info.wake = -5;
  EXPECT_EQ(WakeCommand(&channel(), kModeWrite), kErrOutOfRange);
  info.name = "show";  // a command word
  EXPECT_EQ(NameCommand(&channel(), kModeWrite), kErrNameReserved);
  EXPECT_TRUE(device.Commands().empty());

  // A 32-digit key goes out as it is, and is read back (under the name the
  // firmware knows it by).
  info.authkey = "0123456789abcdef0123456789ABCDEF";
  device.Answer("set -authkey 0123456789abcdef0123456789ABCDEF", {Ok()});
  device.Answer("get -authkey", {Reply("ERROR"), Reply("ERROR"), Reply("ERROR")});
  device.Answer("get -teakey", {Reply("0123456789abcdef0123456789ABCDEF")});
  EXPECT_EQ(AuthKeyCommand(&channel(), kModeWrite), 1);
}

TEST_F(LoggerTest, TimeZoneOfTheComputerIsSentInQuarterHours) {
  const TimeZone india("IST-5:30");
  ConnectAs("KV20 2.02");
  channel().info.timezone = kTimeZoneOfComputer;
  device.Answer("set -tz 22", {Ok()});
  device.Answer("get -tz", {Reply("22")});
  EXPECT_EQ(TimeZoneCommand(&channel(), kModeWrite), 1);
  EXPECT_EQ(channel().info.timezone, 22);
  EXPECT_EQ(device.Count("set -tz 22"), 1);
}

// The clock in both forms; a given value is the device's wall clock, the
// computer's time is taken in the computer's zone.
TEST_F(LoggerTest, ClockIsSetAndReadInBothForms) {
  const int64_t newYear2026 = 820540800;  // 2026-01-01 00:00:00 wall clock
  for (const char* zone : {"UTC0", "IST-5:30"}) {
    SCOPED_TRACE(zone);
    const TimeZone tz(zone);
    const int64_t now = static_cast<int64_t>(::time(nullptr)) - 946684800 + LocalUtcOffset();

    // Time and date (a Kv20).
    ConnectAs("KV20 2.02");
    device.Fallback([](const std::string& line) {
      return line.rfind("set -t ", 0) == 0 || line.rfind("set -d ", 0) == 0 ? Ok() : std::string();
    });
    int64_t value = newYear2026 + 3723;  // 01:02:03
    EXPECT_EQ(DeviceTime(&channel(), &value, kModeWrite), 1);
    EXPECT_EQ(device.Count("set -t 1:2:3"), 1);
    EXPECT_EQ(device.Count("set -d 2026-1-1"), 1);
    device.Answer("get -t", {Reply("Date\\Time: 2026-01-01 01:02:03")});
    value = 0;
    EXPECT_EQ(DeviceTime(&channel(), &value, kModeRead), 1);
    EXPECT_EQ(value, newYear2026 + 3723);
    value = 0;
    EXPECT_EQ(DeviceTime(&channel(), &value, kModeWrite), 1);
    EXPECT_NEAR(static_cast<double>(value), static_cast<double>(now), 2.0);
    link.OPDisconnect(false);

    // Seconds (a Veritor).
    ConnectAs("VR 1.20");
    device.Fallback([](const std::string& line) { return line.rfind("set -sec ", 0) == 0 ? Ok() : std::string(); });
    value = 0;
    EXPECT_EQ(DeviceTime(&channel(), &value, kModeWrite), 1);
    EXPECT_NEAR(static_cast<double>(value), static_cast<double>(now), 2.0);
    EXPECT_EQ(device.Count("set -sec " + std::to_string(value)), 1);
    device.Answer("get -sec", {Reply("820540801")});
    EXPECT_EQ(DeviceTime(&channel(), &value, kModeRead), 1);
    EXPECT_EQ(value, newYear2026 + 1);
    device.Answer("get -sec", {Reply("garbage")});
    EXPECT_EQ(DeviceTime(&channel(), &value, kModeRead), kErrNotUnderstood);
    EXPECT_EQ(value, -1);
    link.OPDisconnect(false);
    device.Fallback(nullptr);
  }
}

TEST_F(LoggerTest, EraseRefusesADeviceThatIsNotTheOneLoggedInTo) {
  ConnectAs("KV20 2.02");
  channel().info.name = "ALPHA";
  channel().info.validFlags |= logbit::kName;
  device.Answer("get -i", {Reply("BETA")});
  EXPECT_EQ(EraseData(&channel()), kErrIdentityMismatch);
  EXPECT_EQ(device.Count("yes"), 0);

  device.Answer("get -i", {Reply("ALPHA")});
  device.Answer("yes", {Ok()});
  EXPECT_EQ(EraseData(&channel()), 1);
  EXPECT_EQ(device.Count("yes"), 1);
}

// A setting met with silence is asked again after a new login; the
// operator can stop the loop through the progress hook.
TEST_F(LoggerTest, SilenceLogsInAgainAndTheProgressHookCancels) {
  ConnectAs("KV20 2.02");
  device.Answer("get -w", {"", "", "", Reply("600")});  // one exchange's tries go unanswered
  DeviceInfo info;
  uint32_t flags = logbit::kWake;
  EXPECT_EQ(DeviceSettings(&channel(), &info, &flags, kModeRead), 1) << LogText();
  EXPECT_EQ(info.wake, 600);
  EXPECT_NE(flags & logbit::kWake, 0u);
  EXPECT_EQ(device.Count("get -ver"), 1);  // the login again
  EXPECT_NE(LogText().find("******: DeviceSettings re-connected to device"), std::string::npos);

  channel().options.progressHook = true;
  int calls = 0;
  channel().progress = [&calls](int32_t, int32_t) { return ++calls < 2; };
  device.Answer("get -w", {Reply("600")});
  device.Answer("get -padc", {Reply("60")});
  flags = logbit::kWake | logbit::kPadc;
  EXPECT_EQ(DeviceSettings(&channel(), &info, &flags, kModeRead), kErrCancelled);
  EXPECT_NE(LogText().find("DeviceSettings canceled by user after getting "), std::string::npos) << LogText();
}

TEST_F(LoggerTest, ReadingNothingOnAKnownVersionMakesNoExchange) {
  ConnectAs("KV20 2.02");
  DeviceInfo info;
  uint32_t flags = 0;
  EXPECT_EQ(DeviceSettings(&channel(), &info, &flags, kModeRead), 1);
  EXPECT_EQ(flags, logbit::kVersion);
  EXPECT_EQ(info.versionText, "KV20 2.02");
  EXPECT_TRUE(device.Commands().empty());
}

}  // namespace
}  // namespace orlo
