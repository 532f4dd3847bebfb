// Result codes of the instrument command protocol that no other layer uses.
// The shared codes (-10 missing argument, -21 silence, -34 refused, ...) are
// in link/result_codes.h.
#pragma once

#include <cstdint>

namespace orlo {

constexpr int32_t kErrCodeCorrupt = -1;        // OPCheckFirmware: "Code Corrupt!"
constexpr int32_t kErrCannotChangeBaud = -1;   // SetBaudCommand: old firmware
constexpr int32_t kErrSerialRefused = -12;     // the device refused a new serial number
constexpr int32_t kErrRadioSetup = -23;        // radio module setup failed
constexpr int32_t kErrRelayActive = -33;       // a relay repeats our commands
constexpr int32_t kErrNotInitialised = -36;    // logger not initialised
// The instrument holds more records of a set than the updater keeps
// (kMaxRecords): the capture fails before anything is changed.
constexpr int32_t kErrTooManyRecords = -37;
// A captured value holds a double quote, CR or LF: the settings file could
// not give it back unchanged, so no file is written.
constexpr int32_t kErrValueNotStorable = -38;

// Invalid device names (ValidateDeviceName, LoginCommand).
constexpr int32_t kErrNameBadChar = -50;        // control character, DEL or 255
constexpr int32_t kErrNameForbiddenChar = -51;  // one of ? \ " / < > * | : ; ,
constexpr int32_t kErrNameReserved = -52;       // a command word
constexpr int32_t kErrNameEmpty = -53;
constexpr int32_t kErrNameTooLong = -54;        // more than 8 characters
constexpr int32_t kErrNameNonAscii = -56;

}  // namespace orlo
