// The instrument rows the simulator can play: the hardware (memory map,
// loader rate) and what its firmware keeps (login, settings with their
// factory values). Kept apart from the updater's own device table on
// purpose, so a wrong value on one side shows up as a failing exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlo::sim {

enum class SettingKind {
  kText,     // "get -W" / "set -W value"
  kInteger,  // the same, value must be a decimal integer
  kIndexed,  // "get -W N" / "set -W N value", N from 0 to kIndexedMax - 1
  kRecords,  // "get -W" gives the count, "get -W N", "set -W N value",
             // "reset -Ws" or "reset -W" empties the list (see resetWord)
};

constexpr int kIndexedMax = 20;
constexpr int kRecordsMax = 1000;

struct SettingSpec {
  std::string word;          // command word without the dash: "sn", "i", "cal", "user"
  SettingKind kind = SettingKind::kText;
  std::vector<std::string> defaults;  // one value; lists: one per entry
  std::string resetWord;     // kRecords: the argument of "reset" ("users", "eqn")
};

struct InstrumentType {
  std::string replyCode;     // what "get -ver" starts with: "QHI"
  std::string name;          // display name: "TALVEN"
  bool extended = false;     // flash above 0xFFFF, five-digit loader addresses
  uint32_t restartWaitMs = 0;
  uint32_t flashFirst = 0;   // main flash the updater erases
  uint32_t flashLast = 0;
  uint32_t infoStart = 0;
  uint32_t infoSegments = 0;
  uint32_t infoSegmentBytes = 0;
  int32_t loaderBaud = 9600;
  bool needsLogin = false;
  bool logger = false;       // a data logger (its settings: the logger command family)
  std::vector<SettingSpec> settings;
};

// The row for a reply code (compared case-insensitively); null when unknown.
const InstrumentType* FindInstrumentType(const std::string& replyCode);

// Every row, in table order.
const std::vector<InstrumentType>& AllInstrumentTypes();

// The setting of a type by command word; null when the type has none.
const SettingSpec* FindSetting(const InstrumentType& type, const std::string& word);

// Flash layout derived from the row.
uint32_t IdBlockAddressOf(const InstrumentType& type);  // flash first + 0x300
uint32_t MainFlashEnd(const InstrumentType& type);      // one past the last main flash byte
uint32_t InfoEnd(const InstrumentType& type);           // one past the last INFO byte

}  // namespace orlo::sim
