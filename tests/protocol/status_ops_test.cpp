// Battery, firmware check, data erase, clock and plain commands of a
// connected TALVEN played by a scripted device.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/protocol_codes.h"
#include "link_fixture.h"

namespace orlo {
namespace {

using test::Ok;
using test::Reply;

class StatusTest : public test::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ConnectAs("QHI 1.08");
  }
};

// The battery reply is a bare number; the link parses it into the percent and logs it along with
// the text "87% battery (".
TEST_F(StatusTest, Battery) {
  device.Answer("get -batt", {Reply("87")});
  int32_t percent = 0;
  EXPECT_EQ(link.OPCheckBattery(&percent), 1);
  EXPECT_EQ(percent, 87);
  EXPECT_NE(LogText().find("OPCheckBattery: 87% battery ("), std::string::npos);

  // A reply that is not a number ("low") gives kErrNotUnderstood instead of a percent.
  device.Answer("get -batt", {Reply("low")});
  EXPECT_EQ(link.OPCheckBattery(&percent), kErrNotUnderstood);

  // An empty answer means the device stays silent: the result is kErrPortClosed, and percent is
  // set to -1 rather than keeping the earlier 87.
  device.Answer("get -batt", {""});
  EXPECT_EQ(link.OPCheckBattery(&percent), kErrPortClosed);
  EXPECT_EQ(percent, -1);
  // A null output pointer gives kErrMissingArgument.
  EXPECT_EQ(link.OPCheckBattery(nullptr), kErrMissingArgument);
}

TEST_F(StatusTest, FirmwareCheckVerdicts) {
  // asked is how often the command should reach the device. It is 1 when a clear verdict comes at
  // once, and 3 when the reply never settles into one.
  struct Case {
    const char* name;
    bool postInit;
    std::string reply;
    int32_t result;
    int asked;
  };
  const std::vector<Case> cases = {
      {"good", false, Reply("Code Good!"), 1, 1},
      {"corrupt", false, Reply("Code Corrupt!"), kErrCodeCorrupt, 1},
      {"no verdict", false, Reply("Busy"), kErrNotUnderstood, 3},
      {"refused", false, Reply("ERROR"), kErrCommandRefused, 3},
      {"post init", true, Reply("Code Good!"), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // postInit selects the "post -init" form of the check, and each case scripts an answer only
    // for the form it expects.
    const std::string command = c.postInit ? "post -init" : "post";
    // Clearing the log makes device.Count count only the sends of this case.
    device.ClearLog();
    device.Answer(command, {c.reply});
    // Traced: "Busy" gives no verdict, is asked 3 times and ends in kErrNotUnderstood; "ERROR" is
    // refused, and the check below expects 9 sends for it.
    EXPECT_EQ(link.OPCheckFirmware(c.postInit), c.result);
    // "refused" is asked three times by each of the three attempts.
    EXPECT_EQ(device.Count(command), c.reply == Reply("ERROR") ? 9 : c.asked);
  }
}

TEST_F(StatusTest, DataErase) {
  // "yes" confirms the erase, and the reply text decides the result: "OK" gives 1, "DataFlash
  // FAIL" gives kErrDataFlashBroken, and a reply with neither ("Erasing") gives kErrNotUnderstood.
  device.Answer("yes", {Reply("Erasing... OK")});
  EXPECT_EQ(link.OPEraseData(), 1);
  device.Answer("yes", {Reply("DataFlash FAIL")});
  EXPECT_EQ(link.OPEraseData(), kErrDataFlashBroken);
  device.Answer("yes", {Reply("Erasing")});
  EXPECT_EQ(link.OPEraseData(), kErrNotUnderstood);

  // A digital sensor keeps no data to erase: nothing is sent.
  device.ClearLog();
  link.identityType = 10;
  EXPECT_EQ(link.OPEraseData(), kErrNotAvailable);
  // An empty command log shows the refusal comes before any exchange with the device.
  EXPECT_TRUE(device.Commands().empty());
}

// The TQ5 Plus and the Stomaflux take time and date, the Veritor a seconds
// count, through the logger clock command.
TEST_F(StatusTest, ClockOfInstrumentsThatTakeItAsTheLoggersDo) {
  // Drops the QHI session from SetUp so that each pass of the loop can connect as another type.
  link.OPDisconnect(false);
  // The fallback answers Ok only to the three clock command forms and gives an empty reply to
  // anything else, so an unexpected command makes the operation fail.
  device.Fallback([](const std::string& line) {
    return line.rfind("set -t ", 0) == 0 || line.rfind("set -d ", 0) == 0 || line.rfind("set -sec ", 0) == 0
               ? Ok()
               : std::string();
  });
  for (const char* version : {"TQP 1.00", "SFX 1.10"}) {
    SCOPED_TRACE(version);
    ConnectAs(version);
    ASSERT_TRUE(link.identity.setsClock);
    EXPECT_EQ(link.OPSetTime(), 1) << LogText();
    const std::vector<std::string> sent = device.Commands();
    // Time and date go as two commands in this order: "set -t " first, then "set -d ".
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("set -t ", 0), 0u);
    EXPECT_EQ(sent[1].rfind("set -d ", 0), 0u);
    link.OPDisconnect(false);
  }
  // VR takes a single "set -sec " command instead of the time and date pair.
  ConnectAs("VR 1.20");
  EXPECT_EQ(link.OPSetTime(), 1) << LogText();
  ASSERT_EQ(device.Commands().size(), 1u);
  EXPECT_EQ(device.Commands()[0].rfind("set -sec ", 0), 0u);
}

