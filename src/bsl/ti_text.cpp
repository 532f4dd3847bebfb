/*
 * Turns a TI-Text file into the compact image text and the vector table the loader host carries,
 * and writes that pair out in a readable dump form. DecodeTIText cuts the input at its first 'q',
 * walks the records from one '@' to the next and reads each header with ReadAddressLine. Each
 * record's hex data then goes into the vector table, is dropped when it lies in the loader's area,
 * or is appended byte-swapped to the compact text.
 */
#include "bsl/ti_text.h"

#include <cstdio>
#include <cstring>

#include "link/result_codes.h"

namespace orlo {
namespace {

constexpr uint32_t kAddressLimit = 0x100000;  // 20-bit address space
constexpr uint32_t kLastVectorAddress = 0xFFFE;
// The loader's own area; records there are dropped.
constexpr uint32_t kLoaderAreaFirst = 0xFA00;
constexpr uint32_t kLoaderAreaLast = 0xFDFE;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads "@ADDR" followed by optional blanks and a line end, from text[pos]
// (which is '@') up to end. On success sets address and the position of the
// record's first data character.
bool ReadAddressLine(const char* text, size_t pos, size_t end, uint32_t* address, size_t* dataStart) {
  size_t i = pos + 1;
  while (i < end && IsBlank(text[i])) ++i;
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < end && HexValue(text[i]) >= 0; ++i, ++digits) {
    value = value * 16 + static_cast<uint32_t>(HexValue(text[i]));
    // Checked after each digit, so a long run of digits fails as soon as it reaches 0x100000
    // instead of wrapping the 32-bit value.
    if (value >= kAddressLimit) return false;
  }
  if (digits == 0) return false;
  while (i < end && IsBlank(text[i])) ++i;
  if (i >= end || !IsLineEnd(text[i])) return false;
  *address = value;
  *dataStart = i + 1;
  return true;
}

}  // namespace

int32_t DecodeTIText(const char* data, size_t size, std::string* compact, VectorTable* vectors) {
  if (!data || size == 0 || data[0] != '@') return kErrNotTIText;
  // Everything after the first 'q' is ignored; a file without one is rejected.
  const void* q = std::memchr(data, 'q', size);
  if (!q) return kErrNotTIText;
  const size_t end = static_cast<size_t>(static_cast<const char*>(q) - data);

  std::string out;
  out.reserve(end);
  VectorTable vec;
  vec.fill(0xFFFF);
  bool sawVectors = false;

  size_t pos = 0;
  while (pos < end) {
    // pos is at '@'; the record runs to the next '@' or to the 'q'.
    const void* nextAt = std::memchr(data + pos + 1, '@', end - pos - 1);
    const size_t recordEnd = nextAt ? static_cast<size_t>(static_cast<const char*>(nextAt) - data) : end;
    uint32_t address = 0;
    size_t dataStart = 0;
    if (!ReadAddressLine(data, pos, recordEnd, &address, &dataStart)) return kErrNotTIText;

    // Any record starting in 0xFFE0..0xFFFE fills vectors from slot (address - 0xFFE0) / 2, so
    // "@FFF0" starts at slot 8; words past slot 15 are read but dropped.
    if (address >= kVectorTableAddress && address <= kLastVectorAddress) {
      sawVectors = true;
      uint32_t slot = (address - kVectorTableAddress) / 2;
      int group[4];
      int inGroup = 0;
      for (size_t i = dataStart; i < recordEnd; ++i) {
        int v = HexValue(data[i]);
        // Blanks, line ends and any other non-hex characters inside the data are skipped.
        if (v < 0) continue;
        group[inGroup++] = v;
        if (inGroup == 4) {
          if (slot < static_cast<uint32_t>(kVectorCount)) {
            // Each four hex digits form a little-endian word: the file text "34 12" gives the
            // digits 3, 4, 1, 2 and the value 0x1234.
            vec[slot] = static_cast<uint32_t>((group[2] << 12) | (group[3] << 8) | (group[0] << 4) | group[1]);
          }
          ++slot;
          inGroup = 0;
        }
      }
      if (inGroup != 0) return kErrNotTIText;
    } else if (address >= kLoaderAreaFirst && address <= kLoaderAreaLast) {
      // The loader's own area is never written.
    } else {
      char header[8];
      std::snprintf(header, sizeof header, "@%05X", address);
      out += header;
      char group[4];
      int inGroup = 0;
      uint64_t bytes = 0;
      auto flush = [&] {
        out += group[2];
        out += group[3];
        out += group[0];
        out += group[1];
      };
      for (size_t i = dataStart; i < recordEnd; ++i) {
        if (HexValue(data[i]) < 0) continue;
        group[inGroup++] = data[i];
        if (inGroup == 4) {
          flush();
          inGroup = 0;
          bytes += 2;
        }
      }
      // A trailing partial word is padded with 'F': a record ending in "AB" adds "FFAB" and counts
      // (2 + 1) / 2 = 1 byte, while three leftover digits count 2 bytes.
      if (inGroup != 0) {
        bytes += (inGroup + 1) / 2;
        for (int k = inGroup; k < 4; ++k) group[k] = 'F';
        flush();
      }
      // Rejects data that runs past the address space; for example, two bytes at 0xFFFFF end at
      // 0x100001.
      if (address + bytes > kAddressLimit) return kErrNotTIText;
    }
    pos = recordEnd;
  }
  if (!sawVectors) return kErrNotTIText;
  *compact = std::move(out);
  *vectors = vec;
  return kOk;
}

std::string FormatImageDump(const std::string& compact, const VectorTable& vectors) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 32 + 128);
  int onLine = 0;
  for (size_t i = 0; i < compact.size(); ++i) {
    if (compact[i] == '@') {
      // A header is always '@' plus five digits, so six characters are copied and i jumps past
      // them; the 32-character line count restarts after it.
      out.append(compact, i, 6);
      out += '\n';
      i += 5;
      onLine = 0;
      continue;
    }
    out += compact[i];
    if (++onLine == 32) {
      out += '\n';
      onLine = 0;
    }
  }
  char tail[128];
  std::snprintf(tail, sizeof tail, "\n@%X\n", kVectorTableAddress);
  out += tail;
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 8; ++k) {
      // Vectors 0..7 go on the first line and 8..15 on the second, each as its low 16 bits.
      std::snprintf(tail, sizeof tail, "%04X", vectors[row * 8 + k] & 0xFFFF);
      out += tail;
    }
    out += '\n';
  }
  return out;
}

}  // namespace orlo
