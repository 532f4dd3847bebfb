// The data loggers' command family: their settings with the forms each one
// takes and prints, the clock as time and date (or as seconds), the old KV2
// firmware with "show", "hertz", "time" and "term", and the radio settings.
// Which members a firmware answers follows its LoggerProfile; the rest
// answer "ERROR". Replies byte for byte are listed in sim/README.md.
#include <cmath>
#include <map>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "sim/firmware.h"

namespace orlo::sim {
namespace {

// Splits at the first blank only: "-t 12:00:00" gives "-t" and "12:00:00"; with no blank, the rest
// is empty.
void Split(const std::string& text, std::string* head, std::string* rest) {
  const size_t blank = text.find(' ');
  *head = text.substr(0, blank);
  *rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

// A decimal integer (optional '-') within [lo, hi].
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  // Takes at most 11 characters, an optional leading '-' and then only digits, so "+5", "-" and ""
  // fail, and atoll cannot overflow. Example: "-48" with the range -48 to 56 gives -48.
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() > 11) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  const int64_t v = std::atoll(text.c_str());
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Both length bounds are inclusive, and every byte must lie between blank and tilde.
bool Printable(const std::string& text, size_t minLen, size_t maxLen) {
  if (text.size() < minLen || text.size() > maxLen) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// What the loggers accept as their name (the radio login name).
bool ValidName(const std::string& name) {
  // A name is 1 to 8 bytes with no blank, control byte or listed punctuation, and may not exactly
  // equal a command word. The match is case-sensitive, so "Show" passes while "show" fails.
  static const char* const kReserved[] = {
      "ERROR", "Unsupported", "volt", "show", "yes", "hertz", "time", "dump", "erase",
      "login", "logout", "query", "help", "temp", "scan", "term", "ping", "post",
      "get", "set", "teltst", "ack", "nack", "OK", "boot"};
  if (name.empty() || name.size() > 8) return false;
  for (const char* r : kReserved) {
    if (name == r) return false;
  }
  for (unsigned char c : name) {
    if (c < '!' || c >= 127) return false;
    if (std::string("?\\\"/<>*|:;,").find(static_cast<char>(c)) != std::string::npos) return false;
  }
  return true;
}

// count unsigned values 0..255 separated by blanks, printed back with one
// blank between them.
bool ParseBytes(const std::string& text, size_t count, std::vector<int64_t>* values, std::string* printed) {
  // Blanks between values may repeat, lead or trail, and the values are printed back in one form:
  // "1  002 3 4 5" with count 5 prints "1 2 3 4 5".
  values->clear();
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) break;
    const size_t end = text.find(' ', at);
    int64_t v = 0;
    // The extra '-' test refuses "-0", which ParseInt would otherwise take as 0 within the range.
    if (!ParseInt(text.substr(at, end - at), 0, 255, &v) || text[at] == '-') return false;
    values->push_back(v);
    at = end == std::string::npos ? text.size() : end;
  }
  if (values->size() != count) return false;
  printed->clear();
  for (size_t i = 0; i < values->size(); ++i) printed->append((i ? " " : "") + std::to_string((*values)[i]));
  return true;
}

// ADC calibration: slope/offset pairs and a last value that is their sum
// mod 256.
bool ParseAdc(const std::string& text, size_t count, std::string* printed) {
  // With count 3, "200 100 44" passes because 200 + 100 = 300 and 300 mod 256 = 44, while "200 100
  // 45" fails.
  std::vector<int64_t> v;
  if (!ParseBytes(text, count, &v, printed)) return false;
  int64_t sum = 0;
  for (size_t i = 0; i + 1 < v.size(); ++i) sum += v[i];
  return sum % 256 == v.back();
}

// Degrees of latitude or longitude; an empty value is 0.
bool ParseDegrees(const std::string& text, double limit, std::string* printed) {
  double v = 0;
  if (!text.empty()) {
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    // The negated comparison also refuses NaN. Example: "-33.5" with limit 90 prints "-33.50000",
    // and an empty value prints "0.00000".
    if (*end != '\0' || !(std::fabs(v) <= limit)) return false;
  }
  char out[32];
  std::snprintf(out, sizeof out, "%.5f", v);
  *printed = out;
  return true;
}

bool ParseKey(const std::string& text, std::string* printed) {
  // The key must be exactly 32 hexadecimal digits; lower-case letters are raised, so the stored
  // key is always upper case.
  if (text.size() != 32) return false;
  printed->clear();
  for (char c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    printed->push_back(c);
  }
  return true;
}

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from 1 March so that the leap day falls last. Worked: 2000-01-01 becomes year
  // 1999 with month index 10, so doy is 306, doe is 146037 and era is 4, giving day 10957.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  // The inverse of DaysFromCivil: day 10957 gives back 2000-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp + (mp < 10 ? 3 : -9);
  *y = yoe + era * 400 + (*m <= 2);
}

