// The texts of the terminal's progress display.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::cli {

// "0:07", "12:34", "1:02:03".
std::string FormatElapsed(uint32_t seconds);

// "[#########---------------]  38%  0:07  Uploading new firmware code..."
// position is clamped to 0..100.
std::string FormatProgressLine(int position, uint32_t seconds, const std::string& status);

}  // namespace orlo::cli
