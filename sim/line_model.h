// The serial line between host and instrument: what a UART running at one
// rate receives from a sender running at another. Bytes are turned into
// the bit stream a sender puts on the wire (start bit, 8 data bits LSB
// first, stop bit, idle high between bursts) and sampled again at the
// receiver's rate, so a rate mismatch produces the junk a real line gives.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::sim {

// What a receiver at receiveRate makes of bytes sent back to back at
// sendRate. Equal rates give the bytes unchanged; a rate of 0 (line not
// configured) gives nothing. A byte whose stop bit reads low (framing
// error) is delivered as 0x00, as a raw-mode serial driver does.
std::string Retime(const std::string& bytes, int32_t sendRate, int32_t receiveRate);

// Seconds-free duration of a burst on the wire: 10 bits per byte, in
// microseconds; 0 when the rate is 0.
uint64_t WireMicros(size_t bytes, int32_t rate);

}  // namespace orlo::sim
