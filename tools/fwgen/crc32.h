// CRC-32 as used by zlib and Ethernet (reflected polynomial 0xEDB88320,
// initial value and final xor 0xFFFFFFFF). Crc32("123456789") is 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlo::fwgen {

uint32_t Crc32(const uint8_t* data, size_t length);

// Continues a CRC: Crc32Update(Crc32(a), b) == Crc32(a followed by b).
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);

}  // namespace orlo::fwgen
