// Finding key="value" lines in a settings file's text.
#include <charconv>
#include <string>
#include <system_error>

#include "protocol/instrument_link.h"
#include "protocol/settings_file.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Offset just past the '=' of the first line that starts with key and '=',
// npos when there is none.
size_t FindKeyLine(std::string_view text, std::string_view key) {
  if (key.empty()) return std::string_view::npos;
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const bool lineStart = at == 0 || IsLineEnd(text[at - 1]);
    const size_t after = at + key.size();
    if (lineStart && after < text.size() && text[after] == '=') return after + 1;
  }
  return std::string_view::npos;
}

// The value of key: from the double quote after the '=' to the next double
// quote on the same line (or the line's end). False when the key or the
// opening quote on its line is missing.
bool FindKeyValue(std::string_view text, std::string_view key, std::string_view* value) {
  size_t p = FindKeyLine(text, key);
  if (p == std::string_view::npos) return false;
  while (p < text.size() && text[p] != '"' && !IsLineEnd(text[p])) ++p;
  if (p >= text.size() || text[p] != '"') return false;
  const size_t from = p + 1;
  size_t end = from;
  while (end < text.size() && text[end] != '"' && !IsLineEnd(text[end])) ++end;
  *value = text.substr(from, end - from);
  return true;
}

}  // namespace

bool HasKey(std::string_view fileText, std::string_view key) {
  return FindKeyLine(fileText, key) != std::string_view::npos;
}

bool ReadKeyText(InstrumentLink* link, std::string_view fileText, std::string_view key, std::string* value,
                 size_t maxChars) {
  if (!value) return false;
  value->clear();
  std::string_view found;
  if (!FindKeyValue(fileText, key, &found)) return false;
  if (found.size() > maxChars) {
    // Cut, it would be written back into the instrument as something else.
    LogMessage(link ? link->log : nullptr, kLogError, kProtocolTag,
               "ReadKeyText refused the value of %.*s: %d characters, at most %d are kept",
               static_cast<int>(key.size()), key.data(), static_cast<int>(found.size()), static_cast<int>(maxChars));
    return false;
  }
  value->assign(found);
  return !value->empty();
}

bool ReadKeyLong(InstrumentLink* /*link*/, std::string_view fileText, std::string_view key, long* value) {
  std::string_view found;
  if (!value || !FindKeyValue(fileText, key, &found)) return false;
  long number = 0;
  if (text::ReadLong(found, &number) == 0) return false;
  *value = number;
  return true;
}

bool ReadKeyDouble(InstrumentLink* /*link*/, std::string_view fileText, std::string_view key, double* value) {
  std::string_view found;
  if (!value || !FindKeyValue(fileText, key, &found)) return false;
  // from_chars reads the point as the decimal separator whatever the
  // process locale is.
  size_t p = 0;
  while (p < found.size() && text::IsSpace(found[p])) ++p;
  if (p < found.size() && found[p] == '+') ++p;
  double number = 0;
  const auto [end, error] = std::from_chars(found.data() + p, found.data() + found.size(), number);
  if (error != std::errc()) return false;
  *value = number;
  return true;
}

}  // namespace orlo
