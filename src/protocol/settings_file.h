// The settings file: the captured settings of one instrument as text lines
// key="value" (CR LF line ends) after a fixed header, written before the
// firmware is replaced and read back when the values are no longer in
// memory.
//
// A key is found only at the start of a line and followed by '='; its value
// runs from the double quote after the '=' to the next double quote on that
// line. Values are written as they are, so a value that holds a double
// quote, a CR or an LF cannot come back unchanged: such a file is refused.
//
// The file is replaced safely: the new text goes to a temporary file in the
// same folder, is flushed to the disk and then renamed over the old one, so
// a crash leaves either the old file or the new one, never a part of one.
//
// Result codes:
//   WriteInfoFile: 1; kErrMissingArgument (-10) no path;
//     kErrValueNotStorable (-38) a value holds '"', CR or LF (no
//     file written, an existing one kept); minus errno when the file cannot
//     be created, written, flushed or renamed.
//   ReadInfoFile: 1; 0 a type without settings in the file (sprigo, the
//     digital sensor); kErrMissingArgument (-10); kErrSettingsFileMissing
//     (-102) no such file; kErrSettingsFileUnreadable (-105) I/O error;
//     kErrSettingsFileBad (-106) errno 6, or a file too large to be a
//     settings file; minus errno otherwise; kErrNotAvailable (-13) a type
//     without a layout (UNKNOWN, Kv2, LinkHub, types beyond DrawFlo);
//     kErrNotUnderstood (-30) the type line
//     does not name the device's type; kErrOutOfMemory (-60).
//   SyncInfoFile: 1; kErrMissingArgument (-10); minus errno.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo {

class InstrumentLink;

inline constexpr char kSettingsFileHeader[] = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n";

// Writes the settings of the link's store (instruments) or DeviceInfo copy
// (data loggers) in the layout of the link's identity type. Logger settings
// that were not read are written empty.
int32_t WriteInfoFile(InstrumentLink* link, const std::string& path);

// Reads the file and fills the link's store, records and saved flag word for
// the link's identity type.
int32_t ReadInfoFile(InstrumentLink* link, const std::string& path);

// What a settings file says of the instrument it was saved from, without
// touching the link's settings: 1 when its type line names the identity
// type `type`, with its serial number in *serial ("" when it has none);
// kErrNotUnderstood (-30) when the type line names another type or none;
// ReadInfoFile's file codes. link only carries the log (may be null).
int32_t PeekInfoFile(InstrumentLink* link, const std::string& path, uint8_t type, std::string* serial);

// Flushes the settings file and its folder entry to the disk (the update
// sequence calls it before the first erase of the device).
int32_t SyncInfoFile(const std::string& path);

// Key readers over a settings file's whole text.
// Text: true when a non-empty value of at most maxChars characters was
// found; a longer value is refused (false, logged), never cut; *value is
// emptied first, also when the key is missing.
bool ReadKeyText(InstrumentLink* link, std::string_view fileText, std::string_view key, std::string* value,
                 size_t maxChars);
// Integer: true when the key was found with a decimal number (optional
// sign) in its value; an empty value counts as not found.
bool ReadKeyLong(InstrumentLink* link, std::string_view fileText, std::string_view key, long* value);
// Floating point: true when the key was found with a number in its value.
bool ReadKeyDouble(InstrumentLink* link, std::string_view fileText, std::string_view key, double* value);
// True when the key starts a line of the text and is followed by '='.
bool HasKey(std::string_view fileText, std::string_view key);

}  // namespace orlo
