// Reading the version document (see version_document.h).
#include "web/version_document.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <QUrl>

#include "web/web_codes.h"

namespace orlo {
namespace {

constexpr size_t kMaxLinkChars = 999;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string TrimEnd(std::string text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

// The whole number the text is, or 0 when it is not one.
long WholeNumber(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return (end && *end == '\0') ? v : 0;
}

// The decimal number the text is (such as 1.08), always with a point
// whatever the process's locale: the document is the same for every
// desktop, and a German or French desktop must read 1.08 as 108 too. Blanks
// before it and a plus sign are taken as strtod takes them; a comma, an
// exponent or anything after the number makes it no number.
bool DecimalNumber(const std::string& text, double* value) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin != end && IsBlank(*begin)) ++begin;
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  const std::from_chars_result read = std::from_chars(begin, end, *value, std::chars_format::fixed);
  return read.ec == std::errc() && read.ptr == end && std::isfinite(*value);
}

bool IsWebAddress(const std::string& link) {
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

VersionDocument ParseVersionDocument(const std::string& text) {
  VersionDocument doc;
  doc.code = kErrWebDocument;
  const size_t at = text.find("http");
  if (at == std::string::npos) return doc;
  const std::string link = TrimEnd(text.substr(at, kMaxLinkChars));
  const std::string versionText = TrimEnd(text.substr(0, at == 0 ? 0 : at - 1));

  double value = static_cast<double>(WholeNumber(versionText));
  if (value < 10) {
    double decimal = 0;
    if (!DecimalNumber(versionText, &decimal)) return doc;
    value = decimal < 100 ? decimal * 100 : decimal;
  }
  if (value < 0 || value > 4294967295.0) return doc;
  if (!IsWebAddress(link)) return doc;
  doc.version = static_cast<uint32_t>(std::floor(value + 0.5));
  doc.link = link;
  doc.download = link.find(".exe") != std::string::npos;
  doc.code = 1;
  return doc;
}

}  // namespace orlo
