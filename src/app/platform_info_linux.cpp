// What the about text says about the program on Linux.
#include "app/platform_info.h"
#include "app/program_version.h"

namespace orlo {

const char* PlatformName() { return "Linux"; }

std::string ProgramFileVersion() { return kEngineVersion; }

}  // namespace orlo
