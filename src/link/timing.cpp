#include "link/timing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace orlo {
namespace {

EventPump& InstalledPump() {
  static EventPump pump;
  return pump;
}

WaitObserver& InstalledWaitObserver() {
  static WaitObserver observer;
  return observer;
}

std::atomic<uint32_t> gWaitDivisor{1};

// Waits this long and more keep the window alive.
constexpr uint32_t kPumpedWaitMs = 170;
// Longest sleep between two runs of the event pump.
constexpr uint32_t kPumpSliceMs = 10;

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void SetEventPump(EventPump pump) { InstalledPump() = std::move(pump); }

void SetWaitObserver(WaitObserver observer) { InstalledWaitObserver() = std::move(observer); }

void SetTestWaitDivisor(uint32_t divisor) { gWaitDivisor = divisor == 0 ? 1 : divisor; }

uint32_t ScaledWaitMs(uint32_t ms) { return ms / gWaitDivisor.load(); }

uint32_t TickMs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void WaitMs(uint32_t ms) {
  const uint32_t wait = ScaledWaitMs(ms);
  if (const WaitObserver& observe = InstalledWaitObserver()) observe(wait);
  if (ms < kPumpedWaitMs) {
    Sleep(wait);
    return;
  }
  // A monotonic clock at full resolution: the wait never ends early and
  // cannot be fooled by a clock that steps backwards.
  const EventPump& pump = InstalledPump();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    // Rounded up, so the last slice never falls short of the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    // With a front end's pump installed it runs every slice (the CLI's
    // progress line moves); otherwise only window-system input ends a wait
    // early.
    const auto slice = pump ? std::min<int64_t>(left, kPumpSliceMs) : left;
    WaitForWindowInput(static_cast<uint32_t>(slice));
    DispatchWindowMessages();
    if (pump) pump(static_cast<uint32_t>(left));
  }
}

int64_t SecondsFromUtcCalendar(const std::tm& fields) {
  // Days from 1970-01-01 of a proleptic Gregorian date (months carried into
  // years first).
  int64_t year = fields.tm_year + 1900 + fields.tm_mon / 12;
  int64_t month = fields.tm_mon % 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  year -= month < 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t m = month + 1;
  const int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + fields.tm_mday - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

std::string LocalTimeText(std::time_t t) {
  std::tm local{};
  LocalCalendarTime(t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

int32_t LocalUtcOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  LocalCalendarTime(now, &local);
  UtcCalendarTime(now, &utc);
  // The UTC calendar time read back as local standard time differs from now
  // by the standard offset; daylight saving adds its hour on top.
  utc.tm_isdst = 0;
  const std::time_t utcAsLocal = std::mktime(&utc);
  int32_t offset = static_cast<int32_t>(now - utcAsLocal);
  if (local.tm_isdst > 0) offset += 3600;
  return offset;
}

}  // namespace orlo