// The day number of 2000-01-01 (10957), from which the instrument clock counts.
const int64_t kEpoch2000Days = DaysFromCivil(2000, 1, 1);

std::string DateTimeText(int64_t seconds) {
  // Negative clocks print as the origin. Example: 90061 seconds is day 1 plus 3661 seconds,
  // printed as "Date\Time: 2000-01-02 01:01:01".
  if (seconds < 0) seconds = 0;
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(seconds / 86400 + kEpoch2000Days, &y, &m, &d);
  const int64_t tod = seconds % 86400;
  char text[64];
  std::snprintf(text, sizeof text, "Date\\Time: %04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(y),
                static_cast<int>(m), static_cast<int>(d), static_cast<int>(tod / 3600),
                static_cast<int>(tod / 60 % 60), static_cast<int>(tod % 60));
  return text;
}

// "a<sep>b<sep>c" as three decimal numbers.
bool ParseTriple(const std::string& text, char sep, int64_t out[3]) {
  // The third part runs to the end of the text, so "1:2:3:4" fails on "3:4"; each part must be 0
  // to 9999 with no sign.
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? text.find(sep, at) : text.size();
    if (end == std::string::npos) return false;
    const std::string part = text.substr(at, end - at);
    if (part.empty() || part[0] == '-' || !ParseInt(part, 0, 9999, &out[i])) return false;
    at = end + 1;
  }
  return true;
}

// Describes one logger setting word: which profile capability bits let a firmware read or write
// it, how a value is checked and printed back, and which fitted module it needs.
struct LoggerWord {
  const char* word;
  uint32_t readCaps;   // any of these bits; 0: every firmware
  uint32_t writeCaps;  // any of these bits; 0: every firmware
  enum Form { kName, kText, kWord, kInt, kFive, kDegrees, kAdc, kKey, kHex, kReadOnly } form;
  int64_t lo, hi;      // kText/kWord: length; kInt/kHex: value; kDegrees: hi is the limit
  enum Fit { kAlways, kRadio, kCellular } fit = kAlways;
};

