// The firmware's get/set/reset commands for the settings of its row:
//   "get -W"          value of a text or integer setting; count of a record list
//   "get -W N"        entry N of an indexed setting or record list
//   "set -W VALUE"    text (rest of the line) or integer setting
//   "set -W N VALUE"  entry N (a record list may grow by one at its end)
//   "reset -R"        empties the record list whose reset word is R
#pragma once

#include <string>

#include "sim/device_settings.h"
#include "sim/instrument_types.h"

namespace orlo::sim {

enum class SettingOutcome {
  kNotASetting,  // no setting of this row is named: the caller decides
  kAnswered,     // *reply holds the answer body; nothing changed
  kChanged,      // *reply holds the answer body; a setting was stored
};

// verb is "get", "set" or "reset"; args is the rest of the command line.
SettingOutcome RunSettingCommand(const InstrumentType& type, DeviceSettings* settings,
                                 const std::string& verb, const std::string& args, std::string* reply);

}  // namespace orlo::sim
