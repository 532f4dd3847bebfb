// The identification block a generated firmware carries, and its check.
//
// 32 bytes at IdBlockAddress(reply code), as they lie in flash:
//   0-3    "QVID"
//   4-11   reply code, ASCII, zero-padded (at most 8 characters)
//   12-19  version text, ASCII, zero-padded ("1.08"; at most 8 characters)
//   20-23  code start, u32 little-endian: the first byte after the block
//   24-27  code length, u32 little-endian
//   28-31  CRC-32 (zlib) of the flash bytes [code start, code start + length)
// The reset vector of a bootable image points into the code region.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlo::fwgen {

constexpr uint32_t kIdBlockSize = 32;
constexpr char kIdBlockMagic[] = "QVID";
constexpr size_t kIdBlockTextMax = 8;

struct IdBlock {
  std::string replyCode;
  std::string version;
  uint32_t codeStart = 0;
  uint32_t codeLength = 0;
  uint32_t crc = 0;  // as stored in the block
};

// Reads one flash byte: 0..255, or -1 when the address holds no flash.
using FlashReader = std::function<int(uint32_t address)>;

// The 32 block bytes for the given fields (texts cut at 8 characters).
std::array<uint8_t, kIdBlockSize> EncodeIdBlock(const IdBlock& block);

// Reads the block at blockAddress and checks it: magic present, code start
// right after the block, code region non-empty and wholly in flash, CRC of
// the region equal to the stored one. Fills *block as far as it could read
// (a null block is allowed) and returns true only when every check passed.
bool ReadIdBlock(const FlashReader& flash, uint32_t blockAddress, IdBlock* block);

// Same, for a flash image indexed by address (flash[address]); addresses at
// or beyond its size hold no flash.
bool ReadIdBlock(const std::vector<uint8_t>& flash, uint32_t blockAddress, IdBlock* block);

// True when the reset vector points into the block's code region.
bool ResetVectorInCode(const IdBlock& block, uint16_t resetVector);

}  // namespace orlo::fwgen
