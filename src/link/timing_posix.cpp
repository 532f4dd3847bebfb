#include <ctime>

#include "link/timing.h"

namespace orlo {

void LocalCalendarTime(std::time_t t, std::tm* local) { localtime_r(&t, local); }

int32_t LocalUtcOffset() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // The UTC calendar time read back as local standard time differs from now
  // by the standard offset; daylight saving adds its hour on top.
  utc.tm_isdst = 0;
  std::time_t utcAsLocal = std::mktime(&utc);
  int32_t offset = static_cast<int32_t>(now - utcAsLocal);
  if (local.tm_isdst > 0) offset += 3600;
  return offset;
}

}  // namespace orlo
