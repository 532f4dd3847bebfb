/*
 * Tests the firmware generator. The carried image and its compact text are checked against stored
 * length and character-sum values. Generated images are checked for record layout and identity,
 * and for an ID block that ReadIdBlock parses from the flat flash built by ToFlash and checks with
 * Crc32. A parameterized suite runs one bootability contract over eight reply-code and version
 * variants. A fixture damages a known-good flash copy to show each way ReadIdBlock refuses a
 * block.
 */
#include "fwgen/firmware_gen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace orlo::fwgen {
namespace {

TEST(CarriedImage, CompactTextMeetsCheckValues) {
  const std::string text = CarriedCompactText();
  EXPECT_EQ(text.size(), kCarriedLength);
  EXPECT_EQ(CharSum(text), kCarriedCharSum);
  // The compact text opens with an address header, so its first character is the '@' of that
  // header.
  EXPECT_EQ(text.front(), '@');

  // Only the letter case differs from the plain text, and never in a header.
  const std::string upper = ToCompactText(MakeCarriedImage());
  ASSERT_EQ(upper.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Upper-casing each carried character must give the generated one at the same index, so the
    // only allowed difference is a lowered hex letter.
    ASSERT_EQ(std::toupper(static_cast<unsigned char>(text[i])), upper[i]) << i;
    // Only hex digits and '@' may appear, so the compact text has no spaces or line ends.
    ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) || text[i] == '@') << i;
  }
  // A lowered header such as "@0fe00" would not be found here, which together with the loop above
  // keeps every header upper case.
  for (const char* header : {"@02400", "@0FE00", "@10000", "@0FFC0"}) {
    EXPECT_NE(text.find(header), std::string::npos) << header;
  }
}

TEST(CarriedImage, RecordsAndIdentity) {
  const FirmwareImage image = MakeCarriedImage();
  EXPECT_EQ(image.replyCode, "QHI");
  EXPECT_EQ(image.version, "1.08");
  // The carried image has exactly four records, in this address order, and each holds an even
  // number of bytes.
  ASSERT_EQ(image.records.size(), 4u);
  const uint32_t expected[] = {0x02400, 0x0FE00, 0x10000, 0x0FFC0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(image.records[i].address, expected[i]);
    EXPECT_EQ(image.records[i].bytes.size() % 2, 0u);
  }
  // Records stay clear of each other, of the loader area and of the vectors.
  EXPECT_LE(image.records[0].address + image.records[0].bytes.size(), 0xFA00u);
  EXPECT_LE(image.records[1].address + image.records[1].bytes.size(), 0xFFC0u);
  // The record at 0xFFC0 must end by 0xFFE0, where the vector record begins in the TI-Text output.
  EXPECT_LE(image.records[3].address + image.records[3].bytes.size(), 0xFFE0u);
  // The record at 0x10000 may run up to 0x1FF00.
  EXPECT_LE(image.records[2].address + image.records[2].bytes.size(), 0x1FF00u);
  // The carried image's first record matches MakeFirmware for reply code "QHI", version "1.08".
  EXPECT_EQ(MakeFirmware("QHI", "1.08").records[0].bytes, image.records[0].bytes);
}

// One parameter row: reply code, version, the ID block address expected for that code, and the
// record count expected for the image.
struct Variant {
  const char* code;
  const char* version;
  uint32_t blockAddress;
  size_t records;
};

// Lets gtest print a failing parameter as "code version" rather than as raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.code << ' ' << v.version; }

class FirmwareVariantTest : public ::testing::TestWithParam<Variant> {};

// The contract with the simulated instrument: the block at flash first +
// 0x300 is valid, its code region follows it inside the first record, and
// the reset vector points into that region.
TEST_P(FirmwareVariantTest, IdBlockDescribesBootableCode) {
  const Variant& v = GetParam();
  const FirmwareImage image = MakeFirmware(v.code, v.version);
  // The block address depends on the reply code alone: QHI and VR share 0x2400, while KVT uses
  // 0x5F00.
  ASSERT_EQ(IdBlockAddress(v.code), v.blockAddress);
  ASSERT_EQ(image.records.size(), v.records);
  // The ID block opens the first record, so the block and its code are both inside that record.
  ASSERT_EQ(image.records[0].address, v.blockAddress);

  IdBlock block;
  // ToFlash lays the records out at their addresses, so ReadIdBlock can read the block at its
  // absolute address.
  ASSERT_TRUE(ReadIdBlock(ToFlash(image), v.blockAddress, &block));
  EXPECT_EQ(block.replyCode, v.code);
  EXPECT_EQ(block.version, v.version);
  // The code region starts right after the block, for example 0x2400 + kIdBlockSize for QHI.
  EXPECT_EQ(block.codeStart, v.blockAddress + kIdBlockSize);
  EXPECT_LE(block.codeStart + block.codeLength,
            image.records[0].address + image.records[0].bytes.size());
  // The CRC covers only the code region: the first record's bytes from offset kIdBlockSize, for
  // codeLength bytes.
  EXPECT_EQ(block.crc, Crc32(image.records[0].bytes.data() + kIdBlockSize, block.codeLength));
  EXPECT_TRUE(ResetVectorInCode(block, image.vectors[kResetVector]));
  for (uint16_t vector : image.vectors) {
    EXPECT_TRUE(ResetVectorInCode(block, vector));  // every handler lies in the code
    // Handler addresses must also be even.
    EXPECT_EQ(vector % 2, 0);
  }
}

