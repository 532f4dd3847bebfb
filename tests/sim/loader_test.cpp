// The resident loader over the pseudo-terminal: autobaud and handshake,
// frame checksums, the flash rules as seen on the wire, a complete update
// to another firmware version, and the boot decision.
#include <gtest/gtest.h>

#include "fwgen/firmware_gen.h"
#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

using test::LoaderFrame;
using test::SimUnderTest;

std::string Addr(uint32_t a) {
  char text[8];
  std::snprintf(text, sizeof text, a > 0xFFFF ? "%05X" : "%04X", a);
  return text;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartSim(&t_); }
  std::string Send(char letter, const std::string& payload) {
    return t_.client.LoaderCommand(LoaderFrame(letter, payload));
  }
  SimUnderTest t_;
};

TEST_F(LoaderTest, AutobaudTakesTheRateOfEachCarriageReturn) {
  t_.client.Purge();
  t_.client.Write("boot YWFC\r");
  EXPECT_EQ(t_.client.ReadUntil([](const std::string& s) { return s.size() >= 4; }), "\rOK\r");
  ASSERT_TRUE(t_.sim->WaitForMode(Mode::kLoaderWaiting, 2000));

  // Waiting, the loader answers '$' at whatever rate the return came in.
  t_.client.Write("\r");
  EXPECT_EQ(t_.client.ReadUntil([](const std::string& s) { return !s.empty(); }, 500), "$");
  EXPECT_EQ(t_.sim->DeviceRate(), 9600);
  // A 'P' at another rate than the one it timed is not heard.
  ASSERT_TRUE(t_.client.SetRate(57600));
  t_.client.Write("P");
  EXPECT_EQ(t_.client.ReadFor(100), "");
  EXPECT_EQ(t_.sim->CurrentMode(), Mode::kLoaderWaiting);

  t_.client.Write("\r");
  EXPECT_EQ(t_.client.ReadUntil([](const std::string& s) { return !s.empty(); }, 500), "$");
  t_.client.Write("P");
  EXPECT_EQ(t_.client.ReadUntil([](const std::string& s) { return !s.empty(); }, 500), "#");
  EXPECT_EQ(t_.sim->CurrentMode(), Mode::kLoaderConnected);
  EXPECT_EQ(t_.sim->DeviceRate(), 57600);

  // Connected, a bare carriage return gives '?'.
  t_.client.Write("\r");
  EXPECT_EQ(t_.client.ReadUntil([](const std::string& s) { return !s.empty(); }, 500), "?");
}

TEST_F(LoaderTest, ConnectingErasesTheVectorSegment) {
  ASSERT_NE(t_.sim->Vectors()[15], 0xFFFF);
  const std::vector<uint8_t> loaderCode = t_.sim->ReadFlash(0xFA00, 0x400);
  ASSERT_EQ(test::ConnectLoader(t_), "$#");
  for (uint8_t b : t_.sim->ReadFlash(0xFE00, 0x200)) ASSERT_EQ(b, 0xFF);
  EXPECT_EQ(t_.sim->ReadFlash(0xFA00, 0x400), loaderCode);
  // Cut off now, the instrument stays in its loader across a power cycle.
  t_.sim->PowerCycle();
  EXPECT_EQ(t_.sim->CurrentMode(), Mode::kLoaderWaiting);
}

TEST_F(LoaderTest, FramesAreCheckedAndAnswered) {
  ASSERT_EQ(test::ConnectLoader(t_), "$#");
  struct Case {
    std::string frame;
    std::string answer;
  };
  const Case cases[] = {
      {"g.0095\r", "+12+\r"},         // checksum 46 + 'g'
      {"get -ver\r", "+12+\r"},       // the version query is answered whatever follows
      {"@2100.0131\r", "+\r"},        // 46 + '@' + "2100"
      {"@2100.0132\r", "-\r"},        // wrong checksum
      {"@2100.131\r", "-\r"},         // checksum not four digits
      {"@2100\r", "-\r"},             // no checksum at all
      {"boot YWFC\r", "?\r"},         // not a loader command
      {LoaderFrame('@', "210"), "-\r"},
      {LoaderFrame('@', "21000"), "+\r"},
      {LoaderFrame('X', "FA00"), "-\r"},  // the loader's own area
      {LoaderFrame('X', "2000"), "-\r"},  // no flash there
      {LoaderFrame('Z', ""), "?\r"},      // a well-formed frame the loader does not know
      {LoaderFrame('V', "FFFF"), "-\r"}, // vectors come sixteen at a time
  };
  for (const Case& c : cases) EXPECT_EQ(t_.client.LoaderCommand(c.frame), c.answer) << c.frame;
}

