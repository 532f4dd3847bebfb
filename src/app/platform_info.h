#pragma once

namespace orlo {

// The operating system the program was built for, as the about text names it.
const char* PlatformName();

}  // namespace orlo