// Words are looked up by exact match. trait is read under kTrait but written under kSite, and rver
// is never writable.
const LoggerWord kWords[] = {
    {"i", 0, 0, LoggerWord::kName, 1, 8},
    {"sn", 0, 0, LoggerWord::kText, 1, 15},
    {"devid", cap::kSite, cap::kSite, LoggerWord::kWord, 1, 8},
    {"report", cap::kSite, cap::kSite, LoggerWord::kInt, 0, 65535},
    {"depth", cap::kSite, cap::kSite, LoggerWord::kFive, 0, 255},
    {"site", cap::kSite, cap::kSite, LoggerWord::kText, 1, 25},
    {"lat", cap::kPosition, cap::kPosition, LoggerWord::kDegrees, 0, 90},
    {"long", cap::kPosition, cap::kPosition, LoggerWord::kDegrees, 0, 180},
    {"tz", cap::kSite, cap::kSite, LoggerWord::kInt, -48, 56},
    {"w", cap::kWakePadc, cap::kWakePadc, LoggerWord::kInt, 0, 86400},
    {"padc", cap::kWakePadc, cap::kWakePadc, LoggerWord::kInt, 0, 65535},
    {"ports", cap::kPorts, cap::kPorts, LoggerWord::kFive, 0, 255},
    {"trait", cap::kTrait, cap::kSite, LoggerWord::kInt, 0, 255},
    {"r", cap::kRadioMode, cap::kRadioMode, LoggerWord::kInt, 0, 255},
    {"data", cap::kData, cap::kData, LoggerWord::kInt, 0, 65535},
    {"build", cap::kBuild, cap::kBuild, LoggerWord::kText, 1, 16},
    {"adc30", cap::kAdc | cap::kAdcOne, cap::kAdc | cap::kAdcOne, LoggerWord::kAdc, 0, 255},
    {"adc15", cap::kAdc | cap::kAdcOne, cap::kAdc | cap::kAdcOne, LoggerWord::kAdc, 0, 255},
    {"apn", 0, 0, LoggerWord::kText, 1, 35, LoggerWord::kCellular},
    {"user", 0, 0, LoggerWord::kText, 0, 35, LoggerWord::kCellular},
    {"passwd", 0, 0, LoggerWord::kText, 0, 35, LoggerWord::kCellular},
    {"host", 0, 0, LoggerWord::kText, 1, 63, LoggerWord::kCellular},
    {"authkey", 0, 0, LoggerWord::kKey, 32, 32, LoggerWord::kCellular},
    {"ipport", 0, 0, LoggerWord::kInt, 0, 65535, LoggerWord::kCellular},
    {"rch", cap::kRadio, cap::kRadio, LoggerWord::kHex, 0, 6, LoggerWord::kRadio},
    {"rsch", cap::kRadio, cap::kRadio, LoggerWord::kHex, 0, 0xFFFF, LoggerWord::kRadio},
    {"rver", cap::kRadio, 0, LoggerWord::kReadOnly, 0, 0, LoggerWord::kRadio},
};

// A linear search that returns nullptr for any word not in the table, the empty word included.
const LoggerWord* FindWord(const std::string& word) {
  for (const LoggerWord& w : kWords) {
    if (word == w.word) return &w;
  }
  return nullptr;
}

// The value as the logger prints it back; false when it takes no such value.
bool Normalise(const LoggerWord& w, const std::string& value, uint32_t caps, std::string* printed) {
  int64_t n = 0;
  std::vector<int64_t> bytes;
  // Text forms are stored exactly as sent once they pass the check, while number forms are printed
  // back anew, so "set -report 0042" stores "42".
  switch (w.form) {
    case LoggerWord::kName:
      *printed = value;
      return ValidName(value);
    case LoggerWord::kText:
      *printed = value;
      return Printable(value, static_cast<size_t>(w.lo), static_cast<size_t>(w.hi));
    case LoggerWord::kWord:
      *printed = value;
      return Printable(value, static_cast<size_t>(w.lo), static_cast<size_t>(w.hi)) &&
             value.find(' ') == std::string::npos;
    case LoggerWord::kInt:
      if (!ParseInt(value, w.lo, w.hi, &n)) return false;
      *printed = std::to_string(n);
      return true;
    case LoggerWord::kFive:
      return ParseBytes(value, 5, &bytes, printed);
    case LoggerWord::kDegrees:
      return ParseDegrees(value, static_cast<double>(w.hi), printed);
    case LoggerWord::kAdc:
      // Firmware with the kAdc bit takes eleven values, ten plus their checksum; firmware with
      // kAdcOne takes three.
      return ParseAdc(value, (caps & cap::kAdc) ? 11 : 3, printed);
    case LoggerWord::kKey:
      return ParseKey(value, printed);
    case LoggerWord::kHex:
      n = ParseHex(value);
      // ParseHex's result is range-checked against lo and hi and then stored in HexText's form, so
      // rch takes 0 to 6.
      if (n < w.lo || n > w.hi) return false;
      *printed = HexText(static_cast<int32_t>(n));
      return true;
    case LoggerWord::kReadOnly:
      return false;
  }
  return false;
}

// trait is stored inverted, so the bits are 255 minus its value. Trait 254 gives bit 0 and trait
// 247 gives bit 3; -1 means no trait is stored.
int32_t TraitBits(const std::map<std::string, std::string>& values) {
  const auto it = values.find("trait");
  if (it == values.end()) return -1;
  return 255 - std::atoi(it->second.c_str());
}

}  // namespace

