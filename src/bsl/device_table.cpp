/*
 * Maps the word a device sends to identify itself onto a row of fixed properties, and turns the
 * identity reply into a DeviceIdentity. ParseIdentityReply reads the word and a version in
 * hundredths. FindDeviceTypeByCode turns the word into a row index, and FillIdentity copies that
 * row into the identity. Row 0 stands in for anything unknown or out of range. The table ends in
 * an entry that serves only to stop the search.
 */
#include "bsl/device_table.h"

#include <cstring>

#include "link/result_codes.h"

namespace orlo {
namespace {

// FillIdentity uses this to set updatable: kNever and kAlways are fixed, and kFrom holds once the
// version reaches updatableFrom.
enum class Updatable : uint8_t { kNever, kAlways, kFrom };

struct DeviceRow {
  const char* code;  // upper-case reply code
  const char* name;  // display name
  bool savesSettings, erasesData, checksBattery, needsLogin, setsClock;
  bool postInit, followUp, extendedAddressing;
  uint32_t restartWaitMs;
  uint32_t flashFirst, flashLast;
  uint32_t infoStart, infoSegments, infoSegmentBytes;
  uint32_t loaderBaud;
  Updatable updatable;
  uint32_t updatableFrom;   // lowest updatable version for kFrom
  uint32_t windowLow;       // version window, 0/0 = none
  uint32_t windowHigh;
  uint32_t sensorType;
};

// One-letter aliases keep the updatable column short in the rows below.
constexpr Updatable N = Updatable::kNever;
constexpr Updatable A = Updatable::kAlways;
constexpr Updatable F = Updatable::kFrom;

// Columns: reply code, display name,
//   save settings, erase data, battery, login, clock, post init, follow-up,
//   extended addressing, restart wait ms, flash first, flash last,
//   INFO start, INFO segments, INFO segment bytes, loader baud,
//   updatable rule, updatable from, window low, window high, sensor type.
// Row 10 (the digital sensor) carries its fixed memory map and sensor type.
// The entry after the last row closes the reply codes; it is never matched.
constexpr DeviceRow kRows[kDeviceTableRows + 1] = {
    {"UNKNOWN", "UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, N, 0, 0, 0, 0},
    {"KV2", "Kv2", 1, 0, 1, 0, 1, 1, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, N, 0, 0, 0, 0},
    {"KV2B", "Kv2b", 1, 0, 1, 0, 1, 1, 0, 0, 1000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"KV20", "Kv20", 1, 1, 1, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, F, 103, 0, 0, 0},
    {"FH", "FieldHub", 1, 1, 1, 0, 0, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, F, 105, 0, 0, 0},
    {"LH", "LinkHub", 1, 1, 0, 0, 0, 1, 0, 0, 4000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, N, 0, 0, 0, 0},
    {"MLITE", "Moistra Lite", 1, 0, 0, 1, 0, 0, 0, 0, 8500, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, F, 118, 0, 0, 0},
    {"TQP", "TQ5 Plus", 1, 1, 1, 0, 1, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"ZR60", "Lumivar ZR-60", 1, 1, 0, 0, 1, 0, 1, 0, 3000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, F, 150, 0, 0, 0},
    {"SFX", "Stomaflux", 1, 1, 1, 0, 1, 0, 1, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"ORVID-TE", "Digital Sensor", 0, 0, 0, 0, 0, 0, 0, 1, 1000, 0x8000, 0x88000, 0x1800, 4, 128, 9600, A, 0, 0, 0, 93},
    {"KSIG", "Moistsorb IG", 1, 1, 0, 0, 1, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"Z3U", "Moistra Series 3", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, F, 351, 0, 0, 0},
    {"VCD", "VCD", 1, 0, 1, 0, 0, 0, 0, 0, 7000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"VR", "Veritor", 1, 1, 1, 0, 1, 0, 0, 1, 2000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, A, 0, 0, 0, 0},
    {"MS4", "Moistra 4", 1, 1, 0, 1, 1, 0, 0, 1, 14000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, A, 0, 202, 999, 0},
    {"KVT", "Moistra KVT", 1, 1, 0, 0, 1, 0, 0, 1, 9500, 0x5C00, 0x3BFFF, 0x1800, 3, 128, 57600, A, 0, 0, 0, 0},
    {"HX7D", "HX7D", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"ZQ8", "zQ8", 1, 1, 1, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"TLR", "TLR4 Logger", 1, 1, 0, 0, 1, 1, 0, 0, 6000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"PRE", "Moistra Pre", 1, 0, 0, 1, 0, 0, 0, 0, 2000, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, A, 0, 0, 0, 0},
    {"SPRIGO", "sprigo", 1, 0, 0, 0, 1, 1, 0, 1, 6000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, A, 0, 0, 0, 0},
    {"MS4TDL", "Moistra 4 TDL", 1, 1, 0, 0, 1, 0, 0, 1, 8000, 0x8000, 0x27FFF, 0x1800, 4, 128, 57600, A, 0, 200, 299, 0},
    {"QHI", "TALVEN", 1, 1, 1, 0, 1, 0, 0, 1, 8000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, A, 0, 0, 0, 0},
    {"DRAWFLO", "DrawFlo", 1, 0, 1, 0, 0, 0, 0, 0, 2000, 0x8000, 0xF9FF, 0x1000, 3, 64, 9600, A, 0, 0, 0, 0},
    {"END", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N, 0, 0, 0, 0},
};

// kTargetDeviceType must index a real row, never the closing entry.
static_assert(kTargetDeviceType < kDeviceTableRows);

// These tests do not consult the locale, and a negative char is never a space, a digit or a
// lower-case letter.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Stops at '\0', which is not a space, so it never runs past the string.
const char* SkipSpace(const char* p) {
  while (IsSpace(*p)) ++p;
  return p;
}

// What the reply's fields read: the word (upper-cased, at most kMaxReplyWord
// characters kept), whether it was longer, and the version.
struct ReplyFields {
  std::string word;
  bool wordTooLong = false;
  uint32_t version = 0;
};

// Reads "word major.d1d2" with the scanf rules of "%s %d.%1d%1d": blanks are
// skipped before each number, a missing second digit counts 0. Returns the
// number of fields read. A negative major version, or one too large for a
// version in hundredths, counts as not read.
int ReadReplyFields(const char* reply, ReplyFields* out) {
  // Returns 0 for an empty or blank reply, 1 after the word alone, 2 after the major number, 3
  // with one digit after '.', and 4 with two. E.g. "abc 2.31" gives word "ABC", version 231 and 4.
  // "abc 2.3" gives 230 and 3, and "abc 2. 3 1" also gives 231.
  const char* p = SkipSpace(reply);
  if (*p == '\0') return 0;
  while (*p != '\0' && !IsSpace(*p)) {
    // Characters past kMaxReplyWord are consumed and only flagged, so reading still reaches the
    // number.
    if (out->word.size() < kMaxReplyWord) {
      out->word.push_back(ToUpper(*p));
    } else {
      out->wordTooLong = true;
    }
    ++p;
  }

  p = SkipSpace(p);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  if (!IsDigit(*p)) return 1;
  // The largest major for which major * 100 + 99 still fits in 32 bits.
  constexpr uint32_t kMaxMajor = (UINT32_MAX - 99) / 100;
  uint32_t major = 0;
  bool tooLarge = false;
  for (; IsDigit(*p); ++p) {
    // Once the major is too large, the remaining digits are only consumed.
    if (tooLarge) continue;
    major = major * 10 + static_cast<uint32_t>(*p - '0');
    if (major > kMaxMajor) tooLarge = true;
  }
  // A leading '-' is accepted only on zero, so "-0.50" reads as 50.
  if (tooLarge || (negative && major != 0)) return 1;

  if (*p != '.') return 2;
  p = SkipSpace(p + 1);
  if (!IsDigit(*p)) return 2;
  const uint32_t first = static_cast<uint32_t>(*p - '0');
  p = SkipSpace(p + 1);
  const uint32_t second = IsDigit(*p) ? static_cast<uint32_t>(*p - '0') : 0;
  out->version = major * 100 + first * 10 + second;
  return IsDigit(*p) ? 4 : 3;
}

}  // namespace

// A reply without '.' is not parsed: it yields type 0, version 0 and kOk. With '.', fewer than
// three fields returns kErrNotUnderstood and leaves identity untouched. An unknown or over-long
// word fills identity from row 0 with the parsed version and also returns kErrNotUnderstood.
int32_t ParseIdentityReply(const char* reply, DeviceIdentity* identity) {
  if (identity == nullptr || reply == nullptr || reply[0] == '\0') return kErrMissingArgument;

  int32_t result = kOk;
  uint32_t type = 0;
  uint32_t version = 0;
  if (std::strchr(reply, '.') != nullptr) {
    ReplyFields fields;
    if (ReadReplyFields(reply, &fields) < 3) return kErrNotUnderstood;
    version = fields.version;
    const int32_t found = fields.wordTooLong ? 0 : FindDeviceTypeByCode(fields.word.c_str());
    if (found > 0) {
      type = static_cast<uint32_t>(found);
    } else {
      result = kErrNotUnderstood;
    }
  }

  FillIdentity(type, version, identity);
  // The reply is stored after FillIdentity, which resets the whole identity, and is cut to
  // kMaxStoredReply characters.
  identity->reply.assign(reply, strnlen(reply, kMaxStoredReply));
  return result;
}

void FillIdentity(uint32_t type, uint32_t version, DeviceIdentity* identity) {
  if (identity == nullptr) return;
  // Type 0 and any type past the last row fall back to row 0.
  if (type < 1 || type >= static_cast<uint32_t>(kDeviceTableRows)) type = 0;
  const DeviceRow& row = kRows[type];

  *identity = DeviceIdentity{};
  identity->type = static_cast<uint8_t>(type);
  identity->version = version;
  identity->name = row.name;
  identity->restartWaitMs = row.restartWaitMs;
  identity->savesSettings = row.savesSettings;
  identity->erasesData = row.erasesData;
  identity->checksBattery = row.checksBattery;
  identity->needsLogin = row.needsLogin;
  identity->setsClock = row.setsClock;
  identity->postInit = row.postInit;
  identity->followUp = row.followUp;
  identity->extendedAddressing = row.extendedAddressing;
  identity->flashFirst = row.flashFirst;
  identity->flashLast = row.flashLast;
  identity->infoStart = row.infoStart;
  identity->infoSegments = row.infoSegments;
  identity->infoSegmentBytes = row.infoSegmentBytes;
  identity->loaderBaud = row.loaderBaud;
  identity->sensorType = row.sensorType;

  switch (row.updatable) {
    case Updatable::kNever: identity->updatable = false; break;
    case Updatable::kAlways: identity->updatable = true; break;
    // E.g. a row with updatableFrom 103 makes version 102 not updatable and version 103 updatable.
    case Updatable::kFrom: identity->updatable = version >= row.updatableFrom; break;
  }

  // Only a nonzero upper bound turns the window on; otherwise the reset leaves it off.
  if (row.windowHigh != 0) {
    identity->versionWindowApplies = true;
    identity->lowestVersion = row.windowLow;
    identity->highestVersion = row.windowHigh;
  }
}

// Unlike FindDeviceTypeByCode, this treats type 0 as a valid index and returns the row-0 code;
// out-of-range types fall back to row 0 as well.
const char* DeviceReplyCode(uint32_t type) {
  return type < static_cast<uint32_t>(kDeviceTableRows) ? kRows[type].code : kRows[0].code;
}

const char* DeviceDisplayName(uint32_t type) {
  return type < static_cast<uint32_t>(kDeviceTableRows) ? kRows[type].name : kRows[0].name;
}

// Exact, case-sensitive match on an upper-case word, starting at row 1 so the row-0 code never
// matches; no match or a null word gives 0.
int32_t FindDeviceTypeByCode(const char* upperCaseWord) {
  if (upperCaseWord == nullptr) return 0;
  // Rows 1 on, up to the closing entry.
  for (int32_t i = 1; std::strcmp(kRows[i].code, "END") != 0; ++i) {
    if (std::strcmp(kRows[i].code, upperCaseWord) == 0) return i;
  }
  return 0;
}

}  // namespace orlo