TEST_F(StatusTest, ClockIsSetToLocalSecondsSince2000) {
  device.Fallback([](const std::string& line) { return line.rfind("set -sec ", 0) == 0 ? Ok() : std::string(); });
  EXPECT_EQ(link.OPSetTime(), 1);
  // Unix time plus the local UTC offset, less 946684800 (the Unix time of 2000-01-01 00:00 UTC),
  // gives local wall-clock seconds since 2000.
  const long expected = static_cast<long>(std::time(nullptr)) + LocalUtcOffset() - 946684800L;
  const std::vector<std::string> sent = device.Commands();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].rfind("set -sec ", 0), 0u);
  // substr(9) skips the 9 characters of "set -sec ".
  const long seconds = std::stol(sent[0].substr(9));
  // The 2-second margin allows for the clock moving on between the send and this check.
  EXPECT_LE(std::labs(seconds - expected), 2);

  // Any reply other than OK, here "Busy", gives kErrNotUnderstood.
  device.Fallback([](const std::string&) { return Reply("Busy"); });
  EXPECT_EQ(link.OPSetTime(), kErrNotUnderstood);

  // A device without a clock to set from here is left alone.
  device.ClearLog();
  link.identity.setsClock = false;
  EXPECT_EQ(link.OPSetTime(), kErrNotAvailable);
  EXPECT_TRUE(device.Commands().empty());
}

TEST_F(StatusTest, RunCommandWantsOk) {
  // The first "Busy" is retried, and the second answer, OK, succeeds, so the command is sent
  // twice.
  device.Answer("reset -eqn", {Reply("Busy"), Ok()});
  EXPECT_EQ(link.OPRunCommand("reset -eqn\r"), 1);
  EXPECT_EQ(device.Count("reset -eqn"), 2);

  device.Answer("reset -eqn", {Reply("Busy")});
  EXPECT_EQ(link.OPRunCommand("reset -eqn\r"), kErrNotUnderstood);

  // A "user" command is sent once and its exchange result returned.
  device.ClearLog();
  device.Answer("reset -users", {Reply("Busy")});
  // For a "user" command the result is the exchange result of its single send, which here equals
  // the length of the reply string, not 1.
  EXPECT_EQ(link.OPRunCommand("reset -users\r"), static_cast<int32_t>(Reply("Busy").size()));
  EXPECT_EQ(device.Count("reset -users"), 1);
}

}  // namespace
}  // namespace orlo
