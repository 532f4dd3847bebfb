// Injected faults as a host sees them on the wire.
#include <gtest/gtest.h>

#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

using test::LoaderFrame;
using test::SimUnderTest;

// Builds options that differ from the defaults by one fault spec only. The expected answers below
// show the default instrument as a QHI at firmware 1.07.
SimOptions WithFault(const std::string& faultText) {
  SimOptions o;
  o.faults.push_back(faultText);
  return o;
}

TEST(FaultsTest, FirmwareFaultsChangeTheAnswers) {
  struct Case {
    const char* fault;
    const char* command;
    const char* answer;
  };
  // Each spec changes one exchange. "echo" sends the command back ahead of its answer, "battery=7"
  // replaces the reported level, and "refuse=set -sn" refuses only that command, so the matching
  // get still answers the stored serial number.
  const Case cases[] = {
      {"silent", "get -ver\r", ""},
      {"echo", "get -ver\r", "get -ver\r\rQHI 1.07\r>"},
      {"no-loader", "boot YWFC\r", "\rOrloBSL MISSING\r>"},
      {"battery=7", "get -batt\r", "\r7\r>"},
      {"wrong-type=VR", "get -ver\r", "\rVR 1.07\r>"},
      {"post-corrupt", "post\r", "\rCode Corrupt!\r>"},
      {"corrupt-flash", "post\r", "\rCode Corrupt!\r>"},
      {"dataflash-fail", "yes\r", "\rDataFlash FAIL\r>"},
      {"refuse=set -sn", "set -sn A1\r", "\rERROR\r>"},
      {"refuse=set -sn", "get -sn\r", "\rQH240417\r>"},
  };
  for (const Case& c : cases) {
    SimUnderTest t;
    test::StartSim(&t, WithFault(c.fault));
    // The 300 wait bounds the "silent" case, whose expected answer is empty. Streaming the spec
    // names the failing case, since one fresh simulator per row leaves no other trace.
    EXPECT_EQ(t.client.Command(c.command, 300), c.answer) << c.fault;
  }
}

TEST(FaultsTest, SlowAnswersComeLate) {
  SimUnderTest t;
  // With "slow=300" the answer misses a 100 wait but arrives whole within a later wait of 1000,
  // ending at the prompt.
  test::StartSim(&t, WithFault("slow=300"));
  EXPECT_EQ(t.client.Command("get -ver\r", 100), "");
  EXPECT_EQ(t.client.ReadUntil([](const std::string& s) { return !s.empty() && s.back() == '>'; }, 1000),
            "\rQHI 1.07\r>");
}

TEST(FaultsTest, DroppedLineIsDeadUntilThePortIsReopened) {
  SimUnderTest t;
  // With "drop-line=2", two loader frames are answered after connecting, and the third and the one
  // after it get nothing.
  test::StartSim(&t, WithFault("drop-line=2"));
  ASSERT_EQ(test::ConnectLoader(t), "$#");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('g', "")), "+12+\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('X', "2100")), "+\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('X', "2300"), 300), "");
  EXPECT_TRUE(t.sim->LineDead());
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('g', ""), 300), "");

  // Reconnected: the loader is still connected and takes over where it was.
  const std::string port = t.sim->PortPath();
  // Closing the client is what lets the simulator clear the dead line. The loop polls up to 100
  // times at 10 ms for that.
  t.client.Close();
  for (int i = 0; i < 100 && t.sim->LineDead(); ++i) usleep(10000);
  ASSERT_FALSE(t.sim->LineDead());
  // Reopened at 57600, a bare return gets '?', the connected loader's answer, so 'g' works again
  // without a new handshake.
  ASSERT_TRUE(t.client.Open(port, 57600));
  t.client.Write("\r");
  EXPECT_EQ(t.client.ReadUntil([](const std::string& s) { return !s.empty(); }, 500), "?");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('g', "")), "+12+\r");
}

TEST(FaultsTest, PowerLossDuringUploadRestartsIntoTheWaitingLoader) {
  SimUnderTest t;
  // Power is lost on the 'W' block, which goes unanswered. The restart lands in the waiting
  // loader, which answers a bare return with '$'.
  test::StartSim(&t, WithFault("power-loss=upload"));
  ASSERT_EQ(test::ConnectLoader(t), "$#");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('@', "2400")), "+\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('W', "00"), 300), "");
  EXPECT_EQ(t.sim->CurrentMode(), Mode::kLoaderWaiting);
  t.client.Write("\r");
  EXPECT_EQ(t.client.ReadUntil([](const std::string& s) { return !s.empty(); }, 500), "$");
}

