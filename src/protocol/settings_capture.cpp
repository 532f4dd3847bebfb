// GetInstInfo and SetInstInfo: one step per setting flag, taken in a fixed
// order, each a "get" or "set" command of the instrument.
#include <array>
#include <string>

#include "link/result_codes.h"
#include "protocol/confirmed_write.h"
#include "protocol/device_rows.h"
#include "protocol/instrument_link.h"
#include "protocol/protocol_codes.h"
#include "protocol/settings_capture.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// This is the wait for each "get" or "set" command. The serial number write waits kSetSnWaitMs
// instead, and GetSn and SetSn each make up to kSnTries attempts.
constexpr uint32_t kGetWaitMs = 2000;
constexpr uint32_t kSetWaitMs = 2000;
constexpr uint32_t kSetSnWaitMs = 4000;
constexpr int kSnTries = 3;

// A setting read with one "get" and written with one "set": the command
// words, where it is kept, and the words of its "SetInstInfo set ..." line.
struct TextSetting {
  // The flag of this setting, both in the requested flags and in SettingsStore::captured.
  uint32_t bit;
  const char* get;
  const char* set;
  // The SettingsStore member that a read fills and a write sends.
  std::string SettingsStore::*field;
  const char* label;
};

struct NumberSetting {
  uint32_t bit;
  const char* get;
  const char* set;  // nullptr: never written back
  long SettingsStore::*field;
  const char* label;
};

// Steps::Get and Steps::Set look a flag up here first, then in kNumberSettings, and only then in
// their switch.
constexpr TextSetting kTextSettings[] = {
    {kSetName, "get -i", "set -i", &SettingsStore::name, "name"},
    {kSetFvals, "get -fvals", "set -fvals", &SettingsStore::fvals, "fvals"},
    {kSetConfig, "get -config", "set -config", &SettingsStore::config, "config"},
    {kSetAdc, "get -adc", "set -adc", &SettingsStore::adc, "adc"},
    {kSetSample, "get -sample", "set -sample", &SettingsStore::sample, "sample"},
    {kSetUsage, "get -usage", "set -usage", &SettingsStore::usage, "usage"},
    {kSetAdccal, "get -adccal", "set -adccal", &SettingsStore::adccal, "adccal"},
    {kSetWtoffset, "get -wtoffset", "set -wtoffset", &SettingsStore::wtoffset, "wtoffset"},
    {kSetWtfactory, "get -wtfactory", "set -wtfactory", &SettingsStore::wtfactory, "wtfactory"},
    {kSetP1offset, "get -p1offset", "set -p1offset", &SettingsStore::p1offset, "p1offset"},
    {kSetSys, "get -sys", "set -sys", &SettingsStore::sys, "sys"},
    {kSetAuto, "get -auto", "set -auto", &SettingsStore::autoValue, "autosec"},
    {kSetPCUnits, "get -units", "set -units", &SettingsStore::pcUnits, "pcUnits"},
    {kSetAdc15, "get -adc15", "set -adc15", &SettingsStore::adc15, "adc15"},
    {kSetAdc30, "get -adc30", "set -adc30", &SettingsStore::adc30, "adc30"},
    {kSetLocation, "get -loc", "set -loc", &SettingsStore::location, "location"},
    {kSetChai, "get -x", "set -x", &SettingsStore::chai, "chai"},
    {kSetExtCal, "get -ext", "set -ext", &SettingsStore::extCal, "ext"},
    {kSetTadj, "get -tadj", "set -tadj", &SettingsStore::tadj, "tadj"},
};

// Numbers are read as text and parsed with text::ReadLong. On a write the stored long goes out
// through std::to_string.
constexpr NumberSetting kNumberSettings[] = {
    {kSetLang, "get -lang", "set -lang", &SettingsStore::lang, "device language"},
    {kSetContr, "get -contr", "set -contr", &SettingsStore::contr, "device contrast"},
    {kSetUnits, "get -units", "set -units", &SettingsStore::units, "device units"},
    {kSetInt, "get -int", nullptr, &SettingsStore::intValue, "int"},
};

