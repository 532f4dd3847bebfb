// A firmware image as the generator builds it: data records in the order
// they appear in a file, and the 16 interrupt vectors kept apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlo::fwgen {

// First and last address of the interrupt vector table.
constexpr uint32_t kVectorFirst = 0xFFE0;
constexpr uint32_t kVectorLast = 0xFFFE;
constexpr int kVectorCount = 16;
constexpr int kResetVector = 15;  // the vector at 0xFFFE

struct ImageRecord {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;  // as they lie in flash
};

struct FirmwareImage {
  std::string replyCode;  // e.g. "QHI"
  std::string version;    // e.g. "1.08"
  std::vector<ImageRecord> records;  // in file order, vectors excluded
  std::array<uint16_t, kVectorCount> vectors{
      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};  // 0xFFE0..0xFFFE
};

}  // namespace orlo::fwgen

namespace orlo::fwgen {

// The image laid out in a flash array indexed by address: erased bytes are
// 0xFF, every record's bytes at their addresses and the vectors at 0xFFE0
// (little-endian). Bytes that fall at or beyond flashSize are left out.
std::vector<uint8_t> ToFlash(const FirmwareImage& image, size_t flashSize = 0x20000);

}  // namespace orlo::fwgen