TEST(FaultsTest, LoaderRefusalsAreOneShotOrTargeted) {
  SimUnderTest t;
  SimOptions o;
  // "erase-fail=2300" refuses every erase of that segment. "block-fail=2" refuses only the second
  // 'W' block and lets its retry through.
  o.faults = {"block-fail=2", "erase-fail=2300"};
  test::StartSim(&t, o);
  ASSERT_EQ(test::ConnectLoader(t), "$#");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('X', "2100")), "+\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('X', "2300")), "-\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('X', "2300")), "-\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('@', "2100")), "+\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('W', "0102")), "+\r");
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('W', "0304")), "-\r");  // the second block, once
  EXPECT_EQ(t.client.LoaderCommand(LoaderFrame('W', "0304")), "+\r");
  EXPECT_EQ(t.sim->ReadFlash(0x2100, 4), (std::vector<uint8_t>{2, 1, 4, 3}));  // words sit low byte first
}

TEST(FaultsTest, LoaderActiveStartsConnectedAtTheLoaderRate) {
  SimUnderTest t;
  // The simulator starts in the connected loader while the client still talks at 9600, so the boot
  // command arrives as junk.
  test::StartSim(&t, WithFault("loader-active"));
  EXPECT_EQ(t.sim->CurrentMode(), Mode::kLoaderConnected);
  // The boot command at 9600 does not get through to a loader at 57600.
  EXPECT_EQ(t.client.Command("boot YWFC\r", 300).find("OK"), std::string::npos);
  ASSERT_TRUE(t.client.SetRate(57600));
  t.client.Write("\r");
  // Junk from the 9600 attempt may come ahead of the answer, so the read waits for a '?' anywhere
  // and only the last character is checked.
  EXPECT_EQ(t.client.ReadUntil([](const std::string& s) { return s.find('?') != std::string::npos; }, 500).back(),
            '?');
}

TEST(FaultsTest, GarbledLineCorruptsSomeBytes) {
  SimUnderTest t;
  test::StartSim(&t, WithFault("garble=5"));
  int good = 0;
  // Each intact answer adds 1. With "garble=5" at least one of ten must differ; no exact count is
  // required.
  for (int i = 0; i < 10; ++i) good += t.client.Command("get -ver\r", 200) == "\rQHI 1.07\r>";
  EXPECT_LT(good, 10);
}

TEST(FaultsTest, NoisyLineFlipsOrLosesBytesAtItsRate) {
  {
    // Every byte flipped: the command is not understood, or its answer is
    // not what was sent.
    SimUnderTest t;
    test::StartSim(&t, WithFault("noise=1"));
    EXPECT_NE(t.client.Command("get -ver\r", 200), "\rQHI 1.07\r>");
  }
  {
    // Every byte lost: nothing comes back.
    SimUnderTest t;
    test::StartSim(&t, WithFault("byte-loss=1"));
    EXPECT_EQ(t.client.Command("get -ver\r", 200), "");
  }
  {
    // A rate of zero is a clean line.
    SimUnderTest t;
    test::StartSim(&t, WithFault("noise=0"));
    EXPECT_EQ(t.client.Command("get -ver\r", 200), "\rQHI 1.07\r>");
  }
}

TEST(FaultsTest, BadSpecsAreRefused) {
  FaultSet f;
  std::string error;
  // Refused specs: an unknown name, battery out of range or bare, a value on "silent", non-numeric
  // values, garble of 0, and rates below 0, above 1 or nan.
  for (const char* faultText : {"nosuch", "battery=101", "battery", "silent=1", "drop-line=later", "garble=0",
                           "erase-fail=XYZ", "noise=2", "noise=-0.1", "byte-loss=x", "noise=nan", "noise-seed=-1"}) {
    // Every spec goes into the same FaultSet; only the false result is checked, not the error
    // text.
    EXPECT_FALSE(ApplyFault(faultText, &f, &error)) << faultText;
  }
}

}  // namespace
}  // namespace orlo::sim
