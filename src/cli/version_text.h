#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orlo::cli {

// A version in hundredths as the instrument writes it: 108 is "1.08".
inline std::string VersionText(uint32_t hundredths) {
  char text[24];
  std::snprintf(text, sizeof text, "%u.%02u", hundredths / 100, hundredths % 100);
  return text;
}

}  // namespace orlo::cli
