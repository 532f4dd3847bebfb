// The simulator's own table of instrument rows. Memory maps and loader rates
// are those of the maker's device list; the settings are the ones each
// instrument's firmware answers to, with plausible factory values.
#include "sim/instrument_types.h"

#include <cctype>
#include <initializer_list>

namespace orlo::sim {
namespace {

// Standard Base64 with '=' padding. Each full 3-byte group becomes four characters, so "Man" gives
// "TWFu".
std::string Base64(const std::string& text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(text[i]) << 16 | static_cast<uint8_t>(text[i + 1]) << 8 |
                       static_cast<uint8_t>(text[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  // One or two bytes are left over. Two bytes give three characters and one '=' ("Ma" gives
  // "TWE="). One byte gives two characters and "==".
  if (i < text.size()) {
    uint32_t v = static_cast<uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<uint8_t>(text[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The config number of the Moistra 4 family carries the sum of the serial
// number's character codes.
std::string ConfigWithSerial(uint32_t base, const std::string& serial) {
  // Example: base 40000 and serial "AB" give 40000 + 65 + 66 = 40131, returned as the decimal
  // string "40131".
  uint32_t sum = base;
  for (char c : serial) sum += static_cast<uint8_t>(c);
  return std::to_string(sum);
}

// These build single-value settings whose last field is empty; only the kind differs between them.
SettingSpec Text(const char* word, const char* value) { return {word, SettingKind::kText, {value}, ""}; }
SettingSpec Int(const char* word, const char* value) { return {word, SettingKind::kInteger, {value}, ""}; }

// Each record is Base64-encoded before being stored, while EqnRecords keeps its records as plain
// text.
SettingSpec UserRecords() {
  return {"user",
          SettingKind::kRecords,
          {Base64("1\t0\t3\tGravel\t0.31\t0.05"), Base64("2\t0\t3\tpeat\t0.62\t0.11"),
           Base64("3\t1\t3\tLoam\t0.44\t0.07")},
          "users"};
}

SettingSpec EqnRecords() {
  return {"eqn", SettingKind::kRecords, {"Sandy_Loam 0.12 0.45 1.02", "Clay`Silt 0.30 0.61 0.98"}, "eqn"};
}

// Copies the arguments in order into the row. Callers must keep the same sequence: code, name,
// extended, restart wait, flash first and last, info start, segment count, segment size, loader
// baud, login.
InstrumentType Row(const char* code, const char* name, bool extended, uint32_t restartMs,
                   uint32_t first, uint32_t last, uint32_t infoStart, uint32_t infoSegments,
                   uint32_t infoBytes, int32_t baud, bool login) {
  InstrumentType t;
  t.replyCode = code;
  t.name = name;
  t.extended = extended;
  t.restartWaitMs = restartMs;
  t.flashFirst = first;
  t.flashLast = last;
  t.infoStart = infoStart;
  t.infoSegments = infoSegments;
  t.infoSegmentBytes = infoBytes;
  t.loaderBaud = baud;
  t.needsLogin = login;
  return t;
}

InstrumentType Small(const char* code, const char* name, uint32_t restartMs, bool login) {
  // The shared map used by every Small row: main flash 0x1100..0xF9FF, two 128-byte INFO segments
  // at 0x1000, and a 9600 baud loader.
  return Row(code, name, false, restartMs, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, login);
}

InstrumentType Logger(InstrumentType t) {
  // Marks a logger without adding settings, unlike LoggerRow.
  t.logger = true;
  return t;
}

// ADC calibration as the loggers print it: five slope/offset pairs and
// their sum mod 256.
std::string AdcCal(std::initializer_list<unsigned> pairs) {
  std::string out;
  unsigned sum = 0;
  for (unsigned v : pairs) {
    out += std::to_string(v) + " ";
    sum += v;
  }
  return out + std::to_string(sum % 256);
}

// The settings a logger class keeps, each under the command word it
// answers to, with the values it leaves production with. What a firmware
// version answers of them is decided by its LoggerProfile.
InstrumentType LoggerRow(InstrumentType t) {
  t.logger = true;
  const std::string code = t.replyCode;
  // These three flags are all derived from the reply code, so LoggerRow only fills in settings for
  // the codes it compares against here.
  const bool kv20 = code == "KV20";
  const bool siteFamily = kv20 || code == "ZQ8" || code == "TLR";
  const bool radio = code == "KV2" || kv20 || code == "FH" || code == "ZQ8";
  auto add = [&](const char* word, const std::string& value) { t.settings.push_back(Text(word, value.c_str())); };
  struct Identity {
    const char* code;
    const char* name;
    const char* serial;
  };
  // Covers all six codes passed to LoggerRow. A code missing from this table would get no "i" or
  // "sn" setting.
  static const Identity kIds[] = {{"KV2", "K2N4417", "KV2-004417"},   {"KV2B", "K2B5230", "KV2B-005230"},
                                  {"KV20", "K20N8841", "KV20-008841"}, {"FH", "FHUB0312", "FH-000312"},
                                  {"ZQ8", "ZQ8N2207", "ZQ8-002207"},   {"TLR", "TLR40455", "TLR4-000455"}};
  for (const Identity& id : kIds) {
    if (code == id.code) {
      add("i", id.name);
      add("sn", id.serial);
    }
  }
  if (siteFamily) {
    // Any siteFamily code other than KV20 or ZQ8 falls through to the last id, which is correct
    // only while TLR is the sole remaining member.
    add("devid", code == "KV20" ? "K20D8841" : code == "ZQ8" ? "ZQ8D2207" : "TLRD0455");
    add("report", "1");
    add("depth", "10 30 60 90 120");
    add("site", "North Ridge plot 4");
    add("lat", "44.56710");
    add("long", "-123.27830");
    add("tz", "-32");
  }
  // FH is the only logger row here without "w" and "padc". KV2B gets 900 while the others get 600.
  if (code != "FH") {
    add("w", code == "KV2B" ? "900" : "600");
    add("padc", "60");
  }
  if (code != "FH" && code != "KV2") add("ports", "1 1 2 0 3");
  // The trait byte is kept inverted: KV20 radio + cellular (0x9), zQ8
  // radio (0x1), TLR4 neither.
  if (siteFamily) add("trait", kv20 ? "246" : code == "ZQ8" ? "254" : "255");
  // Example values: ZQ8 gives 16, KV20 gives 2, KV2 gives 1, and TLR, the remaining siteFamily
  // member, gives 0.
  if (code == "KV2" || siteFamily) add("r", code == "ZQ8" ? "16" : kv20 ? "2" : code == "KV2" ? "1" : "0");
  if (kv20 || code == "FH" || code == "ZQ8" || code == "TLR") add("data", "1");
  if (kv20 || code == "KV2B") add("build", "20240715a");
  if (siteFamily) {
    // These lists sum to 696 and 685, so the printed checksums are 184 and 173, the sums mod 256.
    add("adc30", AdcCal({128, 12, 130, 9, 127, 14, 129, 11, 126, 10}));
    add("adc15", AdcCal({131, 7, 125, 15, 133, 6, 124, 18, 130, 8}));
  }
  if (kv20) {
    add("apn", "iot.fieldnet");
    add("user", "orlo");
    add("passwd", "k7-field");
    add("host", "ingest.quorvel-devices.example");
    add("authkey", "3F52C65E740A16177791401A59362780");
    add("ipport", "8443");
  }
  // Radio covers KV2, KV20, FH and ZQ8, so KV2B and TLR get no radio channel settings.
  if (radio) {
    add("rch", "3");
    add("rsch", "1A2B");
    add("rver", "10A5");
  }
  return t;
}

// Rows are returned in this order. Reply codes are unique, so FindInstrumentType's first match is
// the only match.
std::vector<InstrumentType> BuildTable() {
  std::vector<InstrumentType> rows;
  rows.push_back(LoggerRow(Small("KV2", "Kv2", 1000, false)));
  rows.push_back(LoggerRow(Small("KV2B", "Kv2b", 1000, false)));
  rows.push_back(LoggerRow(Small("KV20", "Kv20", 6000, false)));
  rows.push_back(LoggerRow(Small("FH", "FieldHub", 6000, false)));
  rows.push_back(Logger(Small("LH", "LinkHub", 4000, false)));

  InstrumentType mlite = Small("MLITE", "Moistra Lite", 8500, true);
  mlite.settings = {Text("sn", "ML-5521"), Int("lang", "1"), Int("contr", "7"),
                    Text("fvals", "0.12 0.34 0.56"), Text("uvals", "1.0 2.0 3.0"),
                    Text("hadj", "0.25"), Int("tau", "30")};
  rows.push_back(mlite);

  InstrumentType tqp = Small("TQP", "TQ5 Plus", 7000, false);
  tqp.settings = {Text("sn", "TQ-88120"), Int("contr", "9"), Int("units", "2"), Text("adc", "2048"),
                  Text("sample", "5")};
  rows.push_back(tqp);

  InstrumentType zr = Small("ZR60", "Lumivar ZR-60", 3000, false);
  zr.settings = {Text("adccal", "1.004 0.002"), Text("loc", "North plot"), Text("x", "0.85"),
                 Text("ext", "1.10"), Text("sn", "ZR-6021"), Int("contr", "5"), Text("config", "3")};
  rows.push_back(zr);

  InstrumentType sfx = Small("SFX", "Stomaflux", 7000, false);
  sfx.settings = {Text("sn", "SF-1207"), Int("contr", "6"), Text("fvals", "0.45 0.55"), Int("units", "1")};
  rows.push_back(sfx);

  // This row has no settings, so FindSetting returns null for every word on it.
  rows.push_back(Row("ORVID-TE", "Digital Sensor", true, 1000, 0x8000, 0x88000, 0x1800, 4, 128, 9600, false));

  InstrumentType ksig = Small("KSIG", "Moistsorb IG", 2000, false);
  ksig.settings = {Text("sn", "KS-4410"), Text("adccal", "0.998 0.001"), Text("wtoffset", "0.05"),
                   Text("p1offset", "-0.02"), Text("auto", "600"), Text("wtfactory", "1.25"),
                   Text("sys", "2")};
  rows.push_back(ksig);

  InstrumentType z3u = Small("Z3U", "Moistra Series 3", 2000, true);
  z3u.settings = {Text("adccal", "1.001 0.000"), Text("config", "17")};
  rows.push_back(z3u);

  InstrumentType vcd = Small("VCD", "VCD", 7000, false);
  vcd.settings = {Text("i", "VCD7"), Text("sn", "VC-3310")};
  rows.push_back(vcd);

  // The extended rows built with Row share this map: flash 0x2100..0x1FF00, three 64-byte INFO
  // segments at 0x1000, and a 57600 baud loader.
  InstrumentType vr = Row("VR", "Veritor", true, 2000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, false);
  vr.settings = {Text("i", "VERI01"), Text("sn", "VR-10442"), Int("contr", "6"),
                 Text("adc15", "1.0021 0.0003"), Text("adc30", "0.9987 0.0011"),
                 {"cal", SettingKind::kIndexed, {"0 1.000 0.000", "1 1.002 0.010", "2 0.998 -0.004"}, ""}};
  rows.push_back(vr);

  InstrumentType ms4 = Row("MS4", "Moistra 4", true, 14000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, true);
  // The config value depends on the serial, so changing "sn" here without also passing the new
  // serial to ConfigWithSerial leaves them inconsistent.
  ms4.settings = {Text("sn", "MS4-00731"), Text("config", ConfigWithSerial(40000, "MS4-00731").c_str()),
                  UserRecords(), EqnRecords(), Text("tadj", "0.5"), Text("pvuser", "0.1 0.2 0.3"),
                  Int("sensor", "0")};
  rows.push_back(ms4);

  InstrumentType kvt = Row("KVT", "Moistra KVT", true, 9500, 0x5C00, 0x3BFFF, 0x1800, 3, 128, 57600, false);
  kvt.settings = {Text("sn", "KVT-1183"), Text("config", "5"), Text("p", "0.71"), Text("pv", "0.29"),
                  Text("c76", "1"), UserRecords(), Text("tadj", "0.2")};
  rows.push_back(kvt);

  InstrumentType hx = Small("HX7D", "HX7D", 2000, true);
  hx.settings = {Text("sn", "HX-7704"), Text("config", "12")};
  rows.push_back(hx);

  rows.push_back(LoggerRow(Small("ZQ8", "zQ8", 6000, false)));
  rows.push_back(LoggerRow(Small("TLR", "TLR4 Logger", 6000, false)));

  InstrumentType pre = Small("PRE", "Moistra Pre", 2000, true);
  pre.settings = {Text("sn", "PRE-0093"), Text("config", "8")};
  rows.push_back(pre);

  rows.push_back(Logger(Row("SPRIGO", "sprigo", true, 6000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, false)));

  InstrumentType tdl = Row("MS4TDL", "Moistra 4 TDL", true, 8000, 0x8000, 0x27FFF, 0x1800, 4, 128, 57600, false);
  tdl.settings = {Text("sn", "TDL-2291"), Text("p0", "0.10"), Text("p3", "0.30"), Text("p5", "0.50"),
                  Text("lwidth", "12.5"), Text("ltemp", "21.0"), Text("current", "4.2"),
                  Text("p1", "0.11"), Text("config", ConfigWithSerial(40000, "TDL-2291").c_str()),
                  UserRecords(), EqnRecords(), Text("tadj", "0.4"), Text("pvuser", "0.4 0.5"),
                  Int("sensor", "0")};
  rows.push_back(tdl);

  InstrumentType qhi = Row("QHI", "TALVEN", true, 8000, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, false);
  qhi.settings = {Text("sn", "QH240417"), Int("contr", "8"), Text("usage", "Field survey"),
                  Text("p", "101.325"), Text("units", "kPa"), Text("tadj", "0.0")};
  rows.push_back(qhi);

  InstrumentType draw = Row("DRAWFLO", "DrawFlo", false, 2000, 0x8000, 0xF9FF, 0x1000, 3, 64, 9600, false);
  draw.settings = {Text("sn", "DF-5120")};
  rows.push_back(draw);
  return rows;
}

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::vector<InstrumentType>& AllInstrumentTypes() {
  // The table is built once, on the first call. Function-local static initialization is
  // thread-safe, and the references and pointers handed out stay valid until program exit.
  static const std::vector<InstrumentType> table = BuildTable();
  return table;
}

const InstrumentType* FindInstrumentType(const std::string& replyCode) {
  // Only the query is uppercased, so lookup is case-insensitive only because every stored code is
  // already uppercase: "kv2" finds "KV2".
  const std::string wanted = Upper(replyCode);
  for (const InstrumentType& t : AllInstrumentTypes()) {
    if (t.replyCode == wanted) return &t;
  }
  return nullptr;
}

const SettingSpec* FindSetting(const InstrumentType& type, const std::string& word) {
  for (const SettingSpec& s : type.settings) {
    // Words are compared exactly, case included, and the first match wins.
    if (s.word == word) return &s;
  }
  return nullptr;
}

// Example: flashFirst 0x1100 gives 0x1400.
uint32_t IdBlockAddressOf(const InstrumentType& type) { return type.flashFirst + 0x300; }

uint32_t MainFlashEnd(const InstrumentType& type) {
  // Rounds one past flashLast up to a 512-byte boundary, then never returns below 0x10000.
  // Examples: 0xF9FF gives 0x10000, 0x1FF00 gives 0x20000, and 0x3BFFF gives 0x3C000.
  const uint32_t end = (type.flashLast + 1 + 511) & ~uint32_t{511};
  return end < 0x10000 ? 0x10000 : end;
}

uint32_t InfoEnd(const InstrumentType& type) {
  // Example: start 0x1000 with three 64-byte segments ends at 0x10C0.
  return type.infoStart + type.infoSegments * type.infoSegmentBytes;
}

}  // namespace orlo::sim
