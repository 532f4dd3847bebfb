// The running firmware's command protocol over the pseudo-terminal, byte for
// byte: answers framed "\r" + body + "\r>", no echo, settings get and set,
// self-test, data erase, clock, baud change and the access-code login.
#include <gtest/gtest.h>

#include "fwgen/firmware_gen.h"
#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

using test::SimUnderTest;

class FirmwareProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartSim(&t_); }
  SimUnderTest t_;
};

TEST_F(FirmwareProtocolTest, TalvenAnswersItsCommandsByteForByte) {
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"get -ver\r", "\rQHI 1.07\r>"},
      {"get -batt\r", "\r87\r>"},
      {"get -sn\r", "\rQH240417\r>"},
      {"get -contr\r", "\r8\r>"},
      {"get -usage\r", "\rField survey\r>"},
      {"get -p\r", "\r101.325\r>"},
      {"get -units\r", "\rkPa\r>"},
      {"get -tadj\r", "\r0.0\r>"},
      {"post\r", "\rCode Good!\r>"},
      {"post -init\r", "\rCode Good!\r>"},
      {"login\r", "\rOK\r>"},
      {"logout\r", "\rOK\r>"},
      {"get -nosuch\r", "\rERROR\r>"},
      {"frobnicate\r", "\rERROR\r>"},
      {"boot XXXX\r", "\rERROR\r>"},
      {"set -contr bright\r", "\rERROR\r>"},
      {"set -baud 9\r", "\rERROR\r>"},
      {"\r", "\r>"},
      {"get -ver\r\n", "\rQHI 1.07\r>"},  // a line feed after the command is ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t_.client.Command(c.command), c.answer) << c.command;
  }
}

TEST_F(FirmwareProtocolTest, SettingsAreStoredAsSentAndReadBack) {
  EXPECT_EQ(t_.client.Command("set -sn QH-77 B\r"), "\rOK\r>");
  EXPECT_EQ(t_.client.Command("set -contr 12\r"), "\rOK\r>");
  EXPECT_EQ(t_.client.Command("set -usage Lab bench, shelf 3\r"), "\rOK\r>");
  EXPECT_EQ(t_.client.Command("set -units psi\r"), "\rOK\r>");
  EXPECT_EQ(t_.client.Command("get -sn\r"), "\rQH-77 B\r>");
  EXPECT_EQ(t_.client.Command("get -usage\r"), "\rLab bench, shelf 3\r>");
  EXPECT_EQ(t_.sim->Setting("contr"), "12");
  EXPECT_EQ(t_.sim->Setting("units"), "psi");
}

TEST_F(FirmwareProtocolTest, DataEraseAndClock) {
  ASSERT_GT(t_.sim->DataRecords(), 0u);
  EXPECT_EQ(t_.client.Command("yes\r"), "\rOK\r>");
  EXPECT_EQ(t_.sim->DataRecords(), 0u);

  EXPECT_EQ(t_.client.Command("set -sec 820540800\r"), "\rOK\r>");
  const int64_t now = t_.sim->ClockSeconds();
  EXPECT_GE(now, 820540800);
  EXPECT_LE(now, 820540802);
  EXPECT_EQ(t_.client.Command("set -sec soon\r"), "\rERROR\r>");
}

TEST_F(FirmwareProtocolTest, SelfTestReportsCorruptCode) {
  // Flip one bit inside the code region the identification block describes.
  t_.sim->Modify([](Device& d) { d.State().flash.Raw()[0x3000] ^= 0x01; });
  EXPECT_EQ(t_.client.Command("post\r"), "\rCode Corrupt!\r>");
}

TEST_F(FirmwareProtocolTest, BaudChangeAnswersAtTheOldRateThenMovesOn) {
  EXPECT_EQ(t_.client.Command("set -baud 3\r"), "\rOK\r>");
  EXPECT_EQ(t_.sim->DeviceRate(), 57600);
  // The old rate no longer gets through.
  EXPECT_EQ(t_.client.Command("get -ver\r", 300).find("QHI"), std::string::npos);
  ASSERT_TRUE(t_.client.SetRate(57600));
  t_.client.Command("\r", 300);  // end whatever junk the instrument collected
  EXPECT_EQ(t_.client.Command("get -ver\r"), "\rQHI 1.07\r>");
  EXPECT_EQ(t_.client.Command("set -baud 0\r"), "\rOK\r>");
  ASSERT_TRUE(t_.client.SetRate(9600));
  EXPECT_EQ(t_.client.Command("get -ver\r"), "\rQHI 1.07\r>");
}

