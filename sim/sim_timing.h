// How long the simulated instrument takes for what it does. Real timing
// paces the line at its rate and takes erase, program, self-test and boot
// times of the order the hardware shows; fast timing answers at once and
// keeps only the short pauses that make restarts observable.
#pragma once

#include <cstdint>

#include "sim/instrument_types.h"

namespace orlo::sim {

struct Timing {
  bool real = false;

  bool PaceLine() const { return real; }
  uint32_t SegmentEraseMs() const { return real ? 32 : 0; }
  uint32_t ProgramMs(size_t bytes) const { return real ? static_cast<uint32_t>(1 + bytes / 32) : 0; }
  // From "boot" to the loader listening.
  uint32_t LoaderStartMs() const { return real ? 200 : 5; }
  // From reset to the firmware answering.
  uint32_t FirmwareBootMs(const InstrumentType& type) const {
    if (!real) return 10;
    const uint32_t half = type.restartWaitMs / 2;
    return half < 3000 ? half : 3000;
  }
  uint32_t SelfTestMs() const { return real ? 1200 : 0; }
  uint32_t DataEraseMs() const { return real ? 4000 : 0; }
  uint32_t SettingWriteMs() const { return real ? 20 : 0; }
  // Carriage returns in a row that wake a logger listening on the radio:
  // a hardware wake sequence is 909 of them, 55 ms apart; fast timing
  // takes a short run.
  uint32_t WakeReturns() const { return real ? 180 : 10; }
};

}  // namespace orlo::sim
