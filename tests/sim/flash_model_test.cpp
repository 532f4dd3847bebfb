// The instrument's flash rules: segment erase, bits-only-clear programming,
// the protected loader area and addresses without flash.
#include <gtest/gtest.h>

#include "sim/flash_model.h"
#include "sim/instrument_types.h"

namespace orlo::sim {
namespace {

class FlashModelTest : public ::testing::Test {
 protected:
  const InstrumentType& qhi_ = *FindInstrumentType("QHI");  // main 0x2100.., INFO 3 x 64 at 0x1000
  FlashModel flash_{qhi_};

  void Fill(uint32_t first, uint32_t end, uint8_t value) {
    for (uint32_t a = first; a < end; ++a) flash_.Raw()[a] = value;
  }
};

TEST_F(FlashModelTest, EraseClearsExactlyTheSegmentHoldingTheAddress) {
  struct Case {
    uint32_t address;
    uint32_t first;
    uint32_t end;
  };
  const Case cases[] = {
      {0x2100, 0x2100, 0x2200},    // first main segment is cut at the start of flash
      {0x2300, 0x2200, 0x2400},    // 512-byte segments on 512-byte boundaries
      {0x10000, 0x10000, 0x10200}, // above 0xFFFF
      {0x1FE00, 0x1FE00, 0x20000}, // last segment
      {0x1040, 0x1040, 0x1080},    // INFO: the row's 64-byte segments
      {0xFFF0, 0xFE00, 0x10000},   // the top segment with the vectors
  };
  for (const Case& c : cases) {
    Fill(c.first - 16, c.end + 16, 0x00);
    Segment s;
    ASSERT_EQ(flash_.Erase(c.address, &s), FlashResult::kOk) << std::hex << c.address;
    EXPECT_EQ(s.first, c.first) << std::hex << c.address;
    EXPECT_EQ(s.end, c.end) << std::hex << c.address;
    for (uint32_t a = c.first; a < c.end; ++a) ASSERT_EQ(flash_.Read(a), 0xFF) << std::hex << a;
    if (flash_.IsFlash(c.first - 1)) {
      EXPECT_EQ(flash_.Read(c.first - 1), 0x00) << std::hex << c.address;
    }
    if (flash_.IsFlash(c.end)) {
      EXPECT_EQ(flash_.Read(c.end), 0x00) << std::hex << c.address;
    }
  }
}

TEST_F(FlashModelTest, ProgrammingOnlyClearsBits) {
  const uint8_t first[] = {0xF0, 0x0F, 0xAA};
  const uint8_t second[] = {0x3C, 0xFF, 0x55};
  ASSERT_EQ(flash_.Program(0x3000, first, 3), FlashResult::kOk);
  EXPECT_EQ(flash_.ReadRange(0x3000, 3), (std::vector<uint8_t>{0xF0, 0x0F, 0xAA}));
  // Writing again without an erase leaves the AND of both, as on real flash.
  ASSERT_EQ(flash_.Program(0x3000, second, 3), FlashResult::kOk);
  EXPECT_EQ(flash_.ReadRange(0x3000, 3), (std::vector<uint8_t>{0x30, 0x0F, 0x00}));
}

TEST_F(FlashModelTest, LoaderAreaAndNonFlashAreRefusedWholesale) {
  const uint8_t data[4] = {0, 0, 0, 0};
  const std::vector<uint8_t> loaderBefore = flash_.ReadRange(kLoaderAreaFirst, 0x400);
  EXPECT_EQ(flash_.Erase(0xFA00), FlashResult::kProtected);
  EXPECT_EQ(flash_.Erase(0xFDFF), FlashResult::kProtected);
  EXPECT_EQ(flash_.Program(0xFC00, data, 4), FlashResult::kProtected);
  // A block that only reaches into the loader area is refused as a whole.
  EXPECT_EQ(flash_.Program(0xF9FE, data, 4), FlashResult::kProtected);
  EXPECT_EQ(flash_.Read(0xF9FE), 0xFF);
  EXPECT_EQ(flash_.ReadRange(kLoaderAreaFirst, 0x400), loaderBefore);

  EXPECT_EQ(flash_.Erase(0x2000), FlashResult::kNoFlash);   // below main flash
  EXPECT_EQ(flash_.Erase(0x10C0), FlashResult::kNoFlash);   // past the row's INFO segments
  EXPECT_EQ(flash_.Erase(0x20000), FlashResult::kNoFlash);  // past the end
  EXPECT_EQ(flash_.Program(0x20FE, data, 4), FlashResult::kNoFlash);
  EXPECT_EQ(flash_.Read(0x2100), 0xFF);
}

TEST(FlashMapTest, RowsWithoutHighFlashEndBelowTheLoader) {
  const InstrumentType& tqp = *FindInstrumentType("TQP");  // 0x1100..0xF9FF, INFO 2 x 128
  FlashModel flash(tqp);
  Segment s;
  ASSERT_TRUE(flash.SegmentOf(0x1080, &s));
  EXPECT_EQ(s.first, 0x1080u);
  EXPECT_EQ(s.end, 0x1100u);
  EXPECT_EQ(flash.Classify(0x10000), FlashResult::kNoFlash);
  EXPECT_EQ(flash.Classify(0xFE00), FlashResult::kOk);
}

}  // namespace
}  // namespace orlo::sim
