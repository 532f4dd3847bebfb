// Windows calendar helpers of the timing seam.
#include <ctime>

#include "link/timing.h"

namespace orlo {

void LocalCalendarTime(std::time_t t, std::tm* local) { localtime_s(local, &t); }

void UtcCalendarTime(std::time_t t, std::tm* utc) { gmtime_s(utc, &t); }

}  // namespace orlo
