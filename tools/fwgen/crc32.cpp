/*
 * Table-driven CRC-32: a 256-entry table made at compile time holds the CRC of each byte value,
 * and Crc32Update folds data in a byte at a time.
 */
#include "fwgen/crc32.h"

#include <array>

namespace orlo::fwgen {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length) {
  // Undoing the final xor on entry is what lets a finished CRC be passed back in to continue it.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) c = kTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Crc32(const uint8_t* data, size_t length) { return Crc32Update(0, data, length); }

}  // namespace orlo::fwgen
