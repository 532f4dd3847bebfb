// POSIX calendar helpers of the timing seam.
#include <ctime>

#include "link/timing.h"

namespace orlo {

void LocalCalendarTime(std::time_t t, std::tm* local) { localtime_r(&t, local); }

void UtcCalendarTime(std::time_t t, std::tm* utc) { gmtime_r(&t, utc); }

}  // namespace orlo
