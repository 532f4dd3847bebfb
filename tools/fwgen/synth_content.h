// Deterministic synthetic firmware content: an instruction-like word stream
// and the kinds of constant tables real firmware carries. Nothing here runs;
// it only has to look and weigh like firmware.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlo::fwgen {

// Small xorshift generator; the same seed always gives the same sequence.
class SynthRng {
 public:
  explicit SynthRng(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
  uint32_t Next();
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }

 private:
  uint32_t state_;
};

// FNV-1a hash of a text, used to seed the generator from a name.
uint32_t SeedFromText(const std::string& text);

// Appends words little-endian to a byte buffer.
void PutWord(std::vector<uint8_t>* out, uint16_t word);

// Appends `bytes` bytes (even) of instruction-like words. Call targets lie
// in [callLow, callHigh) and are even.
void EmitCode(SynthRng* rng, std::vector<uint8_t>* out, size_t bytes, uint32_t callLow,
              uint32_t callHigh);

// Appends the 256-entry CRC-32 table (1024 bytes).
void EmitCrcTable(std::vector<uint8_t>* out);

// Appends `entries` 16-bit samples of one sine period around 0x0800.
void EmitSineTable(std::vector<uint8_t>* out, size_t entries);

// Appends the strings, each zero-terminated, padded to an even length.
void EmitStrings(std::vector<uint8_t>* out, const std::vector<std::string>& strings);

// Appends `bytes` bytes of initialised data: mostly zero, with a few small
// counters and limits as such areas hold.
void EmitDataArea(SynthRng* rng, std::vector<uint8_t>* out, size_t bytes);

// Appends `entries` 16-bit points of a rising calibration curve.
void EmitCurve(SynthRng* rng, std::vector<uint8_t>* out, size_t entries);

}  // namespace orlo::fwgen
