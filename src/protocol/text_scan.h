// Small text helpers shared by the protocol sources: the answers of the
// instruments are searched and read as plain text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orlo::text {

inline bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }
inline bool Contains(std::string_view text, char what) { return text.find(what) != std::string_view::npos; }

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpper(c);
  return out;
}

// Reads a decimal number the way "%ld" does: blanks skipped, an optional
// sign, at least one digit. Values beyond the range of long are clamped.
// Returns the characters consumed, 0 when no number was there.
size_t ReadLong(std::string_view text, long* value);

// Reads hexadecimal digits the way "%x" does: blanks skipped, at most 8
// digits. Returns false when no digit was there.
bool ReadHex(std::string_view text, int32_t* value);

// Reads a word the way "%Ns" does: blanks skipped, then at most maxChars
// non-blank characters. Returns false when no word was there.
bool ReadWord(std::string_view text, size_t maxChars, std::string* word, size_t* consumed = nullptr);

// Reads "<major>.<d><d>" with the rules of "%d.%1d%1d" into
// major*100 + d*10 + d, a missing second digit counting 0. Returns the
// number of fields read (0..3); the version is set from 2 fields on. A
// major number whose version would not fit 32 bits counts as 1 field.
int ReadVersion(std::string_view text, long* version);

// The command text without its trailing CR/LF, for log lines.
std::string_view TrimLineEnd(std::string_view command);

// Text for a log line: CR, LF and other control characters are shown as
// \r, \n and \xNN so that one message stays one line.
std::string Printable(std::string_view raw);

}  // namespace orlo::text
