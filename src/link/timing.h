// Timing helpers used by every layer: a delay that keeps a window alive, a
// monotonic millisecond tick and the local time-zone offset.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace orlo {

// A front end's event pump: dispatches the window system's pending events and
// returns without waiting for new ones; remainingMs tells how long the wait
// still has to run. The Qt window installs one; there is none by default (the
// CLI and the tests simply sleep).
using EventPump = std::function<void(uint32_t remainingMs)>;
void SetEventPump(EventPump pump);

// Measurement seam: called at the start of every WaitMs with the wait it
// takes (after scaling). A benchmark adds up the sequence's fixed waits with
// it; nothing is installed otherwise.
using WaitObserver = std::function<void(uint32_t ms)>;
void SetWaitObserver(WaitObserver observer);

// Waits ms milliseconds. Below 170 ms this is a plain sleep; from 170 ms on
// the thread's window messages are dispatched as they come (Windows) and the
// installed event pump is run until the time has passed, so the window stays
// responsive during long device waits.
void WaitMs(uint32_t ms);

// Platform seam of WaitMs: waits up to ms for window-system input to arrive
// for this thread (Windows), or simply ms (elsewhere); and dispatches every
// queued window message of this thread (nothing where there are none).
void WaitForWindowInput(uint32_t ms);
void DispatchWindowMessages();

// Milliseconds from a monotonic clock, cut to 32 bits (wraps after 49 days).
uint32_t TickMs();

// Seconds to add to UTC to get local wall-clock time now (daylight saving
// included).
int32_t LocalUtcOffset();

// The local calendar time of t (platform seam for the log's time stamp).
void LocalCalendarTime(std::time_t t, std::tm* local);
// t as local time text, "2026-12-12T23:05:11": the time of an update
// record, a settings capture or a kept capture.
std::string LocalTimeText(std::time_t t);
// The UTC calendar time of t (platform seam).
void UtcCalendarTime(std::time_t t, std::tm* utc);
// Seconds since 1970 of calendar fields read as UTC (any platform; fields
// outside their ranges carry over as in mktime).
int64_t SecondsFromUtcCalendar(const std::tm& fields);

// Test seam: every fixed wait of the device layers (WaitMs and the reply
// time-outs given to OSWait) is divided by this factor. Only tests that talk
// to the fast simulated instrument set it; the product always runs with 1.
void SetTestWaitDivisor(uint32_t divisor);
// The wait actually taken for a nominal wait of ms milliseconds.
uint32_t ScaledWaitMs(uint32_t ms);

}  // namespace orlo
