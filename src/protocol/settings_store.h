// The captured settings of an instrument: one field per setting, held as the
// text the instrument printed (or as an integer), a flag word of what was
// actually read, and the two named record lists "eqn" and "user".
//
// Result codes:
//   ExtractNames: 1; kErrMissingArgument (-10) an empty set;
//     kErrOutOfRange (-11) an unknown record type.
//   AlphabetizeRecords: ExtractNames' codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

class InstrumentLink;

// Flag bits of the settings (SettingsStore::captured and the capture words).
constexpr uint32_t kSetName = 0x1;
constexpr uint32_t kSetSn = 0x2;
constexpr uint32_t kSetPValues = 0x4;  // p0, p3, p5, lwidth, ltemp, current, p1
constexpr uint32_t kSetLang = 0x8;
constexpr uint32_t kSetContr = 0x10;
constexpr uint32_t kSetFvals = 0x20;
constexpr uint32_t kSetUvals = 0x40;
constexpr uint32_t kSetUnits = 0x80;
constexpr uint32_t kSetAdc = 0x100;
constexpr uint32_t kSetInt = 0x200;
constexpr uint32_t kSetAdccal = 0x400;
constexpr uint32_t kSetConfig = 0x800;
constexpr uint32_t kSetWtoffset = 0x1000;
constexpr uint32_t kSetP1offset = 0x2000;
constexpr uint32_t kSetAuto = 0x4000;
constexpr uint32_t kSetUsage = 0x8000;
constexpr uint32_t kSetWtfactory = 0x20000;
constexpr uint32_t kSetAdc15 = 0x40000;
constexpr uint32_t kSetAdc30 = 0x80000;
constexpr uint32_t kSetSample = 0x100000;
constexpr uint32_t kSetCal = 0x200000;
constexpr uint32_t kSetP = 0x400000;  // p (in fvals), pv (in uvals), c76
constexpr uint32_t kSetPCUnits = 0x800000;
constexpr uint32_t kSetLocation = 0x1000000;
constexpr uint32_t kSetChai = 0x2000000;
constexpr uint32_t kSetExtCal = 0x4000000;
constexpr uint32_t kSetUserRecords = 0x8000000;
constexpr uint32_t kSetEqnRecords = 0x10000000;
constexpr uint32_t kSetTadj = 0x20000000;
constexpr uint32_t kSetHadjTau = 0x40000000;
constexpr uint32_t kSetSys = 0x80000000;

// The longest text value kept of a setting or a record. Values are kept
// whole through capture, file and restore; the instrument's answer line
// holds at most about 500 characters, and a longer value is counted as not
// captured rather than kept cut.
constexpr size_t kMaxValueChars = 500;
// A new serial number given by the operator: at most this many characters.
constexpr size_t kNewSerialChars = 15;

// Entries of the shared p-value / cal record storage.
constexpr size_t kPValueSlots = 20;
// The p-value group in its slots: p0, p3, p5, lwidth, ltemp, current, p1.
constexpr size_t kPValueCount = 7;

struct SettingsStore {
  std::string name;
  std::string sn;
  std::array<std::string, kPValueSlots> pvalues;  // p-value group, or cal records
  long lang = 0;
  long contr = 0;
  std::string fvals;  // also the p value (Moistra KVT, TALVEN)
  std::string uvals;  // uvals or pvuser; the pv value on Moistra KVT
  long units = 0;
  std::string adc;
  long intValue = 0;  // "int": read, never written back
  std::string adccal;
  std::string config;
  std::string wtoffset;
  std::string p1offset;
  std::string autoValue;
  std::string usage;
  std::string wtfactory;
  std::string adc15;
  std::string adc30;
  std::string sample;
  std::string pcUnits;
  std::string location;
  std::string chai;
  std::string extCal;
  std::string tadj;
  std::string hadj;
  long tau = 0;
  std::string sys;
  std::string c76;

  uint8_t identityType = 0;  // device table row the values came from
  uint32_t captured = 0;     // the settings actually read (kSet... bits)

  bool operator==(const SettingsStore&) const = default;
};

constexpr int32_t kRecordsEqn = 1;
constexpr int32_t kRecordsUser = 2;
// The most records of one set that are read, written and kept in a file.
// An instrument reporting more is not captured at all (kErrTooManyRecords):
// the restore empties the set before it writes the records back, so a part
// of them would lose the rest.
constexpr int32_t kMaxRecords = 999;
constexpr size_t kRecordNameChars = 32;

struct Record {
  std::string name;   // up to 32 characters, derived from the value
  std::string value;  // up to kMaxValueChars characters

  bool operator==(const Record&) const = default;
};

struct RecordSet {
  std::vector<Record> records;
  int32_t count() const { return static_cast<int32_t>(records.size()); }
};

// "eqn" for type 1, "user" for type 2, "" otherwise.
const char* RecordSetName(int32_t type);

// Names every record of the set from its value: "eqn" values up to their
// first blank (at most 20 characters, '_' read as a blank and '`' as a
// comma); "user" values are Base64 text whose decoded fourth tab-separated
// field (at most 9 characters) is the name; a decoded text with fewer than
// three tabs gives an empty name.
int32_t ExtractNames(InstrumentLink* link, RecordSet* set, int32_t type);

// ExtractNames, then an insertion sort by upper-cased name in which equal
// names count as "before" (a later record moves ahead of an equal one).
int32_t AlphabetizeRecords(InstrumentLink* link, RecordSet* set, int32_t type);

// Standard-alphabet Base64; characters outside the alphabet and padding
// count as 0. The text stops at the first decoded zero byte.
std::string DecodeBase64(const std::string& text);

}  // namespace orlo
