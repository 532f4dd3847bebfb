// Every instrument row the simulator can play boots the firmware it was
// made with and names itself; the memory maps match the maker's list.
#include <gtest/gtest.h>

#include "fwgen/firmware_gen.h"
#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

TEST(InstrumentTypesTest, EveryRowBootsAndIdentifiesItself) {
  ASSERT_EQ(AllInstrumentTypes().size(), 24u);
  for (const InstrumentType& row : AllInstrumentTypes()) {
    // The generator places the identification block where this row's boot
    // check looks for it.
    EXPECT_EQ(IdBlockAddressOf(row), fwgen::IdBlockAddress(row.replyCode)) << row.replyCode;
    test::SimUnderTest t;
    SimOptions options;
    options.type = row.replyCode;
    options.version = "2.34";
    test::StartSim(&t, options);
    EXPECT_EQ(t.sim->CurrentMode(), Mode::kFirmware) << row.replyCode;
    EXPECT_EQ(t.client.Command("get -ver\r"), "\r" + row.replyCode + " 2.34\r>");
    EXPECT_EQ(t.client.Command("post\r"), "\rCode Good!\r>") << row.replyCode;
  }
}

TEST(InstrumentTypesTest, MemoryMapsOfTheUpdaterRows) {
  struct Case {
    const char* code;
    uint32_t first, last, info, segments, segmentBytes;
    int32_t baud;
    bool login;
  };
  const Case cases[] = {
      {"QHI", 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, false},
      {"MS4", 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, true},
      {"KVT", 0x5C00, 0x3BFFF, 0x1800, 3, 128, 57600, false},
      {"TQP", 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, false},
      {"MS4TDL", 0x8000, 0x27FFF, 0x1800, 4, 128, 57600, false},
      {"DRAWFLO", 0x8000, 0xF9FF, 0x1000, 3, 64, 9600, false},
  };
  for (const Case& c : cases) {
    const InstrumentType* row = FindInstrumentType(c.code);
    ASSERT_NE(row, nullptr) << c.code;
    EXPECT_EQ(row->flashFirst, c.first) << c.code;
    EXPECT_EQ(row->flashLast, c.last) << c.code;
    EXPECT_EQ(row->infoStart, c.info) << c.code;
    EXPECT_EQ(row->infoSegments, c.segments) << c.code;
    EXPECT_EQ(row->infoSegmentBytes, c.segmentBytes) << c.code;
    EXPECT_EQ(row->loaderBaud, c.baud) << c.code;
    EXPECT_EQ(row->needsLogin, c.login) << c.code;
  }
  EXPECT_EQ(FindInstrumentType("qhi"), FindInstrumentType("QHI"));
  EXPECT_EQ(FindInstrumentType("ZZZ"), nullptr);
}

}  // namespace
}  // namespace orlo::sim
