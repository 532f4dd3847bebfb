// The instrument layout of the settings file: the writer, and the reader of
// every instrument type.
#include "protocol/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bsl/device_table.h"
#include "link/result_codes.h"
#include "link/utf8_path.h"
#include "protocol/device_rows.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_file.h"
#include "protocol/protocol_codes.h"
#include "protocol/safe_file.h"
#include "protocol/settings_capture.h"

namespace orlo {
namespace {

// A settings file is a few kilobytes; anything this large is not one.
constexpr long kMaxFileBytes = 1 << 20;
// The Veritor's calibration keys run from cal00 to cal19; the writer and VeritorCal both stop at
// this count.
constexpr size_t kVeritorCalKeys = 20;
constexpr size_t kTypeWordChars = 31;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Builds the stem plus a two-digit index: ("cal", 3) gives "cal03" and ("eqn", 12) gives "eqn12".
// An index of 100 or more takes three digits. The 16-byte buffer cuts any key longer than 15
// characters.
std::string IndexedKey(const char* stem, size_t index) {
  char key[16];
  std::snprintf(key, sizeof key, "%s%02d", stem, static_cast<int>(index));
  return key;
}

// Builds the text of the instrument layout. Every value is checked: one that
// holds a double quote or a line break would be read back as something else.
class LayoutWriter {
 public:
  explicit LayoutWriter(const SettingsStore& store) : store_(store) { text_ = kSettingsFileHeader; }

  void Text(const std::string& key, const std::string& value) {
    // Only the first offending key is kept, for the log. The line is still appended, and
    // WriteInfoFile discards the whole text when badKey is set.
    if (value.find_first_of("\"\r\n") != std::string::npos && badKey_.empty()) badKey_ = key;
    text_ += key;
    text_ += "=\"";
    text_ += value;
    text_ += "\"\r\n";
  }
  // A number the device was not asked for, or did not give, is written as an
  // empty value so that reading the file back does not restore a 0.
  void Number(const char* key, uint32_t bit, long value) {
    // captured is the store's bit set of the settings actually read. For example, contr read as 5
    // is written as contr="5", and contr not read is written as contr="".
    Text(key, (store_.captured & bit) ? std::to_string(value) : std::string());
  }
  void Records(const char* stem, const RecordSet& set) {
    // Records stop at the first empty value or at kMaxRecords. The file therefore holds an
    // unbroken run eqn00, eqn01, ..., which is what GetRecords_File reads.
    for (size_t i = 0; i < set.records.size() && static_cast<int32_t>(i) < kMaxRecords; ++i) {
      if (set.records[i].value.empty()) break;
      Text(IndexedKey(stem, i), set.records[i].value);
    }
  }

  const std::string& text() const { return text_; }
  const std::string& badKey() const { return badKey_; }

 private:
  const SettingsStore& store_;
  std::string text_;
  std::string badKey_;
};

// Every key is written in one fixed order whatever the type, with the type-specific keys after
// hadj; the reader takes only the keys its type uses. badKey receives the first key whose value
// cannot be stored, or stays empty.
std::string InstrumentLayout(const InstrumentLink& link, std::string* badKey) {
  const SettingsStore& s = link.store;
  const uint8_t type = link.identityType;
  LayoutWriter w(s);
  w.Text("type", DeviceReplyCode(type));
  w.Text("name", s.name);
  w.Text("sn", s.sn);
  w.Number("lang", kSetLang, s.lang);
  w.Text("OrloBuild", "");
  w.Number("contr", kSetContr, s.contr);
  w.Text("config", s.config);
  w.Text("fvals", s.fvals);
  w.Text("uvals", s.uvals);
  w.Number("units", kSetUnits, s.units);
  w.Text("adc", s.adc);
  w.Text("adccal", s.adccal);
  w.Text("calprefs", s.c76);
  w.Text("PCUnits", s.pcUnits);
  w.Text("sample", s.sample);
  w.Text("usage", s.usage);
  w.Text("adc15", s.adc15);
  w.Text("adc30", s.adc30);
  w.Text("location", s.location);
  w.Text("chai", s.chai);
  w.Text("extCal", s.extCal);
  w.Text("tadj", s.tadj);
  w.Number("tau", kSetHadjTau, s.tau);
  w.Text("hadj", s.hadj);
  if (type == row::kMoistsorbIG) {
    // The Moistsorb IG keeps five more settings; without them in the file a
    // restore from the file would lose them.
    w.Text("wtoffset", s.wtoffset);
    w.Text("wtfactory", s.wtfactory);
    w.Text("p1offset", s.p1offset);
    w.Text("sys", s.sys);
    w.Text("auto", s.autoValue);
  }
  if (type == row::kVeritor) {
    // Veritor entries are written from cal00 and stop at the first empty slot. This matches
    // VeritorCal, which reads until the first missing or empty key.
    for (size_t i = 0; i < kVeritorCalKeys && !s.pvalues[i].empty(); ++i) w.Text(IndexedKey("cal", i), s.pvalues[i]);
  }
  if (type == row::kMoistra4TDL) {
    // The Moistra 4 TDL writes every slot, empty ones too, numbered from cal01. Slot 0 becomes
    // cal01, so PValueSlots reads slot i from key cal(i+1).
    for (size_t i = 0; i < kPValueSlots; ++i) w.Text(IndexedKey("cal", i + 1), s.pvalues[i]);
  }
  w.Records("user", link.user);
  w.Records("eqn", link.eqn);
  *badKey = w.badKey();
  return w.text();
}

// Reads one file for one instrument type into the link.
class LayoutReader {
 public:
  LayoutReader(InstrumentLink* link, const std::string& text) : link_(link), s_(link->store), text_(text) {}

