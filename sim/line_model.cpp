// UART retiming. Time is counted in units of 1 / (sendRate * receiveRate)
// seconds, so a sender bit lasts receiveRate units and a receiver bit
// sendRate units, and every edge and sample lands on an integer.
#include "sim/line_model.h"

namespace orlo::sim {
namespace {

class Waveform {
 public:
  Waveform(const std::string& bytes, int64_t bitUnits) : bytes_(bytes), bit_(bitUnits) {}

  int64_t End() const { return static_cast<int64_t>(bytes_.size()) * 10 * bit_; }

  // Line level (1 idle/mark, 0 space) at time t.
  int Level(int64_t t) const {
    if (t < 0 || t >= End()) return 1;
    const int64_t frame = t / (10 * bit_);
    const int64_t slot = (t - frame * 10 * bit_) / bit_;
    if (slot == 0) return 0;
    if (slot == 9) return 1;
    return (static_cast<uint8_t>(bytes_[static_cast<size_t>(frame)]) >> (slot - 1)) & 1;
  }

  // First time at or after t where the line is low; -1 when it stays high.
  int64_t NextLow(int64_t t) const {
    if (t >= End()) return -1;
    if (Level(t) == 0) return t;
    for (int64_t slotStart = (t / bit_ + 1) * bit_; slotStart < End(); slotStart += bit_) {
      if (Level(slotStart) == 0) return slotStart;
    }
    return -1;
  }

 private:
  const std::string& bytes_;
  int64_t bit_;
};

}  // namespace

std::string Retime(const std::string& bytes, int32_t sendRate, int32_t receiveRate) {
  if (sendRate <= 0 || receiveRate <= 0) return {};
  if (sendRate == receiveRate) return bytes;
  const Waveform line(bytes, receiveRate);
  const int64_t rxBit = sendRate;
  std::string out;
  int64_t t = 0;
  while (true) {
    const int64_t start = line.NextLow(t);
    if (start < 0) break;
    // A start bit must still be low in its middle, otherwise it was a glitch.
    if (line.Level(start + rxBit / 2) != 0) {
      t = start + rxBit / 2 + 1;
      continue;
    }
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if (line.Level(start + (1 + i) * rxBit + rxBit / 2)) value |= static_cast<uint8_t>(1u << i);
    }
    const int64_t stopSample = start + 9 * rxBit + rxBit / 2;
    if (line.Level(stopSample) == 0) value = 0;  // framing error
    out.push_back(static_cast<char>(value));
    t = stopSample + 1;
  }
  return out;
}

uint64_t WireMicros(size_t bytes, int32_t rate) {
  if (rate <= 0) return 0;
  return static_cast<uint64_t>(bytes) * 10 * 1000000 / static_cast<uint64_t>(rate);
}

}  // namespace orlo::sim