std::string Firmware::LoggerName() const {
  if (!logger_) return {};
  const auto it = ctx_.state.settings.values.find("i");
  return it == ctx_.state.settings.values.end() ? std::string() : it->second;
}

bool Firmware::RadioFitted() const {
  if (!(profile_.caps & cap::kRadio)) return false;
  // Classes without a trait always carry their radio.
  const int32_t bits = TraitBits(ctx_.state.settings.values);
  // Bit 0 of the inverted trait marks a fitted radio.
  return bits < 0 || (bits & 0x1) != 0;
}

bool Firmware::CellularFitted() const {
  // Only the KV20 can have a cellular module, and only when a stored trait has bit 3 set.
  const int32_t bits = TraitBits(ctx_.state.settings.values);
  return profile_.classCode == "KV20" && bits >= 0 && (bits & 0x8) != 0;
}

void Firmware::Store(const std::string& word, const std::string& value) {
  // Persists the value before waiting out the setting write time; callers answer after this
  // returns.
  ctx_.state.settings.values[word] = value;
  ctx_.hooks.Persist();
  ctx_.hooks.Sleep(ctx_.config.timing.SettingWriteMs());
}

bool Firmware::ExecuteLogger(const std::string& verb, const std::string& args) {
  // Clock commands are checked first, so time and date words never reach LoggerGet. "set -baud"
  // goes to the common handler and its capability gate, and so do "ver" and "batt". Any other dash
  // word with get or set is answered here, and reset is refused.
  if (!profile_.newFirmware) return ExecuteOldLogger(verb, args);
  if (LoggerClock(verb, args)) return true;
  if (verb == "set" && args.compare(0, 5, "-baud") == 0) return false;  // common, gated there
  // args must be longer than one byte, so a bare "get -" falls through to the common commands.
  if ((verb == "get" || verb == "set") && args.size() > 1 && args[0] == '-') {
    std::string word, rest;
    Split(args.substr(1), &word, &rest);
    if (word == "ver" || word == "batt") return false;
    if (verb == "get") {
      LoggerGet(word, rest);
    } else {
      LoggerSet(word, rest);
    }
    return true;
  }
  if (verb == "reset") {
    Answer("ERROR");
    return true;
  }
  return false;
}

void Firmware::LoggerGet(const std::string& word, const std::string& rest) {
  auto& values = ctx_.state.settings.values;
  std::string name = word;
  // Before 2.00 the KV20 reads its upload key as "teakey".
  const bool teaKeyFirmware = profile_.classCode == "KV20" && profile_.version < 200;
  if (word == "authkey" && teaKeyFirmware) name.clear();
  if (word == "teakey") name = teaKeyFirmware ? "authkey" : "";
  const LoggerWord* w = FindWord(name);
  const auto it = values.find(name);
  // ERROR wins over "No Radio": an unknown word, trailing text, a word this row does not store, a
  // missing read capability or an unfitted cellular module all fail before the radio check.
  if (w == nullptr || !rest.empty() || it == values.end() || (w->readCaps && !(profile_.caps & w->readCaps)) ||
      (w->fit == LoggerWord::kCellular && !CellularFitted())) {
    Answer("ERROR");
    return;
  }
  if (w->fit == LoggerWord::kRadio && !RadioFitted()) {
    Answer("No Radio");
    return;
  }
  Answer(it->second);
}

void Firmware::LoggerSet(const std::string& word, const std::string& rest) {
  auto& values = ctx_.state.settings.values;
  const LoggerWord* w = FindWord(word);
  if (w == nullptr || values.find(word) == values.end() || (w->writeCaps && !(profile_.caps & w->writeCaps)) ||
      w->form == LoggerWord::kReadOnly || (w->fit == LoggerWord::kCellular && !CellularFitted())) {
    Answer("ERROR");
    return;
  }
  if (w->fit == LoggerWord::kRadio && !RadioFitted()) {
    Answer("No Radio");
    return;
  }
  std::string printed;
  // The value is normalised before the ZQ8 check, so "set -r 016" on a ZQ8 passes as 16, while any
  // other radio mode fails.
  if (!Normalise(*w, rest, profile_.caps, &printed) || (profile_.classCode == "ZQ8" && word == "r" && printed != "16")) {
    Answer("ERROR");
    return;
  }
  Store(word, printed);
  // The KV2 answers for the logger and for its radio module.
  Answer(w->fit == LoggerWord::kRadio && profile_.classCode == "KV2" ? "OK\r\rOK" : "OK");
}

