// Writing one instrument setting so that only the value meant is kept.
//
// An instrument answers "set -W value" with "OK" for whatever value reached
// it: on a line that flips a bit of the value it keeps (and confirms) a
// value nobody wrote. So every setting written back is read again with its
// "get" command, and written once more when it reads back otherwise.
//
// Result codes of WriteConfirmed: 1 written and read back as sent;
// kErrNotUnderstood (-30) the instrument did not answer "OK", or still read
// back another value after every try; kErrPortClosed (-21),
// kErrDeviceEchoes (-32) and the other exchange codes of DeviceCommand as
// the last exchange gave them.
#pragma once

#include <cstdint>
#include <string>

#include "link/diag_log.h"
#include "protocol/device_channel.h"

namespace orlo {

// Sends setWords + " " + value + "\r" ("set -usage", "set -cal 3",
// "set -user 12") and reads it back with the same words after "get"
// ("get -usage", ...). Values that are both whole numbers compare as
// numbers ("08" is 8). elapsedMs, when given, receives the time of the
// last write.
int32_t WriteConfirmed(DeviceChannel* channel, DiagLog* log, const std::string& setWords, const std::string& value,
                       uint32_t setWaitMs, uint32_t* elapsedMs = nullptr);

// Whether a value read back is the value written (exported for tests).
bool SameSettingValue(const std::string& written, const std::string& readBack);

}  // namespace orlo
