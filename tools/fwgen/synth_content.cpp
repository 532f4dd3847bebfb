/*
 * Produces deterministic filler for firmware images. SynthRng, seeded through SeedFromText, drives
 * EmitCode, EmitDataArea and EmitCurve, while the tables and strings depend only on their
 * arguments. Each emitter appends to the caller's buffer, so the same seed and call order give the
 * same bytes.
 */
#include "fwgen/synth_content.h"

#include <cmath>

#include "fwgen/crc32.h"

namespace orlo::fwgen {

// This is xorshift32 with shifts 13, 17 and 5; a nonzero state never becomes zero, so the
// constructor replaces a zero seed.
uint32_t SynthRng::Next() {
  uint32_t x = state_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state_ = x;
  return x;
}

uint32_t SeedFromText(const std::string& text) {
  // Uses the FNV-1a 32-bit offset basis and prime, applied per byte.
  uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

void PutWord(std::vector<uint8_t>* out, uint16_t word) {
  out->push_back(static_cast<uint8_t>(word & 0xFF));
  out->push_back(static_cast<uint8_t>(word >> 8));
}

namespace {

// Picks registers 4 to 15.
uint16_t Reg(SynthRng* rng) { return static_cast<uint16_t>(4 + rng->Below(12)); }

// Gives even addresses from 0x1C00 to 0x2BFE.
uint16_t RamAddress(SynthRng* rng) { return static_cast<uint16_t>(0x1C00 + 2 * rng->Below(0x800)); }

uint16_t PeripheralAddress(SynthRng* rng) {
  return static_cast<uint16_t>(0x0100 + 2 * rng->Below(0x100));
}

uint16_t SmallConstant(SynthRng* rng) { return static_cast<uint16_t>(rng->Below(64)); }

}  // namespace

void EmitCode(SynthRng* rng, std::vector<uint8_t>* out, size_t bytes, uint32_t callLow,
              uint32_t callHigh) {
  const size_t end = out->size() + bytes;
  // The span counts words in the range, and a range of two bytes or less gives span 1, so every
  // call targets callLow. With callLow 0x2420 and callHigh 0x2480, span is 0x30 and targets run
  // 0x2420..0x247E.
  const uint32_t span = (callHigh > callLow + 2) ? (callHigh - callLow) / 2 : 1;
  while (out->size() < end) {
    const size_t room = (end - out->size()) / 2;  // words left
    const uint32_t pick = rng->Below(16);
    // Two-word forms need room >= 2; with one word left, any pick below 11 falls through to the
    // register move.
    if (room >= 2 && pick < 3) {  // mov #constant, Rn
      PutWord(out, static_cast<uint16_t>(0x4030 | Reg(rng)));
      PutWord(out, SmallConstant(rng));
    } else if (room >= 2 && pick < 5) {  // call #function
      PutWord(out, 0x12B0);
      PutWord(out, static_cast<uint16_t>(callLow + 2 * rng->Below(span)));
    } else if (room >= 2 && pick < 7) {  // mov &variable, Rn
      PutWord(out, static_cast<uint16_t>(0x4210 | Reg(rng)));
      PutWord(out, RamAddress(rng));
    } else if (room >= 2 && pick < 8) {  // mov Rn, &variable
      PutWord(out, static_cast<uint16_t>(0x4082 | Reg(rng) << 8));
      PutWord(out, RamAddress(rng));
    } else if (room >= 2 && pick < 9) {  // bis.b #1, &peripheral
      PutWord(out, 0xD3D2);
      PutWord(out, PeripheralAddress(rng));
    } else if (pick < 11) {  // mov / add register to register
      const uint16_t op = rng->Below(2) != 0 ? 0x4000 : 0x5000;
      PutWord(out, static_cast<uint16_t>(op | Reg(rng) << 8 | Reg(rng)));
    } else if (pick < 13) {  // short conditional jump
      PutWord(out, static_cast<uint16_t>(0x2000 | rng->Below(4) << 10 | rng->Below(32)));
    } else if (pick < 14) {  // clr Rn
      PutWord(out, static_cast<uint16_t>(0x4300 | Reg(rng)));
    } else if (pick < 15) {  // push Rn
      PutWord(out, static_cast<uint16_t>(0x1200 | Reg(rng)));
    } else {  // ret
      PutWord(out, 0x4130);
    }
  }
  // Trims the overshoot of a final one-word instruction when bytes is odd.
  out->resize(end);
}

void EmitCrcTable(std::vector<uint8_t>* out) {
  for (uint32_t n = 0; n < 256; ++n) {
    const uint8_t byte = static_cast<uint8_t>(n);
    // The table entry is the bare register after one byte from a zero start.
    const uint32_t entry = ~Crc32Update(0xFFFFFFFFu, &byte, 1);
    // Each 32-bit entry is stored low byte first, giving 1024 bytes for 256 entries.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(entry >> (8 * i)));
  }
}

void EmitSineTable(std::vector<uint8_t>* out, size_t entries) {
  const double pi = std::acos(-1.0);
  for (size_t i = 0; i < entries; ++i) {
    const double s = std::sin(2.0 * pi * static_cast<double>(i) / static_cast<double>(entries));
    // Samples span 0x0001..0x0FFF; a quarter period in, s = 1 gives 0x0FFF.
    PutWord(out, static_cast<uint16_t>(0x0800 + std::lround(0x07FF * s)));
  }
}

void EmitStrings(std::vector<uint8_t>* out, const std::vector<std::string>& strings) {
  for (const std::string& s : strings) {
    out->insert(out->end(), s.begin(), s.end());
    out->push_back(0);
    // Padding follows the buffer's total size: from an even start, "AB" plus terminator gets a
    // second zero, while "ABC" plus terminator is already even.
    if (out->size() % 2 != 0) out->push_back(0);
  }
}

void EmitDataArea(SynthRng* rng, std::vector<uint8_t>* out, size_t bytes) {
  const size_t end = out->size() + bytes;
  while (out->size() + 1 < end) {
    const uint32_t pick = rng->Below(16);
    // Picks 0 to 12 give zero words, picks 13 and 14 give 0..15, and pick 15 gives 0..999.
    PutWord(out, pick < 13 ? 0 : static_cast<uint16_t>(rng->Below(pick == 15 ? 1000 : 16)));
  }
  // An odd byte count leaves one byte, which resize fills with zero.
  out->resize(end);
}

void EmitCurve(SynthRng* rng, std::vector<uint8_t>* out, size_t entries) {
  uint32_t v = 0;
  for (size_t i = 0; i < entries; ++i) {
    // Each point rises by 1 to 24 over the one before it.
    v += 1 + rng->Below(24);
    PutWord(out, static_cast<uint16_t>(v));
  }
}

}  // namespace orlo::fwgen