  void Text(const char* key, std::string* field, uint32_t bit) {
    // The bit is set only when a non-empty value of at most kMaxValueChars was found. A missing,
    // empty or too long value leaves the bit clear and the field empty.
    if (ReadKeyText(link_, text_, key, field, kMaxValueChars)) s_.captured |= bit;
  }
  void Number(const char* key, long* field, uint32_t bit) {
    // ReadKeyLong leaves the field untouched when the key is missing or its value is empty, so the
    // reset value stays and the bit stays clear.
    if (ReadKeyLong(link_, text_, key, field)) s_.captured |= bit;
  }
  void TauAndHadj() {
    long tau = 0;
    // tau and hadj share one bit, so both must be present. If tau is missing, hadj is not read at
    // all. If tau reads but hadj does not, ReadKeyText has already emptied hadj and tau is
    // dropped.
    if (ReadKeyLong(link_, text_, "tau", &tau) && ReadKeyText(link_, text_, "hadj", &s_.hadj, kMaxValueChars)) {
      s_.tau = tau;
      s_.captured |= kSetHadjTau;
    }
  }
  void Records(RecordSet* set, int32_t type, uint32_t bit) {
    GetRecords_File(link_, set, type, text_);
    // The bit is set only when at least one record was read; GetRecords_File's result code is not
    // used.
    if (set->count() > 0) s_.captured |= bit;
  }
  void Moistra4() {
    Text("sn", &s_.sn, kSetSn);
    Text("config", &s_.config, kSetConfig);
    Text("tadj", &s_.tadj, kSetTadj);
    TauAndHadj();
    Text("uvals", &s_.uvals, kSetUvals);
    Records(&link_->user, kRecordsUser, kSetUserRecords);
    Records(&link_->eqn, kRecordsEqn, kSetEqnRecords);
  }
  // Read by the entries' own numbering, cal01 for the first: every entry is
  // read, an empty one included, so a gap does not hide the ones after it.
  void PValueSlots() {
    bool any = false;
    // The |= still calls ReadKeyText for every slot, so each slot is filled or emptied even after
    // an earlier one was missing. any becomes true once one slot had a value.
    for (size_t i = 0; i < kPValueSlots; ++i) any |= ReadKeyText(link_, text_, IndexedKey("cal", i + 1), &s_.pvalues[i], kMaxValueChars);
    if (any) s_.captured |= kSetPValues;
  }
  void VeritorCal() {
    size_t i = 0;
    while (i < kVeritorCalKeys && ReadKeyText(link_, text_, IndexedKey("cal", i), &s_.pvalues[i], kMaxValueChars)) ++i;
    // A missing cal00 ends the loop at once with i == 0, so the bit stays clear.
    if (i > 0) s_.captured |= kSetCal;
  }