// The p-value group in its storage slots.
struct PValue {
  const char* name;
  bool onlyWhenSet;  // written back only when not empty
};
// Entry i is also slot i of store_.pvalues, so p0 is slot 0 and p1 is slot 6. When their read
// fails, p0 and p1 are cleared, and they are skipped on write while empty. The other entries keep
// their old value when a read fails.
constexpr std::array<PValue, kPValueCount> kPValues = {{
    {"p0", true}, {"p3", false}, {"p5", false}, {"lwidth", false}, {"ltemp", false}, {"current", false}, {"p1", true},
}};

// The first flag of this list that is still requested is handled next. With kSetLang and kSetSn
// both asked, "get -lang" goes before "get -sn".
constexpr uint32_t kGetOrder[] = {
    kSetLang,    kSetSn,       kSetContr,   kSetConfig,      kSetFvals,       kSetUvals,   kSetUnits,
    kSetAdc,     kSetSample,   kSetUsage,   kSetInt,         kSetAdccal,      kSetWtoffset, kSetWtfactory,
    kSetP1offset, kSetSys,     kSetAuto,    kSetPCUnits,     kSetName,        kSetAdc15,   kSetAdc30,
    kSetPValues, kSetCal,      kSetLocation, kSetChai,       kSetExtCal,      kSetEqnRecords, kSetUserRecords,
    kSetTadj,    kSetHadjTau,  kSetP,
};

// Writes use a different order: the serial number goes first, and both record sets go last, after
// every plain setting.
constexpr uint32_t kSetOrder[] = {
    kSetSn,      kSetLang,     kSetContr,   kSetFvals,       kSetConfig,      kSetUvals,   kSetUnits,
    kSetAdc,     kSetSample,   kSetUsage,   kSetAdccal,      kSetWtoffset,    kSetWtfactory, kSetP1offset,
    kSetSys,     kSetAuto,     kSetPCUnits, kSetName,        kSetAdc15,       kSetAdc30,   kSetPValues,
    kSetCal,     kSetLocation, kSetChai,    kSetExtCal,      kSetTadj,        kSetHadjTau, kSetP,
    kSetEqnRecords, kSetUserRecords,
};

const TextSetting* FindText(uint32_t bit) {
  for (const TextSetting& s : kTextSettings) {
    if (s.bit == bit) return &s;
  }
  return nullptr;
}

const NumberSetting* FindNumber(uint32_t bit) {
  for (const NumberSetting& s : kNumberSettings) {
    if (s.bit == bit) return &s;
  }
  return nullptr;
}

// These two types keep uvals under "-pvuser" instead of "-uvals", for reads and writes alike.
bool UsesPvUser(uint8_t type) { return type == row::kMoistra4 || type == row::kMoistra4TDL; }

// The cal record commands: "get -cal 0" ... "-cal 19"; the sprigo numbers
// them "-cal1" ... "-cal7".
struct CalNaming {
  const char* prefix;
  int first;
  int count;
};
// For the sprigo the naming is prefix "-cal", first 1, count 7, which gives "get -cal1" to "get
// -cal7". Every other type uses "-cal " from 0 over kPValueSlots records. Cal values go into the
// same store_.pvalues slots that the p-value group uses.
CalNaming CalNamingFor(uint8_t type) {
  if (type == row::kSprigo) return {"-cal", 1, 7};
  return {"-cal ", 0, static_cast<int>(kPValueSlots)};
}

// Steps maps each flag to its get or set commands on the link's channel and keeps the values in
// the link's SettingsStore. RunSteps drives it one flag at a time.
class Steps {
 public:
  explicit Steps(InstrumentLink* link) : link_(link), store_(link->store), log_(link->log) {}

  int32_t Get(uint32_t bit);
  int32_t Set(uint32_t bit);