// Eight variants over four block addresses; DRAWFLO, KV20 and XYZ produce three records instead of
// four.
INSTANTIATE_TEST_SUITE_P(Types, FirmwareVariantTest,
                         ::testing::Values(Variant{"QHI", "1.08", 0x2400, 4},
                                           Variant{"QHI", "1.09", 0x2400, 4},
                                           Variant{"VR", "2.10", 0x2400, 4},
                                           Variant{"KVT", "1.00", 0x5F00, 4},
                                           Variant{"ORVID-TE", "1.00", 0x8300, 4},
                                           Variant{"DRAWFLO", "3.00", 0x8300, 3},
                                           Variant{"KV20", "1.03", 0x1400, 3},
                                           Variant{"XYZ", "0.10", 0x1400, 3}));

TEST(FirmwareGen, DeterministicAndVersionDependent) {
  const FirmwareImage a = MakeCarriedImage();
  const FirmwareImage b = MakeCarriedImage();
  // Two separate builds of the same image give identical TI-Text, and the same holds for the
  // carried text and for VR 2.10.
  EXPECT_EQ(ToTIText(a), ToTIText(b));
  EXPECT_EQ(CarriedCompactText(), CarriedCompactText());
  EXPECT_EQ(ToTIText(MakeFirmware("VR", "2.10")), ToTIText(MakeFirmware("VR", "2.10")));

  const FirmwareImage v109 = MakeFirmware("QHI", "1.09");
  // Changing only the version changes the first record's bytes, both from 1.08 to 1.09 and from
  // 1.09 to 1.10.
  EXPECT_NE(v109.records[0].bytes, a.records[0].bytes);
  EXPECT_NE(MakeFirmware("QHI", "1.10").records[0].bytes, v109.records[0].bytes);
}

// Each test gets its own VR 2.10 flash. SetUp first asserts that the untouched block reads valid,
// so every failure below comes from the test's own damage. Passing nullptr shows the output block
// is optional.
class IdBlockFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = MakeFirmware("VR", "2.10");
    flash_ = ToFlash(image_);
    ASSERT_TRUE(ReadIdBlock(flash_, kBlock, nullptr));
  }
  static constexpr uint32_t kBlock = 0x2400;
  FirmwareImage image_;
  std::vector<uint8_t> flash_;
};

TEST_F(IdBlockFaultTest, CorruptedCodeFailsCrc) {
  IdBlock block;
  ASSERT_TRUE(ReadIdBlock(flash_, kBlock, &block));
  // Flips the lowest bit of the last code byte, which lies inside the CRC range.
  flash_[block.codeStart + block.codeLength - 1] ^= 0x01;
  EXPECT_FALSE(ReadIdBlock(flash_, kBlock, &block));
  // ReadIdBlock fills in the block's fields even when it reports the block invalid.
  EXPECT_EQ(block.version, "2.10");  // fields still read for diagnostics
}

TEST_F(IdBlockFaultTest, ErasedOrMisplacedBlockIsInvalid) {
  // 128 KiB of 0xFF, the value of erased flash, holds no valid block anywhere.
  std::vector<uint8_t> erased(0x20000, 0xFF);
  EXPECT_FALSE(ReadIdBlock(erased, kBlock, nullptr));
  // The same valid block read two bytes off its address is rejected.
  EXPECT_FALSE(ReadIdBlock(flash_, kBlock + 2, nullptr));
  // Code start not right after the block.
  flash_[kBlock + 20] = static_cast<uint8_t>(flash_[kBlock + 20] + 2);
  EXPECT_FALSE(ReadIdBlock(flash_, kBlock, nullptr));
}

TEST_F(IdBlockFaultTest, RegionBeyondFlashIsInvalidNotOutOfBounds) {
  // Flash that ends inside the code region, and inside the block itself.
  std::vector<uint8_t> shortFlash(flash_.begin(), flash_.begin() + kBlock + 64);
  EXPECT_FALSE(ReadIdBlock(shortFlash, kBlock, nullptr));
  // Ten bytes after the block address do not even hold the whole block.
  shortFlash.resize(kBlock + 10);
  EXPECT_FALSE(ReadIdBlock(shortFlash, kBlock, nullptr));
  // A length that would wrap the address space.
  for (int i = 24; i < 28; ++i) flash_[kBlock + i] = 0xFF;
  EXPECT_FALSE(ReadIdBlock(flash_, kBlock, nullptr));
  // A block address 16 bytes below the top of the 32-bit range wraps as soon as the block size is
  // added.
  EXPECT_FALSE(ReadIdBlock(flash_, 0xFFFFFFF0u, nullptr));
}

// A code region of [0x2420, 0x2520): 0x251F is its last byte, 0x2520 is one past the end, and
// 0x241E lies just below the start. 0xFFFF is both odd and outside the region.
TEST(IdBlock, ResetVectorBounds) {
  IdBlock block;
  block.codeStart = 0x2420;
  block.codeLength = 0x100;
  EXPECT_TRUE(ResetVectorInCode(block, 0x2420));
  EXPECT_TRUE(ResetVectorInCode(block, 0x251F));
  EXPECT_FALSE(ResetVectorInCode(block, 0x2520));
  EXPECT_FALSE(ResetVectorInCode(block, 0x241E));
  EXPECT_FALSE(ResetVectorInCode(block, 0xFFFF));
}

TEST(Crc32, KnownValues) {
  const char* check = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check), std::strlen(check)), 0xCBF43926u);
  // An empty input gives 0, and a null pointer is accepted as long as the length is zero.
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(check);
  // Continuing from the CRC of the first four bytes over the other five gives the one-pass result,
  // so Crc32Update chains running values.
  EXPECT_EQ(Crc32Update(Crc32(p, 4), p + 4, 5), 0xCBF43926u);
}

}  // namespace
}  // namespace orlo::fwgen
