// The logger layout of the settings file (values from the link's
// DeviceInfo copy, flag bits of the logger command family).
//
// Result codes:
//   ReadLoggerLayout: 1; kErrNotUnderstood (-30) the type line names no
//     logger of the link's layout; kErrNotAvailable (-13) not a logger.
#pragma once

#include <cstdint>
#include <string>

namespace orlo {

class InstrumentLink;

// The class name a logger's file carries on its type line ("Kv20"); "" for
// other types.
const char* LoggerTypeWord(uint8_t type);

// The file text; *badKey names a value that holds '"', CR or LF (the file
// could not give it back unchanged), else stays empty.
std::string LoggerLayout(const InstrumentLink& link, std::string* badKey);

// Fills the link's DeviceInfo copy and saved flag word from a file's text.
int32_t ReadLoggerLayout(InstrumentLink* link, const std::string& text);

}  // namespace orlo
