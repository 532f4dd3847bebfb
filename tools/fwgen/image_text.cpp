/*
 * Renders an image as text. ToTIText writes each record as an address line and blank-separated
 * byte lines, then the vectors and "q". ToCompactText writes byte-swapped words after five-digit
 * headers, and TuneLetterCase then lower-cases data letters until the character sum reaches a
 * target.
 */
#include "fwgen/image_text.h"

#include <cstdio>
#include <vector>

namespace orlo::fwgen {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

void AppendByte(std::string* out, uint8_t b, const char* digits) {
  // The high nibble comes first, so 0x3A gives "3A" or "3a".
  out->push_back(digits[b >> 4]);
  out->push_back(digits[b & 0x0F]);
}

void AppendAddressLine(std::string* out, uint32_t address, const char* eol) {
  char buf[16];
  // The address gets at least four digits; one above 0xFFFF simply gets more, so 0x10000 gives
  // "@10000".
  std::snprintf(buf, sizeof buf, "@%04X", static_cast<unsigned>(address));
  *out += buf;
  *out += eol;
}

void AppendDataLines(std::string* out, const uint8_t* bytes, size_t count, const char* digits,
                     const char* eol) {
  for (size_t i = 0; i < count; ++i) {
    AppendByte(out, bytes[i], digits);
    // A line ends after every sixteenth byte and after the last one; a count of zero writes
    // nothing.
    const bool lineEnd = (i % 16 == 15) || (i + 1 == count);
    if (lineEnd) {
      *out += eol;
    } else {
      out->push_back(' ');
    }
  }
}

bool IsUpperHexLetter(char c) { return c >= 'A' && c <= 'F'; }

}  // namespace

std::string ToTIText(const FirmwareImage& image, TiTextStyle style) {
  const char* digits = style.lowerCase ? kLowerDigits : kUpperDigits;
  const char* eol = style.crlf ? "\r\n" : "\n";
  std::string out;
  for (const ImageRecord& r : image.records) {
    AppendAddressLine(&out, r.address, eol);
    AppendDataLines(&out, r.bytes.data(), r.bytes.size(), digits, eol);
  }
  uint8_t vec[kVectorCount * 2];
  for (int i = 0; i < kVectorCount; ++i) {
    vec[2 * i] = static_cast<uint8_t>(image.vectors[i] & 0xFF);
    vec[2 * i + 1] = static_cast<uint8_t>(image.vectors[i] >> 8);
  }
  AppendAddressLine(&out, kVectorFirst, eol);
  // The 16 vectors make 32 bytes, which is exactly two full data lines.
  AppendDataLines(&out, vec, sizeof vec, digits, eol);
  out += "q";
  out += eol;
  return out;
}

std::string ToCompactText(const FirmwareImage& image) {
  std::string out;
  size_t size = 0;
  // Each record needs six header characters, two per byte, and two more for a possible "FF" pad.
  for (const ImageRecord& r : image.records) size += 6 + 2 * r.bytes.size() + 2;
  out.reserve(size);
  for (const ImageRecord& r : image.records) {
    char head[16];
    std::snprintf(head, sizeof head, "@%05X", static_cast<unsigned>(r.address));
    out += head;
    const size_t n = r.bytes.size();
    // Each pair is written high byte first, so flash bytes 0x34 0x12 become "1234".
    for (size_t i = 0; i + 1 < n; i += 2) {
      AppendByte(&out, r.bytes[i + 1], kUpperDigits);
      AppendByte(&out, r.bytes[i], kUpperDigits);
    }
    if (n % 2 != 0) {
      out += "FF";
      AppendByte(&out, r.bytes[n - 1], kUpperDigits);
    }
  }
  return out;
}

std::string ToCompactText(const FirmwareImage& image, uint64_t targetCharSum) {
  std::string text = ToCompactText(image);
  if (!TuneLetterCase(&text, targetCharSum)) return std::string();
  return text;
}

bool TuneLetterCase(std::string* compactText, uint64_t targetCharSum) {
  std::string& text = *compactText;
  const uint64_t sum = CharSum(text);
  // Lower-casing A-F adds 32 per letter, so the gap must be non-negative and a multiple of 32: a
  // sum of 1000 and a target of 1064 give needed = 2.
  if (targetCharSum < sum || (targetCharSum - sum) % 32 != 0) return false;
  const uint64_t needed = (targetCharSum - sum) / 32;

  // Positions of data letters, skipping the five digits after each '@'.
  std::vector<size_t> letters;
  int headerLeft = 0;
  // Scanning stops once enough letters are found, so only the earliest ones change; when needed is
  // zero the text is left as it is.
  for (size_t i = 0; i < text.size() && letters.size() < needed; ++i) {
    if (text[i] == '@') {
      headerLeft = 5;
    } else if (headerLeft > 0) {
      --headerLeft;
    } else if (IsUpperHexLetter(text[i])) {
      letters.push_back(i);
    }
  }
  // With too few data letters the text stays untouched, because positions are only rewritten after
  // this check.
  if (letters.size() < needed) return false;
  for (size_t pos : letters) text[pos] = static_cast<char>(text[pos] + ('a' - 'A'));
  return true;
}

uint64_t CharSum(const std::string& text) {
  uint64_t sum = 0;
  for (char c : text) sum += static_cast<unsigned char>(c);
  return sum;
}

}  // namespace orlo::fwgen
