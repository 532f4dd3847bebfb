// The instrument's flash memory in a 1 MiB (20-bit) address space.
// Erased flash reads 0xFF; programming can only clear bits (a byte written
// over unerased flash ends up as the AND of old and new, as on real flash).
// Erasing works on whole segments: 512-byte main segments, and the INFO
// segments of the instrument row. The loader's own area refuses both.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/instrument_types.h"

namespace orlo::sim {

constexpr uint32_t kAddressSpace = 0x100000;
constexpr uint32_t kMainSegmentBytes = 512;
constexpr uint32_t kLoaderAreaFirst = 0xFA00;  // loader code, protected
constexpr uint32_t kLoaderAreaEnd = 0xFE00;
constexpr uint32_t kVectorSegment = 0xFE00;    // top segment: tables and vectors
constexpr uint32_t kVectorTable = 0xFFE0;
constexpr uint32_t kResetVectorAddress = 0xFFFE;

enum class FlashResult {
  kOk,
  kProtected,  // inside the loader's own area
  kNoFlash,    // no flash at that address
};

struct Segment {
  uint32_t first = 0;
  uint32_t end = 0;  // one past the last byte
  bool info = false;
};

class FlashModel {
 public:
  explicit FlashModel(const InstrumentType& type);

  // What lies at an address: flash, protected loader area, or nothing.
  FlashResult Classify(uint32_t address) const;
  bool IsFlash(uint32_t address) const { return Classify(address) == FlashResult::kOk; }

  // The erasable segment holding address; false for protected or no flash.
  bool SegmentOf(uint32_t address, Segment* segment) const;

  // Erases the segment holding address.
  FlashResult Erase(uint32_t address, Segment* erased = nullptr);
  // Programs bytes from address on. Refused as a whole when any byte is
  // protected or outside flash; nothing is written then.
  FlashResult Program(uint32_t address, const uint8_t* bytes, size_t count);

  uint8_t Read(uint32_t address) const { return address < kAddressSpace ? bytes_[address] : 0xFF; }
  uint16_t ReadWord(uint32_t address) const {
    return static_cast<uint16_t>(Read(address) | Read(address + 1) << 8);
  }
  std::vector<uint8_t> ReadRange(uint32_t address, size_t count) const;

  // Direct access for loading saved state and for fault injection.
  std::vector<uint8_t>& Raw() { return bytes_; }
  const std::vector<uint8_t>& Raw() const { return bytes_; }

  // Fills the loader area with the resident loader's code (deterministic).
  void InstallLoader();

  // Erases every flash byte the updater can reach (tests, fresh devices).
  void EraseAll();

 private:
  const InstrumentType* type_;
  std::vector<uint8_t> bytes_;
};

}  // namespace orlo::sim
