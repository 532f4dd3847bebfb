#pragma once

#include <string>

namespace orlo {

// The operating system the program was built for, as the about text names it.
const char* PlatformName();

// The program's version as its file carries it: on Windows the "FileVersion"
// of the program's own version resource ("Unknown" without one), elsewhere
// the version it was built as.
std::string ProgramFileVersion();

}  // namespace orlo
