// Generated C++ source that carries a compact image text into the updater's
// build. The source defines, in namespace orlo::carried_image:
//   const char kText[]           the compact text, zero-terminated, written
//                                as a character array (no string literal,
//                                whose length some compilers limit to 64 KiB);
//   const uint16_t kVectors[16]  the vectors for 0xFFE0..0xFFFE;
//   const uint32_t kLength       characters in kText;
//   const uint32_t kCharSum      sum of the character codes of kText.
// It declares them itself, so it compiles without a header; ToCppHeader
// gives the matching declarations for the code that uses them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fwgen/firmware_image.h"

namespace orlo::fwgen {

std::string ToCppSource(const std::string& compactText,
                        const std::array<uint16_t, kVectorCount>& vectors);

std::string ToCppHeader();

}  // namespace orlo::fwgen