 private:
  // A kept value counts only when two reads of it agree.
  int32_t GetText(const char* command, std::string* field) {
    return GetAgreedValueString(&link_->channel, command, kGetWaitMs, field, kMaxValueChars + 1);
  }
  // On any failure the value is left untouched. Text that ReadLong cannot parse gives
  // kErrNotUnderstood.
  int32_t GetNumber(const char* command, long* value) {
    std::string text;
    const int32_t r = GetText(command, &text);
    if (r < 0) return r;
    long number = 0;
    if (text::ReadLong(text, &number) == 0) return kErrNotUnderstood;
    *value = number;
    return kOk;
  }
  int32_t GetSn();
  int32_t GetPValues();
  int32_t GetCal();
  int32_t GetHadjTau();
  int32_t GetP();
  int32_t GetRecords(RecordSet* set, int32_t type, uint32_t bit);

  // One "set" command ("set -usage" + " " + value), confirmed by "OK" and
  // by reading the value back (confirmed_write.h); logs the line
  // "SetInstInfo set <label> to "<value>"".
  int32_t Send(const std::string& setWords, const std::string& value, uint32_t waitMs, const char* label);
  int32_t SetText(const char* set, const std::string& value, const char* label) {
    return Send(set, value, kSetWaitMs, label);
  }
  int32_t SetSn();
  int32_t SetPValues();
  int32_t SetCal();
  int32_t SetHadjTau();
  int32_t SetP();
  int32_t SetRecords(const char* reset, RecordSet* set, int32_t type);

  // Only a successful step sets its bit. A failure leaves a bit from an earlier capture as it was.
  void Mark(uint32_t bit, int32_t status) {
    if (status > 0) store_.captured |= bit;
  }

  InstrumentLink* link_;
  SettingsStore& store_;
  DiagLog* log_;
};

int32_t Steps::Get(uint32_t bit) {
  if (const TextSetting* s = FindText(bit)) {
    const int32_t r = GetText(s->get, &(store_.*(s->field)));
    Mark(bit, r);
    // A failed "sample" read is not counted as a failure.
    return bit == kSetSample ? kOk : r;
  }
  if (const NumberSetting* s = FindNumber(bit)) {
    long value = 0;
    const int32_t r = GetNumber(s->get, &value);
    // The stored number changes only when the read succeeds.
    if (r > 0) store_.*(s->field) = value;
    Mark(bit, r);
    return r;
  }
  switch (bit) {
    case kSetSn: return GetSn();
    case kSetUvals: {
      const char* command = UsesPvUser(link_->identityType) ? "get -pvuser" : "get -uvals";
      const int32_t r = GetText(command, &store_.uvals);
      Mark(bit, r);
      return r;
    }
    case kSetPValues: return GetPValues();
    case kSetCal: return GetCal();
    case kSetHadjTau: return GetHadjTau();
    case kSetP: return GetP();
    case kSetEqnRecords: return GetRecords(&link_->eqn, kRecordsEqn, bit);
    case kSetUserRecords: return GetRecords(&link_->user, kRecordsUser, bit);
    default: return kErrNotUnderstood;
  }
}

// Makes up to kSnTries reads and stops retrying at once on a closed port or an echo. An answer
// that holds "OK" is cleared and counted as not understood, so it is retried.
int32_t Steps::GetSn() {
  int32_t r = kErrNotUnderstood;
  for (int attempt = 0; attempt < kSnTries; ++attempt) {
    r = GetText("get -sn", &store_.sn);
    // "OK" is an answer to some other command, not a serial number.
    if (r > 0 && text::Contains(store_.sn, "OK")) {
      store_.sn.clear();
      r = kErrNotUnderstood;
    }
    if (r > 0 || r == kErrPortClosed || r == kErrDeviceEchoes) break;
  }
  Mark(kSetSn, r);
  return r;
}

// One successful read is enough to mark kSetPValues. The value returned is the status of the last
// read made, unless a closed port or an echo returns early.
int32_t Steps::GetPValues() {
  int32_t r = kErrNotUnderstood;
  bool any = false;
  for (size_t i = 0; i < kPValues.size(); ++i) {
    std::string value;
    r = GetText((std::string("get -") + kPValues[i].name).c_str(), &value);
    if (r > 0) {
      store_.pvalues[i] = value;
      any = true;
    } else if (kPValues[i].onlyWhenSet) {
      store_.pvalues[i].clear();
    }
    if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
  }
  if (any) store_.captured |= kSetPValues;
  return r;
}

