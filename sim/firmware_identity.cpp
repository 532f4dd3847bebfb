/*
 * Reads a row's firmware identification block out of the flash model byte by byte. It checks that
 * the code region is a range of flash that does not overlap the block itself. FirmwareBootable
 * adds the reset-vector check made at reset, and FirmwareCodeIntact recomputes the CRC-32 of the
 * code region and compares it with the stored value.
 */
#include "sim/firmware_identity.h"

#include "fwgen/crc32.h"

namespace orlo::sim {
namespace {

constexpr uint32_t kBlockBytes = 32;
constexpr uint32_t kTextBytes = 8;

// The value is little-endian: the byte at address is the lowest.
uint32_t U32(const FlashModel& flash, uint32_t address) {
  return static_cast<uint32_t>(flash.Read(address)) | static_cast<uint32_t>(flash.Read(address + 1)) << 8 |
         static_cast<uint32_t>(flash.Read(address + 2)) << 16 |
         static_cast<uint32_t>(flash.Read(address + 3)) << 24;
}

// Reads at most 8 bytes and stops at the first zero. A blank, control or non-ASCII byte fails, and
// so does an empty result; "QHI" followed by five zeros gives "QHI".
bool Text(const FlashModel& flash, uint32_t address, std::string* out) {
  out->clear();
  for (uint32_t i = 0; i < kTextBytes; ++i) {
    const uint8_t c = flash.Read(address + i);
    if (c == 0) break;
    if (c <= ' ' || c >= 0x7F) return false;
    out->push_back(static_cast<char>(c));
  }
  return !out->empty();
}

}  // namespace

bool ReadFirmwareIdentity(const FlashModel& flash, const InstrumentType& type, FirmwareIdentity* id) {
  const uint32_t block = IdBlockAddressOf(type);
  if (flash.Read(block) != 'Q' || flash.Read(block + 1) != 'V' || flash.Read(block + 2) != 'I' ||
      flash.Read(block + 3) != 'D') {
    return false;
  }
  FirmwareIdentity found;
  if (!Text(flash, block + 4, &found.replyCode) || !Text(flash, block + 12, &found.version)) return false;
  found.codeStart = U32(flash, block + 20);
  found.codeLength = U32(flash, block + 24);
  found.storedCrc = U32(flash, block + 28);
  // codeLength is compared with the room left instead of being added to codeStart, so the sum
  // cannot overflow 32 bits.
  if (found.codeLength == 0 || found.codeStart >= kAddressSpace ||
      found.codeLength > kAddressSpace - found.codeStart) {
    return false;
  }
  if (!flash.IsFlash(found.codeStart) || !flash.IsFlash(found.codeStart + found.codeLength - 1)) return false;
  // The code region may not overlap the 32 bytes of the block itself.
  if (found.codeStart < block + kBlockBytes && found.codeStart + found.codeLength > block) return false;
  if (id) *id = found;
  return true;
}

bool FirmwareBootable(const FlashModel& flash, const InstrumentType& type, FirmwareIdentity* id) {
  FirmwareIdentity found;
  if (!ReadFirmwareIdentity(flash, type, &found)) return false;
  const uint16_t reset = flash.ReadWord(kResetVectorAddress);
  // 0xFFFF counts as an unprogrammed reset vector; the upper bound below is computed in 64 bits so
  // that it cannot wrap.
  if (reset == 0xFFFF) return false;
  if (reset < found.codeStart || reset >= static_cast<uint64_t>(found.codeStart) + found.codeLength) return false;
  if (id) *id = found;
  return true;
}

bool FirmwareCodeIntact(const FlashModel& flash, const FirmwareIdentity& id) {
  const auto& raw = flash.Raw();
  // The bound is checked in 64 bits before the CRC, so the read stays inside the raw image.
  if (id.codeStart + static_cast<uint64_t>(id.codeLength) > raw.size()) return false;
  return fwgen::Crc32(raw.data() + id.codeStart, id.codeLength) == id.storedCrc;
}

}  // namespace orlo::sim