TEST_F(LoaderTest, EraseAndWriteFollowTheFlashRules) {
  ASSERT_EQ(test::ConnectLoader(t_), "$#");
  EXPECT_EQ(Send('W', "00"), "-\r");  // no address yet
  EXPECT_EQ(Send('X', "2F00"), "+\r");  // the segment 0x2E00..0x2FFF
  for (uint8_t b : t_.sim->ReadFlash(0x2E00, 0x200)) ASSERT_EQ(b, 0xFF);
  EXPECT_EQ(Send('@', "2E00"), "+\r");
  // Words go high digit first on the wire and sit low byte first in flash.
  EXPECT_EQ(Send('W', "0FF0AA12"), "+\r");
  EXPECT_EQ(Send('W', "3412"), "+\r");  // continues where the last block ended
  EXPECT_EQ(t_.sim->ReadFlash(0x2E00, 6), (std::vector<uint8_t>{0xF0, 0x0F, 0x12, 0xAA, 0x12, 0x34}));
  // Rewriting without an erase only clears bits.
  EXPECT_EQ(Send('@', "2E00"), "+\r");
  EXPECT_EQ(Send('W', "FF3C0055"), "+\r");
  EXPECT_EQ(t_.sim->ReadFlash(0x2E00, 4), (std::vector<uint8_t>{0x30, 0x0F, 0x10, 0x00}));

  const std::vector<uint8_t> loaderCode = t_.sim->ReadFlash(0xFA00, 0x400);
  EXPECT_EQ(Send('@', "FBF0"), "+\r");
  EXPECT_EQ(Send('W', "0000"), "-\r");
  EXPECT_EQ(Send('@', "F9FF"), "+\r");
  EXPECT_EQ(Send('W', "0000"), "-\r");  // reaches into the loader area
  EXPECT_EQ(Send('W', "0G"), "-\r");
  EXPECT_EQ(Send('W', "000"), "-\r");
  EXPECT_EQ(Send('W', "0000FF"), "-\r");  // not whole words
  EXPECT_EQ(t_.sim->ReadFlash(0xFA00, 0x400), loaderCode);
}

TEST_F(LoaderTest, ACompleteUpdateWithTheCarriedImageBootsIt) {
  ASSERT_EQ(t_.client.Command("set -sn CHANGED\r"), "\rOK\r>");
  const uint32_t data = t_.sim->DataRecords();
  ASSERT_EQ(test::ConnectLoader(t_), "$#");
  EXPECT_EQ(Send('g', ""), "+12+\r");

  const InstrumentType& row = t_.sim->Hardware();
  for (uint32_t i = 0; i < row.infoSegments; ++i) {
    ASSERT_EQ(Send('X', Addr(row.infoStart + i * row.infoSegmentBytes)), "+\r");
  }
  for (uint32_t a = row.flashFirst; a < row.flashLast;) {
    ASSERT_EQ(Send('X', Addr(a)), "+\r") << std::hex << a;
    a += 512;
    if (a >= 0xFA00 && a <= 0xFFFF) a = 0x10000;
  }
  const fwgen::FirmwareImage image = fwgen::MakeCarriedImage();
  for (const fwgen::ImageRecord& r : image.records) {
    ASSERT_EQ(Send('@', Addr(r.address)), "+\r");
    for (size_t at = 0; at < r.bytes.size(); at += 256) {
      const size_t n = std::min<size_t>(256, r.bytes.size() - at);
      ASSERT_EQ(Send('W', test::HexWords(r.bytes.data() + at, n)), "+\r") << std::hex << r.address + at;
    }
  }
  std::string vectors;
  for (uint16_t v : image.vectors) {
    char word[8];
    std::snprintf(word, sizeof word, "%04X", v);
    vectors += word;
  }
  t_.client.Purge();
  t_.client.Write(LoaderFrame('V', vectors));
  EXPECT_EQ(t_.client.ReadUntil([](const std::string& s) { return !s.empty(); }), "+");

  ASSERT_TRUE(t_.sim->WaitForMode(Mode::kFirmware, 2000));
  ASSERT_TRUE(t_.client.SetRate(9600));
  EXPECT_EQ(t_.client.Command("get -ver\r"), "\rQHI 1.08\r>");
  EXPECT_EQ(t_.client.Command("post\r"), "\rCode Good!\r>");
  for (const fwgen::ImageRecord& r : image.records) {
    EXPECT_EQ(t_.sim->ReadFlash(r.address, r.bytes.size()), r.bytes) << std::hex << r.address;
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t_.sim->Vectors()[i], image.vectors[i]);
  // INFO was erased: factory settings without a serial number. Measurement
  // data are kept.
  EXPECT_EQ(t_.client.Command("get -sn\r"), "\r\r>");
  EXPECT_EQ(t_.client.Command("get -usage\r"), "\rField survey\r>");
  EXPECT_EQ(t_.sim->DataRecords(), data);
}

// The boot decision the loader makes at every reset.
TEST(BootDecisionTest, FirmwareRunsOnlyWithValidVectorAndIdentification) {
  struct Case {
    const char* what;
    std::function<void(FlashModel&)> change;
    Mode mode;
    const char* post;
  };
  const Case cases[] = {
      {"intact", [](FlashModel&) {}, Mode::kFirmware, "\rCode Good!\r>"},
      {"reset vector erased", [](FlashModel& f) { f.Raw()[0xFFFE] = 0xFF; f.Raw()[0xFFFF] = 0xFF; },
       Mode::kLoaderWaiting, nullptr},
      {"reset vector outside the code", [](FlashModel& f) { f.Raw()[0xFFFE] = 0x00; f.Raw()[0xFFFF] = 0x21; },
       Mode::kLoaderWaiting, nullptr},
      {"identification block erased", [](FlashModel& f) { f.Erase(0x2400); }, Mode::kLoaderWaiting, nullptr},
      {"code damaged", [](FlashModel& f) { f.Raw()[0x3000] ^= 0x40; }, Mode::kFirmware, "\rCode Corrupt!\r>"},
  };
  for (const Case& c : cases) {
    SimUnderTest t;
    test::StartSim(&t);
    t.sim->Modify([&](Device& d) { c.change(d.State().flash); });
    t.sim->PowerCycle();
    EXPECT_EQ(t.sim->CurrentMode(), c.mode) << c.what;
    if (c.post) {
      EXPECT_EQ(t.client.Command("post\r"), c.post) << c.what;
    }
  }
}

}  // namespace
}  // namespace orlo::sim
