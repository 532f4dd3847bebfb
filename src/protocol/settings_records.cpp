// The "eqn" and "user" record sets: read over the port, written back over
// the port, and read from a settings file's text.
#include <algorithm>
#include <cstdio>
#include <string>

#include "link/result_codes.h"
#include "protocol/confirmed_write.h"
#include "protocol/instrument_link.h"
#include "protocol/protocol_codes.h"
#include "protocol/settings_capture.h"
#include "protocol/settings_file.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// Each count query and record read waits up to this long for the instrument's answer.
constexpr uint32_t kRecordWaitMs = 2000;
// The count reply is read into at most this many bytes, since it only has to hold a number.
constexpr size_t kCountReplyBytes = 32;

// Only the two record sets are accepted; any other type is rejected before a command is sent.
bool KnownType(int32_t type) { return type == kRecordsEqn || type == kRecordsUser; }

// Builds a settings-file key from the set name and the index, zero-padded to at least two digits:
// "eqn" and 3 give "eqn03", "user" and 12 give "user12", and index 100 gives "eqn100".
std::string FileKey(const char* setName, int32_t index) {
  char key[16];
  std::snprintf(key, sizeof key, "%s%02d", setName, static_cast<int>(index));
  return key;
}

}  // namespace

// Reads a record set in two steps: "get -<name>" for the count, then "get -<name> <i>" for each
// index from 0, each value taken by GetAgreedValueString. Returns 0 for an empty set, kOk for a
// full one, kErrSomeSettingsFailed when fewer records came than reported, kErrTooManyRecords when
// the set cannot be kept whole, or the port error that stopped reading.
int32_t GetRecords_Serial(InstrumentLink* link, RecordSet* set, int32_t type) {
  if (!link || !set) return kErrMissingArgument;
  DiagLog* log = link->log;
  if (!KnownType(type)) {
    LogMessage(log, kLogError, kProtocolTag, "GetRecords_Serial found an unexpected record type \"%d\"", type);
    return kErrOutOfRange;
  }
  const char* name = RecordSetName(type);
  // A capture replaces whatever the set held; records are never appended to an older capture.
  if (!set->records.empty()) {
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_Serial found a non-null \"%s\" set", name);
    set->records.clear();
  }

  std::string reply;
  const std::string countCommand = std::string("get -") + name + "\r";
  const int32_t r = DeviceCommand(&link->channel, countCommand, '>', kRecordWaitMs, &reply, kCountReplyBytes, nullptr);
  long count = 0;
  // The count is used only if the command succeeded and its reply starts with a number; otherwise
  // count stays 0 and the reads run until one fails.
  const bool countKnown = r > 0 && text::ReadLong(reply, &count) > 0;
  // A reported count of zero or less means nothing is read, and 0 is returned instead of kOk.
  if (countKnown && count <= 0) {
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_Serial found no \"%s\" records in instrument", name);
    return 0;
  }
  if (countKnown) {
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_Serial instrument reports %d \"%s\" records",
               static_cast<int>(count), name);
  } else {
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_Serial reads \"%s\" records until one is missing", name);
  }
  // The restore empties the set before writing it back: a set that cannot
  // be kept whole is not captured at all.
  if (count > kMaxRecords) {
    LogMessage(log, kLogError, kProtocolTag, "GetRecords_Serial found %d \"%s\" records, more than the %d kept",
               static_cast<int>(count), name, kMaxRecords);
    return kErrTooManyRecords;
  }

  // Without a count the records are read until one is missing; one more
  // than kMaxRecords tells a set too large to keep.
  const int32_t limit = countKnown ? static_cast<int32_t>(count) : kMaxRecords + 1;
  // Holds the first negative read result; the loop stops on it and keeps the records read before
  // it.
  int32_t failure = 0;
  for (int32_t i = 0; i < limit; ++i) {
    Record record;
    const std::string command = std::string("get -") + name + " " + std::to_string(i);
    const int32_t g = GetAgreedValueString(&link->channel, command, kRecordWaitMs, &record.value, kMaxValueChars + 1);
    if (g < 0) {
      failure = g;
      break;
    }
    set->records.push_back(std::move(record));
  }
  LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_Serial retrieved %d of %d \"%s\" records", set->count(),
             static_cast<int>(limit), name);
  // Only a closed port or an echoing device is passed on; any other read failure just ends the set
  // and is judged by the checks below, e.g. a count of 10 and another failure at index 4 keep 4
  // records and give kErrSomeSettingsFailed.
  if (failure == kErrPortClosed || failure == kErrDeviceEchoes) return failure;
  // Reachable only without a count, when all kMaxRecords + 1 reads succeeded, e.g. 1000 records
  // read: the whole set is dropped.
  if (set->count() > kMaxRecords) {
    LogMessage(log, kLogError, kProtocolTag, "GetRecords_Serial found more than the %d \"%s\" records kept",
               kMaxRecords, name);
    set->records.clear();
    return kErrTooManyRecords;
  }
  // Without a count, a failure at index 0 means no records; a failure at a later index ends the
  // set and still returns kOk.
  if (!countKnown && set->count() == 0) {
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_Serial found no \"%s\" records in instrument", name);
    return 0;
  }
  // Fewer records than the instrument reported is a partial capture.
  if (countKnown && set->count() < count) return kErrSomeSettingsFailed;
  return kOk;
}

