// POSIX side of the timing seam: calendar helpers and the plain wait.
#include <chrono>
#include <ctime>
#include <thread>

#include "link/timing.h"

namespace orlo {

void LocalCalendarTime(std::time_t t, std::tm* local) { localtime_r(&t, local); }

void UtcCalendarTime(std::time_t t, std::tm* utc) { gmtime_r(&t, utc); }

// No window messages reach the engine here: a front end's pump runs through
// the installed EventPump instead.
void WaitForWindowInput(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void DispatchWindowMessages() {}

}  // namespace orlo
