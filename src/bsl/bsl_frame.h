// Framing of loader commands: the command character, the payload, '.', a
// four-digit checksum and a carriage return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orlo {

// (46 + the command character + every payload character, each as a signed
// byte) modulo 65535, in unsigned 32-bit arithmetic.
uint32_t BSLFrameChecksum(char command, const char* payload, size_t length);

// The frame as sent: "g" without payload is "g.0095\r".
std::string BuildBSLFrame(char command, const char* payload, size_t length);

// Payload of the values form: each value as "%04X", or "%05X" with fiveDigits.
std::string FormatBSLValues(const uint32_t* values, size_t count, bool fiveDigits);

}  // namespace orlo