TEST_F(FirmwareProtocolTest, ARateMismatchGarblesBothWays) {
  ASSERT_TRUE(t_.client.SetRate(19200));
  const std::string heard = t_.client.Command("get -ver\r", 300);
  EXPECT_EQ(heard.find("QHI"), std::string::npos);
  ASSERT_TRUE(t_.client.SetRate(9600));
  // The instrument heard junk without a line end; the next line carries it.
  EXPECT_EQ(t_.client.Command("get -ver\r"), "\rERROR\r>");
  EXPECT_EQ(t_.client.Command("get -ver\r"), "\rQHI 1.07\r>");
}

TEST(FirmwareLoginTest, AccessCodeGuardsTheSettings) {
  SimUnderTest t;
  SimOptions options;
  options.type = "MS4";
  options.version = "2.05";
  options.accessCode = "4711";
  test::StartSim(&t, options);
  EXPECT_EQ(t.client.Command("get -ver\r"), "\rMS4 2.05\r>");
  EXPECT_EQ(t.client.Command("get -sn\r"), "\rERROR\r>");
  EXPECT_EQ(t.client.Command("set -sn X\r"), "\rERROR\r>");
  EXPECT_EQ(t.client.Command("login *1234\r"), "\rERROR\r>");
  EXPECT_FALSE(t.sim->LoggedIn());
  // Typed one character at a time, as a host does for this command.
  t.client.Purge();
  for (char c : std::string("login *4711")) t.client.Write(std::string(1, c));
  // The login line is answered, the line feed ignored, and the last
  // carriage return (an empty line) gets a fresh prompt.
  EXPECT_EQ(t.client.Command("\r\n\r").substr(0, 5), "\rOK\r>");
  EXPECT_TRUE(t.sim->LoggedIn());
  EXPECT_EQ(t.client.Command("get -sn\r"), "\rMS4-00731\r>");
  EXPECT_EQ(t.client.Command("logout\r"), "\rOK\r>");
  EXPECT_EQ(t.client.Command("get -sn\r"), "\rERROR\r>");
}

TEST(FirmwareTypesTest, EachRowKeepsItsOwnSettings) {
  struct Case {
    const char* type;
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"TQP", "get -units\r", "\r2\r>"},
      {"TQP", "set -units 3\r", "\rOK\r>"},
      {"TQP", "set -units kPa\r", "\rERROR\r>"},  // an integer on this row
      {"TQP", "get -usage\r", "\rERROR\r>"},      // not a TQ5 Plus setting
      {"VR", "get -i\r", "\rVERI01\r>"},
      {"VR", "get -cal 1\r", "\r1 1.002 0.010\r>"},
      {"VR", "get -cal 3\r", "\rERROR\r>"},       // the list ends where nothing is stored
      {"VR", "set -cal 3 3 0.990 0.001\r", "\rOK\r>"},
      {"VCD", "get -i\r", "\rVCD7\r>"},
      {"KVT", "get -user\r", "\r3\r>"},
      {"KVT", "reset -users\r", "\rOK\r>"},
      {"KVT", "get -user\r", "\r0\r>"},
      {"KVT", "set -user 1 abc\r", "\rERROR\r>"},  // records are added in order
      {"KVT", "set -user 0 abc\r", "\rOK\r>"},
      {"KVT", "get -user 0\r", "\rabc\r>"},
      {"KVT", "get -c76\r", "\r1\r>"},
  };
  std::string running;
  std::unique_ptr<SimUnderTest> t;
  for (const Case& c : cases) {
    if (running != c.type) {
      t = std::make_unique<SimUnderTest>();
      SimOptions options;
      options.type = c.type;
      test::StartSim(t.get(), options);
      running = c.type;
      EXPECT_EQ(t->client.Command("get -ver\r"), "\r" + running + " 1.07\r>");
    }
    EXPECT_EQ(t->client.Command(c.command), c.answer) << c.type << " " << c.command;
  }
}

}  // namespace
}  // namespace orlo::sim
