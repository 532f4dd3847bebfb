/*
 * Builds the loader's command frames: the command character, the payload, then '.', a four-digit
 * hex checksum over command and payload, and '\r'. FormatBSLValues turns numbers into the payload
 * for the values form of BSLCommand.
 */
#include "bsl/bsl_frame.h"

#include <cstdio>

namespace orlo {

uint32_t BSLFrameChecksum(char command, const char* payload, size_t length) {
  // Each character is added as a signed byte, so 0xFF adds -1 in wrap-around arithmetic.
  uint32_t sum = 46u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(command)));
  for (size_t i = 0; i < length; ++i) {
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(payload[i])));
  }
  return sum % 65535u;
}

std::string BuildBSLFrame(char command, const char* payload, size_t length) {
  std::string frame;
  frame.reserve(length + 8);
  frame += command;
  if (payload) frame.append(payload, length);
  char tail[16];
  // A null payload gives a checksum over the command alone.
  std::snprintf(tail, sizeof tail, "%c%04X\r", '.', BSLFrameChecksum(command, payload, payload ? length : 0));
  frame += tail;
  return frame;
}

std::string FormatBSLValues(const uint32_t* values, size_t count, bool fiveDigits) {
  std::string out;
  out.reserve(count * 5);
  char digits[16];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, fiveDigits ? "%05X" : "%04X", values[i]);
    out += digits;
  }
  return out;
}

}  // namespace orlo
