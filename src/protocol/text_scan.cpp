/*
 * Text scanners for instrument replies (numbers, words, versions and hex values), plus a printable
 * form of raw bytes for logs. Each reader skips leading whitespace, works on a string_view without
 * copying, and reports how much it used or whether it found anything, so a caller can go on after
 * the used part. ReadVersion builds on ReadLong.
 */
#include "protocol/text_scan.h"

#include <climits>
#include <cstdint>
#include <string>

namespace orlo::text {

// Parses an optional sign and decimal digits and returns the index just past the last digit, or 0
// with *value untouched when no digit follows. Too many digits saturate: "99999999999999999999"
// gives LONG_MAX and "-99999999999999999999" gives LONG_MIN.
size_t ReadLong(std::string_view text, long* value) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !IsDigit(text[i])) return 0;
  unsigned long magnitude = 0;
  // A negative number may reach one past LONG_MAX, the size of LONG_MIN.
  const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    magnitude = (magnitude > (limit - digit) / 10) ? limit : magnitude * 10 + digit;
  }
  if (negative) {
    *value = magnitude == static_cast<unsigned long>(LONG_MAX) + 1 ? LONG_MIN : -static_cast<long>(magnitude);
  } else {
    *value = static_cast<long>(magnitude);
  }
  return i;
}

// Takes up to maxChars characters, stopping at whitespace or a zero byte. *consumed counts the
// skipped leading whitespace too and is set even when no word is found.
bool ReadWord(std::string_view text, size_t maxChars, std::string* word, size_t* consumed) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const size_t start = i;
  while (i < text.size() && text[i] != '\0' && !IsSpace(text[i]) && i - start < maxChars) ++i;
  if (consumed) *consumed = i;
  if (i == start) return false;
  word->assign(text.substr(start, i - start));
  return true;
}

// Reads "major.minor" into hundredths with at most two minor digits, allowing blanks after the dot
// and between the digits: "2.15" gives 215 and returns 3, "2.1" gives 210 and returns 2. It
// returns 1 with *version untouched when no digit follows the dot, and 0 when there is no number.
int ReadVersion(std::string_view text, long* version) {
  // A version in hundredths is kept in 32 bits: a larger major number is
  // not a version (and major * 100 could not even be computed).
  constexpr long kMaxMajor = INT32_MAX / 100 - 1;
  long major = 0;
  const size_t used = ReadLong(text, &major);
  if (used == 0) return 0;
  if (major > kMaxMajor || major < -kMaxMajor) return 1;
  size_t i = used;
  if (i >= text.size() || text[i] != '.') return 1;
  ++i;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i >= text.size() || !IsDigit(text[i])) return 1;
  const long first = text[i] - '0';
  ++i;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i >= text.size() || !IsDigit(text[i])) {
    *version = major * 100 + first * 10;
    return 2;
  }
  *version = major * 100 + first * 10 + (text[i] - '0');
  return 3;
}

std::string_view TrimLineEnd(std::string_view command) {
  while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) command.remove_suffix(1);
  return command;
}

// Escapes CR and LF by name and other control bytes as two uppercase hex digits, so byte 0x1B
// becomes "\x1B".
std::string Printable(std::string_view raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Reads at most eight hex digits after leading whitespace and stops at the first other character,
// so "1F" gives 31 and "0x1F" gives 0. "FFFFFFFF" fits the 64-bit sum and becomes -1 in the
// int32_t.
bool ReadHex(std::string_view text, int32_t* value) {
  size_t p = 0;
  while (p < text.size() && IsSpace(text[p])) ++p;
  int64_t v = 0;
  size_t digits = 0;
  for (; p < text.size() && digits < 8; ++p, ++digits) {
    const char c = text[p];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    v = v * 16 + d;
  }
  if (digits == 0) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace orlo::text
