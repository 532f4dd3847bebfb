/*
 * Simulates segment-erased flash as a byte vector covering the whole address space, with the
 * instrument row deciding where main and INFO flash lie. Classify is the gate that SegmentOf,
 * Erase, Program and EraseAll consult, so they leave the loader area alone and refuse addresses
 * outside the row's flash. InstallLoader and Raw write the vector directly, without that check.
 * The model keeps only a pointer to its row, so the row must outlive it.
 */
#include "sim/flash_model.h"

#include <algorithm>

namespace orlo::sim {

FlashModel::FlashModel(const InstrumentType& type) : type_(&type), bytes_(kAddressSpace, 0xFF) {}

FlashResult FlashModel::Classify(uint32_t address) const {
  // The loader test runs first. On a row whose main flash ends at 0xF9FF (rounded up to 0x10000),
  // bytes 0xFA00..0xFDFF therefore come back protected rather than flash.
  if (address >= kLoaderAreaFirst && address < kLoaderAreaEnd) return FlashResult::kProtected;
  if (address >= type_->infoStart && address < InfoEnd(*type_)) return FlashResult::kOk;
  if (address >= type_->flashFirst && address < MainFlashEnd(*type_)) return FlashResult::kOk;
  // The loader and the top segment exist on every part, whatever the row's
  // erase range says.
  if (address >= kVectorSegment && address < 0x10000) return FlashResult::kOk;
  return FlashResult::kNoFlash;
}

bool FlashModel::SegmentOf(uint32_t address, Segment* segment) const {
  if (Classify(address) != FlashResult::kOk) return false;
  Segment s;
  if (address >= type_->infoStart && address < InfoEnd(*type_)) {
    // Example: info at 0x1000 with 128-byte segments and address 0x10A0 gives offset 0xA0, segment
    // 1, so 0x1080..0x1100.
    s.first = type_->infoStart + (address - type_->infoStart) / type_->infoSegmentBytes * type_->infoSegmentBytes;
    s.end = s.first + type_->infoSegmentBytes;
    s.info = true;
  } else {
    // Main segments lie on 512-byte boundaries; the first one of a part
    // whose flash starts mid-boundary is shorter.
    s.first = std::max(address & ~(kMainSegmentBytes - 1), type_->flashFirst);
    // Keeps the top segment whole at 0xFE00..0x10000, even if flashFirst lies above 0xFE00.
    if (address >= kVectorSegment && address < 0x10000) s.first = kVectorSegment;
    s.end = (address & ~(kMainSegmentBytes - 1)) + kMainSegmentBytes;
  }
  if (segment) *segment = s;
  return true;
}

FlashResult FlashModel::Erase(uint32_t address, Segment* erased) {
  Segment s;
  // SegmentOf fails only when Classify is not kOk, so this returns kProtected or kNoFlash.
  if (!SegmentOf(address, &s)) return Classify(address);
  std::fill(bytes_.begin() + s.first, bytes_.begin() + s.end, uint8_t{0xFF});
  if (erased) *erased = s;
  return FlashResult::kOk;
}

FlashResult FlashModel::Program(uint32_t address, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Every byte is checked before any is written, so a refused call leaves flash unchanged.
    const FlashResult r = Classify(address + static_cast<uint32_t>(i));
    if (r != FlashResult::kOk) return r;
  }
  // The AND clears bits only: 0x3C written over 0xF0 leaves 0x30.
  for (size_t i = 0; i < count; ++i) bytes_[address + i] &= data[i];
  return FlashResult::kOk;
}

std::vector<uint8_t> FlashModel::ReadRange(uint32_t address, size_t count) const {
  std::vector<uint8_t> out;
  out.reserve(count);
  // Going through Read makes bytes past the address space come back as 0xFF instead of indexing
  // out of the vector.
  for (size_t i = 0; i < count; ++i) out.push_back(Read(address + static_cast<uint32_t>(i)));
  return out;
}

void FlashModel::InstallLoader() {
  // Instruction-like words from a small generator: the content only needs
  // to be stable and not look erased.
  uint32_t x = 0x4F52u;
  for (uint32_t a = kLoaderAreaFirst; a < kLoaderAreaEnd; a += 2) {
    x = x * 1103515245u + 12345u;
    // Forcing the top bits to 01 keeps each word within 0x4000..0x7FFF, so it never reads as
    // erased 0xFFFF. It is stored low byte first, the order ReadWord reads.
    const uint16_t word = static_cast<uint16_t>(0x4000 | ((x >> 16) & 0x3FFF));
    bytes_[a] = static_cast<uint8_t>(word);
    bytes_[a + 1] = static_cast<uint8_t>(word >> 8);
  }
}

void FlashModel::EraseAll() {
  for (uint32_t a = 0; a < kAddressSpace; ++a) {
    // Only bytes Classify calls flash are reset, so the loader area and addresses outside flash
    // keep their contents.
    if (Classify(a) == FlashResult::kOk) bytes_[a] = 0xFF;
  }
}

}  // namespace orlo::sim