int32_t Steps::GetCal() {
  const CalNaming naming = CalNamingFor(link_->identityType);
  int32_t r = kErrNotUnderstood;
  size_t read = 0;
  // Records are read by consecutive index into slots from 0 upward, and the first failing index
  // ends the list. If a sprigo answers -cal1 to -cal3, read becomes 3 and slots from 3 on are
  // cleared.
  for (int i = 0; i < naming.count && read < kPValueSlots; ++i) {
    const std::string command = std::string("get ") + naming.prefix + std::to_string(naming.first + i);
    r = GetText(command.c_str(), &store_.pvalues[read]);
    if (r < 0) break;
    ++read;
  }
  for (size_t i = read; i < kPValueSlots; ++i) store_.pvalues[i].clear();
  // When nothing was read, the failure is returned and kSetCal is not marked.
  if (read == 0) return r;
  store_.captured |= kSetCal;
  // The first index that cannot be read ends the list.
  return (r == kErrPortClosed || r == kErrDeviceEchoes) ? r : kOk;
}

// tau is read only after hadj succeeds, and the bit is marked only when both succeed. The step
// always returns kOk, so it never counts as failed.
int32_t Steps::GetHadjTau() {
  if (GetText("get -hadj", &store_.hadj) > 0) {
    long tau = 0;
    if (GetValueLong(&link_->channel, "get -tau", kGetWaitMs, &tau) > 0) {
      store_.tau = tau;
      store_.captured |= kSetHadjTau;
    }
  }
  return kOk;
}

// "-p" fills store_.fvals, and on the KVT "-pv" fills store_.uvals, the same fields the fvals and
// uvals settings use. The result of "-c76" is not counted. The bit is marked whenever fvals is not
// empty.
int32_t Steps::GetP() {
  int32_t r = GetText("get -p", &store_.fvals);
  if (r > 0 && link_->identityType == row::kKVT) {
    const int32_t pv = GetText("get -pv", &store_.uvals);
    GetText("get -c76", &store_.c76);
    if (pv < 0) r = pv;
  }
  if (!store_.fvals.empty()) store_.captured |= kSetP;
  return r;
}

// The set counts as captured as soon as it holds at least one record, whatever GetRecords_Serial
// returned.
int32_t Steps::GetRecords(RecordSet* set, int32_t type, uint32_t bit) {
  const int32_t r = GetRecords_Serial(link_, set, type);
  if (set->count() > 0) store_.captured |= bit;
  return r;
}

// Success is reported as kOk, and the log line is written only then.
int32_t Steps::Send(const std::string& setWords, const std::string& value, uint32_t waitMs, const char* label) {
  uint32_t ms = 0;
  const int32_t r = WriteConfirmed(&link_->channel, log_, setWords, value, waitMs, &ms);
  if (r < 0) return r;
  LogMessage(log_, kLogEvent, kProtocolTag, "SetInstInfo set %s to \"%s\" (%d ms)", label, value.c_str(),
             static_cast<int>(ms));
  return kOk;
}

int32_t Steps::Set(uint32_t bit) {
  if (const TextSetting* s = FindText(bit)) return SetText(s->set, store_.*(s->field), s->label);
  if (const NumberSetting* s = FindNumber(bit)) {
    // kSetInt has no set command, so asking to write it gives kErrNotUnderstood.
    if (!s->set) return kErrNotUnderstood;
    return Send(s->set, std::to_string(store_.*(s->field)), kSetWaitMs, s->label);
  }
  switch (bit) {
    case kSetSn: return SetSn();
    case kSetUvals:
      return SetText(UsesPvUser(link_->identityType) ? "set -pvuser" : "set -uvals", store_.uvals, "uvals/pvuser");
    case kSetPValues: return SetPValues();
    case kSetCal: return SetCal();
    case kSetHadjTau: return SetHadjTau();
    case kSetP: return SetP();
    case kSetEqnRecords: return SetRecords("reset -eqn\r", &link_->eqn, kRecordsEqn);
    case kSetUserRecords: return SetRecords("reset -users\r", &link_->user, kRecordsUser);
    default: return kErrNotUnderstood;
  }
}

