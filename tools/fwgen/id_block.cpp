/*
 * Packs the identification block into 32 bytes and checks it again. ReadIdBlock reads the block
 * through a FlashReader, checks its layout, then recomputes the CRC-32 over the code region the
 * block names; the vector overload adapts a plain byte array to that reader.
 */
#include "fwgen/id_block.h"

#include <cstring>

#include "fwgen/crc32.h"

namespace orlo::fwgen {
namespace {

void PutText(uint8_t* out, const std::string& text) {
  // All eight bytes are zero-filled first, so a shorter text keeps a terminator; an
  // eight-character text has none and is cut there.
  std::memset(out, 0, kIdBlockTextMax);
  std::memcpy(out, text.data(), text.size() < kIdBlockTextMax ? text.size() : kIdBlockTextMax);
}

void PutU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

std::string GetText(const uint8_t* in) {
  // Stops at the first zero or after eight bytes, which matches the fill that PutText writes.
  size_t n = 0;
  while (n < kIdBlockTextMax && in[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(in), n);
}

}  // namespace

std::array<uint8_t, kIdBlockSize> EncodeIdBlock(const IdBlock& block) {
  std::array<uint8_t, kIdBlockSize> out{};
  std::memcpy(out.data(), kIdBlockMagic, 4);
  PutText(out.data() + 4, block.replyCode);
  PutText(out.data() + 12, block.version);
  PutU32(out.data() + 20, block.codeStart);
  PutU32(out.data() + 24, block.codeLength);
  PutU32(out.data() + 28, block.crc);
  return out;
}

bool ReadIdBlock(const FlashReader& flash, uint32_t blockAddress, IdBlock* block) {
  IdBlock scratch;
  // The scratch copy lets callers pass null, and out is reset so a failed read never leaves stale
  // fields.
  IdBlock& out = block != nullptr ? *block : scratch;
  out = IdBlock{};
  // Rejects a block whose 32 bytes would run past the end of the 32-bit address space.
  if (blockAddress > UINT32_MAX - kIdBlockSize) return false;

  uint8_t raw[kIdBlockSize];
  for (uint32_t i = 0; i < kIdBlockSize; ++i) {
    const int b = flash(blockAddress + i);
    if (b < 0) return false;
    raw[i] = static_cast<uint8_t>(b);
  }
  if (std::memcmp(raw, kIdBlockMagic, 4) != 0) return false;
  out.replyCode = GetText(raw + 4);
  out.version = GetText(raw + 12);
  out.codeStart = GetU32(raw + 20);
  out.codeLength = GetU32(raw + 24);
  out.crc = GetU32(raw + 28);

  if (out.codeStart != blockAddress + kIdBlockSize) return false;
  // The second test keeps codeStart + codeLength from wrapping past UINT32_MAX.
  if (out.codeLength == 0 || out.codeLength > UINT32_MAX - out.codeStart) return false;

  uint32_t crc = 0;
  uint8_t chunk[256];
  uint32_t done = 0;
  // The CRC is built from 256-byte chunks, and any byte the reader cannot supply fails the check.
  while (done < out.codeLength) {
    uint32_t n = out.codeLength - done;
    if (n > sizeof chunk) n = sizeof chunk;
    for (uint32_t i = 0; i < n; ++i) {
      const int b = flash(out.codeStart + done + i);
      if (b < 0) return false;
      chunk[i] = static_cast<uint8_t>(b);
    }
    crc = Crc32Update(crc, chunk, n);
    done += n;
  }
  return crc == out.crc;
}

bool ReadIdBlock(const std::vector<uint8_t>& flash, uint32_t blockAddress, IdBlock* block) {
  return ReadIdBlock(
      [&flash](uint32_t address) -> int {
        return address < flash.size() ? flash[address] : -1;
      },
      blockAddress, block);
}

bool ResetVectorInCode(const IdBlock& block, uint16_t resetVector) {
  // The sum is widened to 64 bits so the end cannot wrap; with codeStart 0x2420 and length 0x1000,
  // vectors 0x2420..0x341F pass.
  return resetVector >= block.codeStart &&
         static_cast<uint64_t>(resetVector) < static_cast<uint64_t>(block.codeStart) + block.codeLength;
}

}  // namespace orlo::fwgen
