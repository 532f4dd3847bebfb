// TI-Text files and the compact image text the loader host carries.
//
// Compact text: records of '@', five upper-case hex digits of the address and
// the record's data as 16-bit words of four hex digits, each word's two file
// bytes swapped (file bytes b0 b1 become the text b1 b0). The interrupt
// vector record (0xFFE0-0xFFFE) is never part of the text; its values are
// kept as a table of 16 vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orlo {

constexpr int kVectorCount = 16;
constexpr uint32_t kVectorTableAddress = 0xFFE0;
using VectorTable = std::array<uint32_t, kVectorCount>;

// Decodes a whole TI-Text file held in memory. On success returns 1 and fills
// compact and vectors (vectors that no record sets are 0xFFFF). Returns
// kErrNotTIText (-100) for anything that is not a valid file: not starting
// with '@', no 'q', an address line without a hex address or a line end, an
// address or data beyond the 20-bit address space, a vector record ending
// inside a word, no vector record. Outputs are untouched on failure.
int32_t DecodeTIText(const char* data, size_t size, std::string* compact, VectorTable* vectors);

// Writes the compact text in the dump form: each record header on its own
// line, then the data 32 characters a line, then the vector record
// ("@FFE0" and two lines of eight vectors). No "q" is written.
std::string FormatImageDump(const std::string& compact, const VectorTable& vectors);

}  // namespace orlo
