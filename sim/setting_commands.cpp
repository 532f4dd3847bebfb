/*
 * Runs get, set and reset for one instrument row against DeviceSettings. The text after the verb
 * must start with "-WORD", which picks the row's SettingSpec. Text and integer kinds live in
 * values, indexed and record kinds in lists, both keyed by the spec's word. Every malformed
 * request answers "ERROR" as kAnswered. Only kNotASetting leaves the line to the caller.
 */
#include "sim/setting_commands.h"

#include <cstdlib>

namespace orlo::sim {
namespace {

// Stored values may hold 1 to 255 characters.
constexpr size_t kValueMax = 255;

void Split(const std::string& text, std::string* head, std::string* rest) {
  // Splits at the first blank only: "3 a b" gives "3" and "a b". With no blank, rest is empty.
  const size_t blank = text.find(' ');
  *head = text.substr(0, blank);
  *rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

bool ParseIndex(const std::string& text, int limit, int* index) {
  // One to three decimal digits below limit: "007" gives 7, while "12a" and "1000" fail.
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v >= limit) return false;
  *index = v;
  return true;
}

bool IsInteger(const std::string& text) {
  // An optional minus and up to eleven characters in all; a lone "-" fails.
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() > 11) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

SettingOutcome Error(std::string* reply) {
  *reply = "ERROR";
  return SettingOutcome::kAnswered;
}

SettingOutcome Get(const SettingSpec& setting, DeviceSettings* settings, const std::string& rest,
                   std::string* reply) {
  if (setting.kind == SettingKind::kText || setting.kind == SettingKind::kInteger) {
    // Scalar settings take no argument; "get -W 1" on one answers ERROR.
    if (!rest.empty()) return Error(reply);
    *reply = settings->values[setting.word];
    return SettingOutcome::kAnswered;
  }
  const std::vector<std::string>& list = settings->lists[setting.word];
  if (rest.empty()) {
    // Without an index only a record list answers, with its entry count; an indexed setting then
    // answers ERROR.
    if (setting.kind != SettingKind::kRecords) return Error(reply);
    *reply = std::to_string(list.size());
    return SettingOutcome::kAnswered;
  }
  int index = 0;
  const int limit = setting.kind == SettingKind::kIndexed ? kIndexedMax : kRecordsMax;
  // The index must be below the kind's maximum and inside the list. Empty entries, the gaps a set
  // past the end leaves, read as ERROR.
  if (!ParseIndex(rest, limit, &index) || static_cast<size_t>(index) >= list.size() ||
      list[static_cast<size_t>(index)].empty()) {
    return Error(reply);
  }
  *reply = list[static_cast<size_t>(index)];
  return SettingOutcome::kAnswered;
}

SettingOutcome Set(const SettingSpec& setting, DeviceSettings* settings, const std::string& rest,
                   std::string* reply) {
  if (setting.kind == SettingKind::kText || setting.kind == SettingKind::kInteger) {
    if (rest.empty() || rest.size() > kValueMax) return Error(reply);
    if (setting.kind == SettingKind::kInteger && !IsInteger(rest)) return Error(reply);
    // Integers are stored in normal form through atol: "007" becomes "7" and "-0" becomes "0".
    settings->values[setting.word] = setting.kind == SettingKind::kInteger ? std::to_string(std::atol(rest.c_str())) : rest;
    *reply = "OK";
    return SettingOutcome::kChanged;
  }
  std::string indexText, value;
  Split(rest, &indexText, &value);
  int index = 0;
  const int limit = setting.kind == SettingKind::kIndexed ? kIndexedMax : kRecordsMax;
  if (!ParseIndex(indexText, limit, &index) || value.empty() || value.size() > kValueMax) return Error(reply);
  std::vector<std::string>& list = settings->lists[setting.word];
  const size_t at = static_cast<size_t>(index);
  // A record list grows only at its end: setting entry 3 of a three-entry list appends, and entry
  // 4 answers ERROR. An indexed list grows to fit: "set -W 5 v" on an empty one leaves entries 0
  // to 4 empty.
  if (setting.kind == SettingKind::kRecords && at > list.size()) return Error(reply);
  if (at >= list.size()) list.resize(at + 1);
  list[at] = value;
  *reply = "OK";
  return SettingOutcome::kChanged;
}

}  // namespace

SettingOutcome RunSettingCommand(const InstrumentType& type, DeviceSettings* settings,
                                 const std::string& verb, const std::string& args, std::string* reply) {
  // The text after the verb needs a '-' and at least one more character; otherwise it names no
  // setting.
  if (args.size() < 2 || args[0] != '-') return SettingOutcome::kNotASetting;
  std::string word, rest;
  Split(args.substr(1), &word, &rest);

  if (verb == "reset") {
    for (const SettingSpec& setting : type.settings) {
      // Only record lists match, by their reset word and with nothing after it; the first such
      // setting in the row's order is emptied.
      if (setting.kind == SettingKind::kRecords && setting.resetWord == word && rest.empty()) {
        settings->lists[setting.word].clear();
        *reply = "OK";
        return SettingOutcome::kChanged;
      }
    }
    return SettingOutcome::kNotASetting;
  }
  const SettingSpec* setting = FindSetting(type, word);
  if (setting == nullptr) return SettingOutcome::kNotASetting;
  if (verb == "get") return Get(*setting, settings, rest, reply);
  if (verb == "set") return Set(*setting, settings, rest, reply);
  // Any other verb with a known setting word is also left to the caller.
  return SettingOutcome::kNotASetting;
}

}  // namespace orlo::sim
