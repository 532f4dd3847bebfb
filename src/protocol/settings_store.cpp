// Record names and the order in which records are written back.
#include "protocol/settings_store.h"

#include <string>

#include "link/result_codes.h"
#include "protocol/instrument_link.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

constexpr size_t kEqnNameChars = 20;
constexpr size_t kUserNameChars = 9;
constexpr int kUserNameField = 3;  // the fourth tab-separated field

// Maps one character of the standard Base64 alphabet to its 6-bit value: 'A' gives 0, 'a' gives
// 26, '0' gives 52.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // padding and anything outside the alphabet
}

// Takes the value up to its first blank (the whole value if it has none), cuts it to
// kEqnNameChars, then swaps the marker characters, which keeps the length: "Flow_rate`2 x+1" gives
// "Flow rate,2".
std::string EqnName(const std::string& value) {
  std::string name = value.substr(0, value.find(' '));
  if (name.size() > kEqnNameChars) name.resize(kEqnNameChars);
  for (char& c : name) {
    if (c == '_') c = ' ';
    if (c == '`') c = ',';
  }
  return name;
}

// Skips three tabs of the decoded text and takes the field up to the next tab or the end: decoded
// "a\tb\tc\tName\tx" gives "Name". The cut to kUserNameChars comes last.
std::string UserName(const std::string& value) {
  const std::string decoded = DecodeBase64(value);
  size_t from = 0;
  for (int field = 0; field < kUserNameField; ++field) {
    const size_t tab = decoded.find('\t', from);
    if (tab == std::string::npos) return std::string();
    from = tab + 1;
  }
  const size_t end = decoded.find('\t', from);
  std::string name = decoded.substr(from, end == std::string::npos ? std::string::npos : end - from);
  if (name.size() > kUserNameChars) name.resize(kUserNameChars);
  return name;
}

// a goes before b: compared upper-cased, at most kRecordNameChars
// characters; a name that ends first, or equal names, go before.
bool Before(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < kRecordNameChars; ++i) {
    const unsigned char ca = static_cast<unsigned char>(text::ToUpper(i < a.size() ? a[i] : '\0'));
    const unsigned char cb = static_cast<unsigned char>(text::ToUpper(i < b.size() ? b[i] : '\0'));
    if (ca == '\0') return true;
    if (ca != cb) return ca < cb;
  }
  return true;
}

}  // namespace

const char* RecordSetName(int32_t type) {
  switch (type) {
    case kRecordsEqn: return "eqn";
    case kRecordsUser: return "user";
    default: return "";
  }
}

// Each full group of four characters becomes three bytes built from its four 6-bit values; one to
// three characters left at the end are dropped.
std::string DecodeBase64(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i + 4 <= text.size(); i += 4) {
    const uint32_t group = (static_cast<uint32_t>(Base64Value(text[i])) << 18) |
                           (static_cast<uint32_t>(Base64Value(text[i + 1])) << 12) |
                           (static_cast<uint32_t>(Base64Value(text[i + 2])) << 6) |
                           static_cast<uint32_t>(Base64Value(text[i + 3]));
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    out.push_back(static_cast<char>((group >> 8) & 0xFF));
    out.push_back(static_cast<char>(group & 0xFF));
  }
  // Padding counts as 0, so a padded last group ends in zero bytes; cutting at the first zero
  // removes them, and also anything after a zero byte inside the text.
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

// Overwrites the name of every record; a null or empty set is refused with kErrMissingArgument
// before the type is checked.
int32_t ExtractNames(InstrumentLink* link, RecordSet* set, int32_t type) {
  DiagLog* log = link ? link->log : nullptr;
  if (!set || set->records.empty()) {
    LogMessage(log, kLogEvent, kProtocolTag, "ExtractNames found an null record pointer");
    return kErrMissingArgument;
  }
  if (type != kRecordsEqn && type != kRecordsUser) {
    LogMessage(log, kLogError, kProtocolTag, "ExtractNames found an unexpected record type \"%d\"", type);
    return kErrOutOfRange;
  }
  for (Record& record : set->records) {
    record.name = type == kRecordsEqn ? EqnName(record.value) : UserName(record.value);
  }
  return kOk;
}

// Each record is swapped leftwards while it goes Before its neighbour, so records already in
// strictly increasing order are not moved and n records take at most n(n-1)/2 swaps.
int32_t AlphabetizeRecords(InstrumentLink* link, RecordSet* set, int32_t type) {
  const int32_t r = ExtractNames(link, set, type);
  if (r < 0) return r;
  std::vector<Record>& records = set->records;
  for (size_t i = 1; i < records.size(); ++i) {
    for (size_t j = i; j > 0 && Before(records[j].name, records[j - 1].name); --j) {
      std::swap(records[j], records[j - 1]);
    }
  }
  return kOk;
}

}  // namespace orlo
