/*
 * Builds the elapsed-time text and the progress-bar line of the terminal's progress display.
 */
#include "cli/progress_text.h"

#include <algorithm>
#include <cstdio>

namespace orlo::cli {
namespace {

constexpr int kBarWidth = 24;

}  // namespace

std::string FormatElapsed(uint32_t seconds) {
  char text[32];
  // For example 3723 seconds gives 1:02:03, and 75 seconds gives 1:15.
  const uint32_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", m, s);
  }
  return text;
}

std::string FormatProgressLine(int position, uint32_t seconds, const std::string& status) {
  position = std::clamp(position, 0, 100);
  // Integer division rounds down; 38 percent gives 38*24/100 = 9 '#' and 15 '-'.
  const int filled = position * kBarWidth / 100;
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
  char percent[16];
  std::snprintf(percent, sizeof percent, " %3d%%  ", position);
  line += percent + FormatElapsed(seconds);
  if (!status.empty()) line += "  " + status;
  return line;
}

}  // namespace orlo::cli