 private:
  InstrumentLink* link_;
  SettingsStore& s_;
  const std::string& text_;
};

// The type line each instrument's file must carry; the Stomaflux was written
// as "PQ" by earlier versions and is read under both names.
bool TypeLineMatches(InstrumentLink* link, const std::string& text, uint8_t type) {
  std::string word;
  // The result is not checked: ReadKeyText empties word on any failure, including a value longer
  // than kTypeWordChars, and the empty test below catches that.
  ReadKeyText(link, text, "type", &word, kTypeWordChars);
  if (word.empty()) return false;
  if (row::IsLogger(type)) return word == LoggerTypeWord(type);
  if (type == row::kStomaflux) return word == "SFX" || word == "PQ";
  return word == DeviceReplyCode(type);
}

int32_t ReadInstrumentLayout(InstrumentLink* link, const std::string& text) {
  const uint8_t type = link->identityType;
  SettingsStore& s = link->store;
  // The store and both record sets are reset before anything is read, so nothing from an earlier
  // capture or file survives. savedFlags ends up as exactly the bits found in this file.
  s = SettingsStore{};
  s.identityType = type;
  link->eqn.records.clear();
  link->user.records.clear();

  switch (type) {
    case row::kSprigo:
    // These two types keep no settings in the file. They return 0 with no flags, before the type
    // line is even checked.
    case row::kDigitalSensor: link->savedFlags = 0; return 0;
    default: break;
  }
  // A file saved from another type is refused before any key is read, which leaves the store
  // empty.
  if (!TypeLineMatches(link, text, type)) return kErrNotUnderstood;

  LayoutReader r(link, text);
  switch (type) {
    case row::kMoistraLite:
      r.Text("sn", &s.sn, kSetSn);
      r.Number("lang", &s.lang, kSetLang);
      r.Number("contr", &s.contr, kSetContr);
      r.Text("fvals", &s.fvals, kSetFvals);
      r.Text("uvals", &s.uvals, kSetUvals);
      r.TauAndHadj();
      break;
    case row::kStomaflux:
      r.Text("sn", &s.sn, kSetSn);
      r.Number("contr", &s.contr, kSetContr);
      r.Text("fvals", &s.fvals, kSetFvals);
      r.Number("units", &s.units, kSetUnits);
      break;
    case row::kTQ5Plus:
      r.Text("sn", &s.sn, kSetSn);
      r.Number("contr", &s.contr, kSetContr);
      r.Number("units", &s.units, kSetUnits);
      r.Text("adc", &s.adc, kSetAdc);
      r.Text("sample", &s.sample, kSetSample);
      break;
    case row::kMoistsorbIG:
      r.Text("sn", &s.sn, kSetSn);
      r.Text("adccal", &s.adccal, kSetAdccal);
      r.Text("wtoffset", &s.wtoffset, kSetWtoffset);
      r.Text("wtfactory", &s.wtfactory, kSetWtfactory);
      r.Text("p1offset", &s.p1offset, kSetP1offset);
      r.Text("sys", &s.sys, kSetSys);
      r.Text("auto", &s.autoValue, kSetAuto);
      break;
    case row::kSeries3:
      r.Text("adccal", &s.adccal, kSetAdccal);
      r.Text("config", &s.config, kSetConfig);
      break;
    case row::kHX7D:
    case row::kPre:
      r.Text("config", &s.config, kSetConfig);
      r.Text("sn", &s.sn, kSetSn);
      break;
    case row::kVeritor:
      r.Text("sn", &s.sn, kSetSn);
      r.Text("name", &s.name, kSetName);
      r.Number("contr", &s.contr, kSetContr);
      r.Text("adc15", &s.adc15, kSetAdc15);
      r.Text("adc30", &s.adc30, kSetAdc30);
      r.VeritorCal();
      break;
    case row::kVCD:
      r.Text("name", &s.name, kSetName);
      r.Text("sn", &s.sn, kSetSn);
      break;
    case row::kZR60:
      r.Text("location", &s.location, kSetLocation);
      r.Text("chai", &s.chai, kSetChai);
      r.Text("extCal", &s.extCal, kSetExtCal);
      r.Text("adccal", &s.adccal, kSetAdccal);
      // Captured from version 2.00 on.
      r.Text("sn", &s.sn, kSetSn);
      r.Number("contr", &s.contr, kSetContr);
      r.Text("config", &s.config, kSetConfig);
      break;
    case row::kKVT:
      r.Text("config", &s.config, kSetConfig);
      r.Text("sn", &s.sn, kSetSn);
      r.Text("tadj", &s.tadj, kSetTadj);
      // For the KVT, fvals, uvals and calprefs all set the same bit kSetP. That bit is therefore
      // set when any one of the three was found.
      r.Text("fvals", &s.fvals, kSetP);
      r.Text("uvals", &s.uvals, kSetP);
      r.Text("calprefs", &s.c76, kSetP);
      r.Records(&link->user, kRecordsUser, kSetUserRecords);
      break;
    case row::kMoistra4: r.Moistra4(); break;
    case row::kMoistra4TDL:
      r.Moistra4();
      r.PValueSlots();
      break;
    case row::kTalven:
      r.Text("sn", &s.sn, kSetSn);
      r.Text("usage", &s.usage, kSetUsage);
      r.Number("contr", &s.contr, kSetContr);
      r.Text("tadj", &s.tadj, kSetTadj);
      r.Text("fvals", &s.fvals, kSetP);
      r.Text("PCUnits", &s.pcUnits, kSetPCUnits);
      break;
    case row::kDrawFlo: r.Text("sn", &s.sn, kSetSn); break;
    default: return kErrNotAvailable;
  }
  link->savedFlags = s.captured;
  return kOk;
}

// ENOENT, EIO and ENXIO have their own codes. Any other positive errno is returned negated, and 0
// or a negative value becomes kErrSettingsFileUnreadable.
int32_t OpenErrorCode(int error) {
  switch (error) {
    case ENOENT: return kErrSettingsFileMissing;
    case EIO: return kErrSettingsFileUnreadable;
    case ENXIO: return kErrSettingsFileBad;
    default: return error > 0 ? -error : kErrSettingsFileUnreadable;
  }
}

// The whole text of a settings file.
int32_t ReadSettingsText(const std::string& path, std::string* text) {
  // errno is cleared first, so an open that fails without setting errno maps to
  // kErrSettingsFileUnreadable instead of a stale code.
  errno = 0;
  File file(OpenFileUtf8(path, "rb"));
  if (!file) return OpenErrorCode(errno);
  try {
    char chunk[4096];
    for (;;) {
      const size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
      text->append(chunk, n);
      // The size is checked after each 4096-byte chunk, so a file just over 1 MiB is refused as
      // soon as the chunk that crosses the limit has been appended.
      if (static_cast<long>(text->size()) > kMaxFileBytes) return kErrSettingsFileBad;
      // A short read means end of file or an error; the ferror check below tells the two apart.
      if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) return OpenErrorCode(errno);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
}

}  // namespace

int32_t WriteInfoFile(InstrumentLink* link, const std::string& path) {
  if (!link || path.empty()) return kErrMissingArgument;
  std::string badKey;
  const std::string text =
      row::IsLogger(link->identityType) ? LoggerLayout(*link, &badKey) : InstrumentLayout(*link, &badKey);
  // One bad value refuses the whole write before the file is touched, so an existing file stays as
  // it was.
  if (!badKey.empty()) {
    LogMessage(link->log, kLogError, kProtocolTag,
               "WriteInfoFile refused to write the settings: the value of %s holds a double quote or a line break",
               badKey.c_str());
    return kErrValueNotStorable;
  }
  // ReplaceFileSafely sets step to the stage it reached. Only the create stage gets its own
  // message; every later stage is logged as a write error.
  FileStep step = FileStep::kCreate;
  const int32_t r = ReplaceFileSafely(path, text, &step);
  if (r < 0) {
    if (step == FileStep::kCreate) {
      LogMessage(link->log, kLogError, kProtocolTag, "WriteInfoFile got error %d trying to open settings file %s", -r,
                 path.c_str());
    } else {
      LogMessage(link->log, kLogError, kProtocolTag, "WriteInfoFile got error %d trying to write settings file %s", -r,
                 path.c_str());
    }
    return r;
  }
  return kOk;
}

int32_t ReadInfoFile(InstrumentLink* link, const std::string& path) {
  if (!link || path.empty()) return kErrMissingArgument;
  const uint8_t type = link->identityType;
  // Types without a file layout are refused before the file is opened.
  if (type == row::kUnknown || type == row::kKv2 || type == row::kLinkHub || type > row::kDrawFlo) {
    return kErrNotAvailable;
  }
  std::string text;
  const int32_t r = ReadSettingsText(path, &text);
  if (r < 0) return r;
  return row::IsLogger(type) ? ReadLoggerLayout(link, text) : ReadInstrumentLayout(link, text);
}

int32_t PeekInfoFile(InstrumentLink* link, const std::string& path, uint8_t type, std::string* serial) {
  if (!serial || path.empty()) return kErrMissingArgument;
  // serial is cleared first, so it is empty on every error return.
  serial->clear();
  std::string text;
  const int32_t r = ReadSettingsText(path, &text);
  if (r < 0) return r;
  if (!TypeLineMatches(link, text, type)) return kErrNotUnderstood;
  // The result is ignored: a missing, empty or too long sn leaves serial empty, and the call still
  // returns kOk.
  ReadKeyText(link, text, "sn", serial, kMaxValueChars);
  return kOk;
}

int32_t SyncInfoFile(const std::string& path) {
  if (path.empty()) return kErrMissingArgument;
  return SyncFileToDisk(path);
}

}  // namespace orlo