// The clock commands: time and date, or seconds where the firmware keeps
// its clock that way. true when the line was a clock command.
bool Firmware::LoggerClock(const std::string& verb, const std::string& args) {
  // A firmware keeps its clock either as seconds (kClockSeconds) or as time and date. Asking in
  // the form it lacks, or any clock command on a firmware without kClock, answers ERROR.
  const bool oldFirmware = !profile_.newFirmware;
  const bool isTime = (verb == "set" && (args.compare(0, 3, "-t ") == 0 || args.compare(0, 3, "-d ") == 0)) ||
                      (verb == "get" && args == "-t") || (oldFirmware && verb == "time" && args.empty());
  const bool isSeconds = (verb == "get" && args == "-sec") || (verb == "set" && args.compare(0, 5, "-sec ") == 0);
  if (!isTime && !isSeconds) return false;
  const bool hasClock = (profile_.caps & cap::kClock) != 0;
  const bool seconds = (profile_.caps & cap::kClockSeconds) != 0;
  if (!hasClock || isSeconds != seconds) {
    Answer("ERROR");
    return true;
  }
  if (isSeconds) return false;  // the common "get -sec" / "set -sec"

  DeviceClock& clock = ctx_.state.clock;
  const int64_t now = clock.Now(ctx_.hooks.UnixNow());
  if (verb != "set") {
    Answer(DateTimeText(now));
    return true;
  }
  int64_t f[3] = {0, 0, 0};
  int64_t next = -1;
  // Setting the time keeps the current day, and setting the date keeps the current time of day; a
  // negative clock counts as day 0 at 00:00:00.
  const int64_t day = now >= 0 ? now / 86400 : 0;
  const int64_t tod = now >= 0 ? now % 86400 : 0;
  if (args[1] == 't') {
    if (ParseTriple(args.substr(3), ':', f) && f[0] < 24 && f[1] < 60 && f[2] < 60) {
      // Example: with the clock in day 9500, "set -t 13:05:00" gives 9500 * 86400 + 47100.
      next = day * 86400 + f[0] * 3600 + f[1] * 60 + f[2];
    }
  } else if (ParseTriple(args.substr(3), '-', f) && f[0] >= 2000 && f[0] <= 2099 && f[1] >= 1 && f[1] <= 12 &&
             f[2] >= 1) {
    // The day is checked by a round trip: "2026-04-31" maps to 1 May, the day comes back as 1
    // rather than 31, and the date is refused.
    const int64_t days = DaysFromCivil(f[0], f[1], f[2]);
    int64_t y = 0, m = 0, d = 0;
    CivilFromDays(days, &y, &m, &d);
    if (d == f[2]) next = (days - kEpoch2000Days) * 86400 + tod;  // no 31 April
  }
  if (next < 0) {
    Answer("ERROR");
    return true;
  }
  clock.setTo = next;
  clock.setAtUnix = ctx_.hooks.UnixNow();
  ctx_.hooks.Persist();
  // Old firmware acknowledges a clock write with the bare prompt, and new firmware with OK.
  if (oldFirmware) {
    ctx_.hooks.Send("\r>", rate_);
  } else {
    Answer("OK");
  }
  return true;
}

