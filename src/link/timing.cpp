#include "link/timing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace orlo {
namespace {

EventPump& InstalledPump() {
  static EventPump pump;
  return pump;
}

std::atomic<uint32_t> gWaitDivisor{1};

// Waits this long and more keep the window alive.
constexpr uint32_t kPumpedWaitMs = 170;
// Longest sleep between two runs of the event pump.
constexpr uint32_t kPumpSliceMs = 10;

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void SetEventPump(EventPump pump) { InstalledPump() = std::move(pump); }

void SetTestWaitDivisor(uint32_t divisor) { gWaitDivisor = divisor == 0 ? 1 : divisor; }

uint32_t ScaledWaitMs(uint32_t ms) { return ms / gWaitDivisor.load(); }

uint32_t TickMs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void WaitMs(uint32_t ms) {
  const uint32_t wait = ScaledWaitMs(ms);
  const EventPump& pump = InstalledPump();
  if (ms < kPumpedWaitMs || !pump) {
    Sleep(wait);
    return;
  }
  // A monotonic clock at full resolution: the wait never ends early and
  // cannot be fooled by a clock that steps backwards.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      std::this_thread::sleep_until(deadline);
      return;
    }
    pump(static_cast<uint32_t>(left.count()));
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(kPumpSliceMs)));
  }
}

}  // namespace orlo
