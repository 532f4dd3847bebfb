// Reading an instrument's settings into the link's SettingsStore and writing
// them back, one "get"/"set" command per setting, in fixed orders, and the
// "eqn"/"user" record sets over the port or from a settings file's text.
//
// Result codes:
//   GetInstInfo, SetInstInfo: 1 everything asked for was handled; 0 called
//     with no flags; kErrSomeSettingsFailed (-35) some settings failed, the
//     rest were handled; kErrPortClosed (-21), kErrDeviceEchoes (-32),
//     kErrTooManyRecords (-37) (and for SetInstInfo kErrRelayActive (-33))
//     end the loop at once;
//     kErrNotUnderstood (-30) SetInstInfo asked for "int", which has no set
//     command; another exchange code when the last step failed.
//   GetRecords_Serial: 1; 0 the instrument has no records;
//     kErrSomeSettingsFailed (-35) fewer records read than the instrument
//     reported; kErrTooManyRecords (-37) more than kMaxRecords (nothing
//     kept); kErrOutOfRange (-11) unknown type; kErrPortClosed (-21) /
//     kErrDeviceEchoes (-32).
//   SetRecords_Serial: 1 every record acknowledged; 0 an empty set;
//     kErrSomeSettingsFailed (-35) some record was not acknowledged "OK";
//     kErrPortClosed (-21) / kErrDeviceEchoes (-32) ended the sending.
//   GetRecords_File: 1; 0 no records in the text; kErrOutOfRange (-11).
#pragma once

#include <cstdint>
#include <string>

#include "protocol/settings_store.h"

namespace orlo {

class InstrumentLink;

// Both record in link->settingsFailed the settings they could not read or
// write (also those left when the loop ended early).
int32_t GetInstInfo(InstrumentLink* link, uint32_t flags);
int32_t SetInstInfo(InstrumentLink* link, uint32_t flags);

// The instrument's words for the settings of a flag word, in bit order and
// separated by ", " ("sn, usage, eqn records"), for the operator and the log.
std::string SettingWords(uint32_t flags);

// "get -eqn\r" / "get -user\r" for the count, then "get -eqn %d" ... for
// each record; without a count, until a record is missing.
int32_t GetRecords_Serial(InstrumentLink* link, RecordSet* set, int32_t type);
// Sorts the set (AlphabetizeRecords) and sends "set -eqn %d %s\r" ... for
// each record with a value, numbered by sorted position.
int32_t SetRecords_Serial(InstrumentLink* link, RecordSet* set, int32_t type);
// Reads the keys eqn00, eqn01, ... (user00, ...) of a settings file's text.
int32_t GetRecords_File(InstrumentLink* link, RecordSet* set, int32_t type, const std::string& fileText);

}  // namespace orlo