int32_t Steps::SetSn() {
  int32_t r = kErrNotUnderstood;
  for (int attempt = 0; attempt < kSnTries; ++attempt) {
    r = Send("set -sn", store_.sn, kSetSnWaitMs, "device serial number");
    if (r > 0 || r == kErrPortClosed || r == kErrDeviceEchoes) break;
  }
  // A refusal by the device is reported as kErrSerialRefused. Every other code passes through
  // unchanged.
  return r == kErrCommandRefused ? kErrSerialRefused : r;
}

// Other failures are remembered and the loop goes on. A closed port or an echo returns at once.
int32_t Steps::SetPValues() {
  int32_t result = kOk;
  for (size_t i = 0; i < kPValues.size(); ++i) {
    const std::string& value = store_.pvalues[i];
    if (kPValues[i].onlyWhenSet && value.empty()) continue;
    const int32_t r = SetText((std::string("set -") + kPValues[i].name).c_str(), value, kPValues[i].name);
    if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
    if (r < 0) result = r;
  }
  return result;
}

// The loop stops at the first empty slot, so slots that GetCal cleared are never sent. On a
// sprigo, slot 0 goes out as "set -cal1" and is logged as "cal 1".
int32_t Steps::SetCal() {
  const CalNaming naming = CalNamingFor(link_->identityType);
  int32_t result = kOk;
  for (int i = 0; i < naming.count && static_cast<size_t>(i) < kPValueSlots; ++i) {
    const std::string& value = store_.pvalues[static_cast<size_t>(i)];
    if (value.empty()) break;
    const int index = naming.first + i;
    const std::string label = "cal " + std::to_string(index);
    const std::string setWords = std::string("set ") + naming.prefix + std::to_string(index);
    const int32_t r = Send(setWords, value, kSetWaitMs, label.c_str());
    if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
    if (r < 0) result = r;
  }
  return result;
}

// tau is written before hadj, and a closed port or an echo after tau skips hadj. An hadj error is
// returned in place of a tau error.
int32_t Steps::SetHadjTau() {
  const std::string tau = std::to_string(store_.tau);
  int32_t r = Send("set -tau", tau, kSetWaitMs, "tau");
  if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
  const int32_t h = SetText("set -hadj", store_.hadj, "hadj");
  return h < 0 ? h : r;
}

int32_t Steps::SetP() {
  int32_t r = SetText("set -p", store_.fvals, "-p");
  if (link_->identityType != row::kKVT || r == kErrPortClosed || r == kErrDeviceEchoes) return r;
  const int32_t pv = SetText("set -pv", store_.uvals, "-pv");
  // c76 is not known to every firmware: its outcome is not counted.
  if (!store_.c76.empty()) SetText("set -c76", store_.c76, "-c76");
  return pv < 0 ? pv : r;
}

// The reset runs first. The records are still written when the reset failed for any reason other
// than a closed port or an echo, and a record error is returned in place of a reset error.
int32_t Steps::SetRecords(const char* reset, RecordSet* set, int32_t type) {
  const int32_t r = link_->OPRunCommand(reset);
  if (r == kErrPortClosed || r == kErrDeviceEchoes) return r;
  const int32_t s = SetRecords_Serial(link_, set, type);
  if (s < 0) return s;
  return r < 0 ? r : s;
}