// Writes a record set back in name order: AlphabetizeRecords first names and reorders the caller's
// set in place, then each value goes to its new index through WriteConfirmed. Returns 0 for an
// empty set, kOk when every write was confirmed, kErrSomeSettingsFailed when some were not, or a
// closed-port or echo error that stopped writing.
int32_t SetRecords_Serial(InstrumentLink* link, RecordSet* set, int32_t type) {
  if (!link || !set) return kErrMissingArgument;
  DiagLog* log = link->log;
  const char* name = RecordSetName(type);
  if (set->records.empty()) {
    LogMessage(log, kLogTrace, kProtocolTag, "SetRecords_Serial found an empty \"%s\" set", name);
    return 0;
  }
  // A sort error, such as an unknown type rejected by ExtractNames, returns before anything is
  // sent.
  const int32_t sorted = AlphabetizeRecords(link, set, type);
  if (sorted < 0) return sorted;

  int32_t sent = 0;
  int32_t result = kOk;
  for (int32_t i = 0; i < set->count(); ++i) {
    const Record& record = set->records[static_cast<size_t>(i)];
    // The first empty value ends the writing; records after it are not sent and the result is not
    // changed.
    if (record.value.empty()) break;
    const std::string setWords = std::string("set -") + name + " " + std::to_string(i);
    uint32_t ms = 0;
    const int32_t r = WriteConfirmed(&link->channel, log, setWords, record.value, kRecordWaitMs, &ms);
    if (r > 0) {
      ++sent;
      LogMessage(log, kLogTrace, kProtocolTag, "SetRecords_Serial set \"%s\" %d to \"%s\" (%d ms)", name,
                 static_cast<int>(i), record.value.c_str(), static_cast<int>(ms));
      continue;
    }
    if (r == kErrPortClosed || r == kErrDeviceEchoes) {
      result = r;
      break;
    }
    // Other failures are noted and the loop goes on, so one refused record does not keep the later
    // ones from being written.
    result = kErrSomeSettingsFailed;
  }
  LogMessage(log, kLogTrace, kProtocolTag, "SetRecords_Serial retrieved %d of %d \"%s\" records",
             static_cast<int>(sent), set->count(), name);
  return result;
}

// Reads a record set from a settings file's text, where record i sits under the key FileKey(name,
// i). The link may be null; it only supplies the log and is passed on to ReadKeyText.
int32_t GetRecords_File(InstrumentLink* link, RecordSet* set, int32_t type, const std::string& fileText) {
  if (!set) return kErrMissingArgument;
  DiagLog* log = link ? link->log : nullptr;
  if (!KnownType(type)) {
    LogMessage(log, kLogError, kProtocolTag, "GetRecords_File found an unexpected record type \"%d\"", type);
    return kErrOutOfRange;
  }
  const char* name = RecordSetName(type);
  if (!set->records.empty()) {
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_File found a non-null \"%s\" set", name);
    set->records.clear();
  }

  // Records are counted as consecutive keys from index 0, so a gap ends the set: with eqn00, eqn01
  // and eqn03 present, count is 2 and eqn03 is not read.
  int32_t count = 0;
  while (count < kMaxRecords && HasKey(fileText, FileKey(name, count))) ++count;
  if (count == 0) {
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_File found no \"%s\" records in instrument", name);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    Record record;
    // A key whose text cannot be read ends the set; the records before it are kept and kOk is
    // still returned.
    if (!ReadKeyText(link, fileText, FileKey(name, i), &record.value, kMaxValueChars)) break;
    LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_File found \"%s\" %d as \"%s\"", name, static_cast<int>(i),
               record.value.c_str());
    set->records.push_back(std::move(record));
  }
  LogMessage(log, kLogTrace, kProtocolTag, "GetRecords_File retrieved %d of %d \"%s\" records", set->count(),
             static_cast<int>(count), name);
  return kOk;
}

}  // namespace orlo
