// A logger reached over the radio: the port is the host's radio modem. The
// logger sleeps until the wake run, answers "query" and the login with its
// own name, takes commands in the session and falls silent at "logout";
// the modem's AT command mode sets the channel it listens on.
#include <gtest/gtest.h>

#include "sim/options.h"
#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

using test::SimUnderTest;

constexpr int kQuietMs = 150;

class RadioLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimOptions options;
    options.type = "KV20";
    options.version = "2.02";
    options.radioLink = true;
    options.loggerName = "PLOT7";
    options.radioChannel = 2;
    options.radioSubChannel = 0x1234;
    test::StartSim(&t_, options);
  }
  // Sends and collects what arrives until the reply ends with last (or a
  // short quiet spell when nothing is expected).
  std::string Send(const std::string& text, char last = '>') {
    t_.client.Purge();
    t_.client.Write(text);
    return t_.client.ReadUntil([last](const std::string& s) { return !s.empty() && s.back() == last; }, kQuietMs);
  }
  void Wake() { Send(std::string(Timing{}.WakeReturns(), '\r')); }
  SimUnderTest t_;
};

TEST_F(RadioLinkTest, SilentUntilWokenThenQueryAndLogin) {
  EXPECT_EQ(t_.sim->RadioState(), "asleep");
  EXPECT_EQ(Send("\rquery\r"), "");
  EXPECT_EQ(Send("login PLOT7\r"), "");
  EXPECT_EQ(Send("get -ver\r"), "");
  // One carriage return short of the wake run, then broken by a byte.
  Send("x" + std::string(Timing{}.WakeReturns() - 1, '\r') + "x");
  EXPECT_EQ(t_.sim->RadioState(), "asleep");

  Wake();
  EXPECT_EQ(t_.sim->RadioState(), "awake");
  EXPECT_EQ(Send("\rquery\r"), "PLOT7\r>");
  EXPECT_EQ(Send("get -ver\r"), "");        // no session yet
  EXPECT_EQ(Send("login PLOT8\r"), "");     // someone else's name
  EXPECT_EQ(Send("login PLOT7\r"), "\rOK\r>");
  EXPECT_EQ(t_.sim->RadioState(), "session");

  // In the session the logger answers as by cable, without changing rate.
  EXPECT_EQ(Send("get -ver\r"), "\rKV20 2.02\r>");
  EXPECT_EQ(Send("get -i\r"), "\rPLOT7\r>");
  EXPECT_EQ(Send("set -site Radio hill\r"), "\rOK\r>");
  EXPECT_EQ(t_.sim->Setting("site"), "Radio hill");
  EXPECT_EQ(Send("set -baud 3\r"), "\rERROR\r>");
  EXPECT_EQ(Send("boot YWFC\r"), "\rERROR\r>");
}

TEST_F(RadioLinkTest, LogoutClosesTheLinkSilently) {
  Wake();
  ASSERT_EQ(Send("login PLOT7\r"), "\rOK\r>");
  // What a host does to close the link: logout, then a login that must go
  // unanswered.
  EXPECT_EQ(Send("logout\rlogin PLOT7\r"), "");
  EXPECT_EQ(t_.sim->RadioState(), "asleep");
  EXPECT_EQ(Send("\rquery\r"), "");
  Wake();
  EXPECT_EQ(Send("login PLOT7\r"), "\rOK\r>");
  t_.sim->PowerCycle();
  EXPECT_EQ(t_.sim->RadioState(), "asleep");
  EXPECT_EQ(Send("get -ver\r"), "");
}

TEST_F(RadioLinkTest, ModemCommandModeSetsTheChannel) {
  struct Case {
    const char* send;
    const char* answer;
  };
  const Case readBack[] = {
      {"+++", "OK\r"},      {"+++", "OK\r"},        {"ATHP\r", "2\r"},   {"ATDT\r", "1234\r"},
      {"ATVR\r", "10B2\r"}, {"ATXX\r", "ERROR\r"},  {"ATHP5\r", "OK\r"}, {"ATHP\r", "5\r"},
      {"ATWR\r", "OK\r"},   {"ATCN\r", "OK\r"},
  };
  for (const Case& c : readBack) EXPECT_EQ(Send(c.send, '\r'), c.answer) << c.send;
  // Out of tune: the wake run and the query go nowhere.
  Wake();
  EXPECT_EQ(Send("\rquery\r"), "");
  EXPECT_EQ(t_.sim->RadioState(), "asleep");
  // Back on the logger's channel and sub-channel, set in hexadecimal.
  for (const char* step : {"+++", "ATHP2\r", "ATDT1234\r", "ATWR\r", "ATCN\r"}) {
    EXPECT_EQ(Send(step, '\r'), "OK\r") << step;
  }
  Wake();
  EXPECT_EQ(Send("\rquery\r"), "PLOT7\r>");
  // "+++" only counts at the start of a line: inside a command it is data.
  EXPECT_EQ(Send("login PLOT7\r"), "\rOK\r>");
  EXPECT_EQ(Send("set -site a+++b\r"), "\rOK\r>");
  EXPECT_EQ(t_.sim->Setting("site"), "a+++b");
}

TEST(RadioLinkSetupTest, UninitialisedLoggerNeverAnswersTheQuery) {
  SimUnderTest t;
  SimOptions options;
  options.type = "ZQ8";
  options.radioLink = true;
  test::StartSim(&t, options);
  t.sim->Modify([](Device& d) { d.State().settings.values["i"] = ""; });
  t.client.Write(std::string(Timing{}.WakeReturns(), '\r'));
  t.client.ReadFor(50);
  EXPECT_EQ(t.sim->RadioState(), "awake");
  t.client.Purge();
  t.client.Write("\rquery\r");
  EXPECT_EQ(t.client.ReadFor(kQuietMs), "");
}

TEST(RadioLinkSetupTest, OptionsAndCommandLine) {
  std::string error;
  SimOptions noRadio;
  noRadio.type = "TLR";
  noRadio.radioLink = true;
  EXPECT_EQ(SimInstrument::Create(noRadio, &error), nullptr);
  SimOptions badChannel;
  badChannel.type = "KV20";
  badChannel.radioChannel = 7;
  EXPECT_EQ(SimInstrument::Create(badChannel, &error), nullptr);

  CommandLine cl;
  ASSERT_TRUE(ParseCommandLine({"--type", "KV20", "--radio", "--name", "PLOT7", "--radio-channel", "2",
                                "--radio-subchannel", "1a2b"},
                               &cl, &error))
      << error;
  EXPECT_TRUE(cl.sim.radioLink);
  EXPECT_EQ(cl.sim.loggerName, "PLOT7");
  EXPECT_EQ(cl.sim.radioChannel, 2);
  EXPECT_EQ(cl.sim.radioSubChannel, 0x1A2B);
  EXPECT_FALSE(ParseCommandLine({"--radio-channel", "x"}, &cl, &error));
}

}  // namespace
}  // namespace orlo::sim