// The KV2 before 2.00: no "get" at all; "show" gives name, version, radio
// mode, measurement interval and restarts; "hertz" and "time" read the
// PADC frequency and the clock; a write is acknowledged by the bare prompt.
bool Firmware::ExecuteOldLogger(const std::string& verb, const std::string& args) {
  // Settings are read through operator[], so a word that is not stored shows as empty text in
  // "show".
  auto& values = ctx_.state.settings.values;
  // On version 164 and below, "hertz" answers ERROR and "set -p" is refused.
  const bool hasPadc = profile_.version > 164;
  // This firmware has no get or reset, so both are refused here, "get -t" included, before any
  // other handler sees them.
  if (verb == "get" || verb == "reset") {
    Answer("ERROR");
    return true;
  }
  if (LoggerClock(verb, args)) return true;
  if (verb == "show" && args.empty()) {
    Answer("ID: " + values["i"] + "\rVersion: " + id_.version + "\rRadio: " + values["r"] + "\rWake: " +
           values["w"] + "\rResets: " + std::to_string(resets_));
    return true;
  }
  if (verb == "hertz" && args.empty()) {
    Answer(hasPadc ? values["padc"] : "ERROR");
    return true;
  }
  if (verb == "term" && args.empty()) {
    // Entering term mode resets the radio model; from here on OnHeard hands every byte to
    // TermByte.
    termMode_ = true;
    termLine_.clear();
    ownRadio_.Reset();
    Answer("OK");
    return true;
  }
  if (verb == "yes" && args.empty()) {
    if (!ctx_.hooks.Sleep(ctx_.config.timing.DataEraseMs())) return true;
    // This firmware ends its erase answer with '!' and no prompt.
    if (ctx_.faults.dataflashFail) {
      ctx_.hooks.Send("\rDataFlash FAIL!", rate_);
      return true;
    }
    // As with the common "yes", the records clear only after the erase delay has passed.
    ctx_.state.dataRecords = 0;
    ctx_.hooks.Persist();
    ctx_.hooks.Send("\rData erased OK!", rate_);
    return true;
  }
  if (verb == "set") {
    std::string word, rest;
    // Only "set -X value" with a dash is read; without the dash the word is empty and the line
    // answers ERROR. Only i, w, r and padc can be set.
    Split(args.size() > 1 && args[0] == '-' ? args.substr(1) : std::string(), &word, &rest);
    if (word == "p" && hasPadc) word = "padc";
    const LoggerWord* w = (word == "i" || word == "w" || word == "r" || word == "padc") ? FindWord(word) : nullptr;
    std::string printed;
    if (w == nullptr || !Normalise(*w, rest, profile_.caps, &printed)) {
      Answer("ERROR");
      return true;
    }
    Store(word, printed);
    // The write is acknowledged with the bare prompt, not OK.
    ctx_.hooks.Send("\r>", rate_);
    return true;
  }
  return false;  // login, logout, post, boot: as every firmware
}

// Old KV2 pass-through: every byte goes to the logger's radio module until
// the line "term" comes back.
void Firmware::TermByte(char c) {
  auto& values = ctx_.state.settings.values;
  // The carriage return that ends a line is itself passed to the radio, unless the line was
  // "term". termLine_ keeps at most 16 bytes, which is enough to recognise "term".
  if (c == '\r' && termLine_ == "term") {
    termLine_.clear();
    ownRadio_.DropLine();
    termMode_ = false;
    Answer("OK");
    return;
  }
  if (c == '\r') {
    termLine_.clear();
  } else if (termLine_.size() < 16) {
    termLine_.push_back(c);
  }
  // The module is loaded from the stored channel, sub-channel and version before every byte. Any
  // change it reports is written back as hex text and persisted, so edits made in term mode are
  // kept in the persistent state.
  ownRadio_.channel = ParseHex(values["rch"]);
  ownRadio_.subChannel = ParseHex(values["rsch"]);
  ownRadio_.version = values["rver"];
  std::string reply;
  ownRadio_.OnByte(c, &reply);  // data for the air: nobody is listening
  if (ownRadio_.TakeChanged()) {
    values["rch"] = HexText(ownRadio_.channel);
    values["rsch"] = HexText(ownRadio_.subChannel);
    ctx_.hooks.Persist();
  }
  // Whatever the module answers goes back on the line at the firmware's rate.
  if (!reply.empty()) ctx_.hooks.Send(reply, rate_);
}

}  // namespace orlo::sim