// The loop both directions share: the highest-priority flag still set is
// handled next; silence and echo (and when writing, an active relay) end it.
template <size_t N>
int32_t RunSteps(InstrumentLink* link, uint32_t flags, const uint32_t (&order)[N], bool writing) {
  const char* name = writing ? "SetInstInfo" : "GetInstInfo";
  // Copied before any step so that the store carries the type it was captured from or is written
  // to.
  link->store.identityType = link->identityType;
  // Zero flags return 0 without touching settingsFailed.
  if (flags == 0) {
    LogMessage(link->log, kLogEvent, kProtocolTag, "%s should be called with non-zero flags", name);
    return 0;
  }
  Steps steps(link);
  uint32_t remaining = flags;
  uint32_t failed = 0;
  int32_t status = 0;
  int32_t result = kOk;
  // The status tested here belongs to the previous step. A closed port, an echo, too many records,
  // or (while writing) an active relay stops the run and adds every remaining flag to failed.
  while (remaining != 0) {
    if (status == kErrDeviceEchoes || status == kErrPortClosed || status == kErrTooManyRecords ||
        (writing && status == kErrRelayActive)) {
      result = status;
      failed |= remaining;
      break;
    }
    // Any earlier failure makes the result kErrSomeSettingsFailed while the run goes on.
    if (status < 0) result = kErrSomeSettingsFailed;
    uint32_t bit = 0;
    for (uint32_t candidate : order) {
      if (remaining & candidate) {
        bit = candidate;
        break;
      }
    }
    // A requested flag that is missing from the order list ends the loop, and it and all other
    // remaining flags count as failed.
    if (bit == 0) {
      if (writing) status = kErrNotUnderstood;
      failed |= remaining;
      break;
    }
    remaining &= ~bit;
    status = writing ? steps.Set(bit) : steps.Get(bit);
    // An empty answer is the instrument's own value (no serial number after
    // its INFO memory was erased, say): nothing of it can be lost.
    if (status < 0 && !(!writing && status == kErrEmptyAnswer)) failed |= bit;
  }
  // The loop top never sees the status of the very last step, so a failure of that step is taken
  // here.
  if (result == kOk && status < 0) result = status;
  // Every flag that was not done; SettingWords turns it into text.
  link->settingsFailed = failed;
  if (result < 0) {
    LogMessage(link->log, kLogEvent, kProtocolTag, writing ? "SetInstInfo could not restore all settings"
                                                           : "GetInstInfo could not collect all settings");
  }
  if (failed != 0) {
    LogMessage(link->log, kLogError, kProtocolTag, "%s did not %s: %s", name, writing ? "restore" : "collect",
               SettingWords(failed).c_str());
  }
  return result;
}

}  // namespace

// Words come in kWords order, not in flag order, so kSetSn|kSetName gives "name, sn". kSetUnits
// and kSetPCUnits both print "units". Zero flags give an empty string.
std::string SettingWords(uint32_t flags) {
  static constexpr struct {
    uint32_t bit;
    const char* word;
  } kWords[] = {
      {kSetName, "name"},       {kSetSn, "sn"},           {kSetPValues, "p-values"}, {kSetLang, "lang"},
      {kSetContr, "contr"},     {kSetFvals, "fvals"},     {kSetUvals, "uvals"},      {kSetUnits, "units"},
      {kSetAdc, "adc"},         {kSetInt, "int"},         {kSetAdccal, "adccal"},    {kSetConfig, "config"},
      {kSetWtoffset, "wtoffset"}, {kSetP1offset, "p1offset"}, {kSetAuto, "auto"},  {kSetUsage, "usage"},
      {kSetWtfactory, "wtfactory"}, {kSetAdc15, "adc15"}, {kSetAdc30, "adc30"},     {kSetSample, "sample"},
      {kSetCal, "cal"},         {kSetP, "p"},             {kSetPCUnits, "units"},    {kSetLocation, "loc"},
      {kSetChai, "x"},          {kSetExtCal, "ext"},      {kSetUserRecords, "user records"},
      {kSetEqnRecords, "eqn records"}, {kSetTadj, "tadj"}, {kSetHadjTau, "hadj/tau"}, {kSetSys, "sys"},
  };
  std::string words;
  for (const auto& w : kWords) {
    if ((flags & w.bit) == 0) continue;
    if (!words.empty()) words += ", ";
    words += w.word;
  }
  return words;
}

int32_t GetInstInfo(InstrumentLink* link, uint32_t flags) {
  if (!link) return kErrMissingArgument;
  return RunSteps(link, flags, kGetOrder, false);
}

int32_t SetInstInfo(InstrumentLink* link, uint32_t flags) {
  if (!link) return kErrMissingArgument;
  return RunSteps(link, flags, kSetOrder, true);
}

}  // namespace orlo
