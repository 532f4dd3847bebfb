// Text forms of a firmware image.
//
// TI-Text: for each record an "@ADDR" line (upper-case hexadecimal, at least
// four digits), its bytes as two-digit hexadecimal values separated by
// blanks, 16 to a line; then "@FFE0" with the 16 vectors, little-endian, on
// two lines of 16 bytes; then a "q" line. Line ends are LF unless the style
// asks for CR LF.
//
// Compact text: for each record '@', five hexadecimal digits of the address
// and the record's 16-bit words as four digits each with the bytes swapped
// (flash bytes b0 b1 give the text b1 b0); an odd last byte b0 gives "FF" b0.
// No blanks, no line ends, no vector record. Record addresses must fit in
// 20 bits for the five-digit header.
#pragma once

#include <cstdint>
#include <string>

#include "fwgen/firmware_image.h"

namespace orlo::fwgen {

struct TiTextStyle {
  bool crlf = false;       // CR LF line ends instead of LF
  bool lowerCase = false;  // lower-case hexadecimal digits
};

std::string ToTIText(const FirmwareImage& image, TiTextStyle style = {});

// Compact text with upper-case digits.
std::string ToCompactText(const FirmwareImage& image);

// Compact text whose character codes add up to targetCharSum, reached by
// lower-casing hexadecimal letters of the data (never of a record header),
// the earliest ones first. Empty when the sum cannot be reached that way
// (each lower-cased letter adds 32).
std::string ToCompactText(const FirmwareImage& image, uint64_t targetCharSum);

// Lower-cases the earliest upper-case data letters of a compact text so the
// character sum becomes targetCharSum. False (text unchanged) when that is
// impossible.
bool TuneLetterCase(std::string* compactText, uint64_t targetCharSum);

// Sum of the character codes of a text (plain ASCII).
uint64_t CharSum(const std::string& text);

}  // namespace orlo::fwgen
