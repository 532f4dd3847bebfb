// Battery, firmware check, data erase and clock of a simulated TALVEN.
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "protocol/protocol_codes.h"
#include "sim_link.h"

namespace orlo {
namespace {

using test::SimLinkTest;

// Keeps the process time zone for one test and puts the old one back.
class TimeZoneGuard {
 public:
  // The optional tells an unset TZ apart from an empty one, so the destructor can unset TZ instead
  // of setting it to an empty value.
  TimeZoneGuard() {
    const char* tz = ::getenv("TZ");
    if (tz) saved_ = tz;
  }
  // tzset after restoring TZ makes later local-time conversions use the restored zone.
  ~TimeZoneGuard() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // localtime_r need not reread TZ by itself; the tzset call makes the new zone take effect at
  // once.
  void Use(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Local wall-clock seconds since 2000-01-01 00:00, from the calendar.
int64_t LocalSecondsSince2000(time_t now) {
  struct tm local {};
  ::localtime_r(&now, &local);
  // timegm reads the local broken-down time as if it were UTC, so the result is shifted by the
  // zone offset. For example, at the same instant IST-5:30 gives 19800 more seconds than UTC0.
  return static_cast<int64_t>(::timegm(&local)) - 946684800;
}

TEST_F(SimLinkTest, BatteryNormalAndLow) {
  struct Case {
    std::vector<std::string> faults;
    int32_t percent;
  };
  // Without faults the simulated battery reads 87; the "battery=6" fault makes it report 6.
  for (const Case& c : std::vector<Case>{{{}, 87}, {{"battery=6"}, 6}}) {
    SCOPED_TRACE(c.percent);
    StartAndConnect("QHI", "1.07", c.faults);
    int32_t percent = -1;
    EXPECT_EQ(link->OPCheckBattery(&percent), 1);
    EXPECT_EQ(percent, c.percent);
    link->OPDisconnect(true);
    instrument->Stop();
  }
}

TEST_F(SimLinkTest, FirmwareCheckVerdicts) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    bool postInit;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"intact", {}, false, 1},
      {"intact, post -init", {}, true, 1},
      {"reported corrupt", {"post-corrupt"}, false, kErrCodeCorrupt},
      {"flipped code bit", {"corrupt-flash"}, false, kErrCodeCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "post-corrupt" makes the instrument report corruption, while "corrupt-flash" flips a bit of
    // its code; both must end in kErrCodeCorrupt.
    StartAndConnect("QHI", "1.07", c.faults);
    EXPECT_EQ(link->OPCheckFirmware(c.postInit), c.result);
    link->OPDisconnect(true);
    instrument->Stop();
  }
}

TEST_F(SimLinkTest, DataErase) {
  StartAndConnect("QHI", "1.07", {"dataflash-fail"});
  EXPECT_EQ(link->OPEraseData(), kErrDataFlashBroken);
  // The failed erase leaves all 1440 data records in place.
  EXPECT_EQ(instrument->DataRecords(), 1440u);

  instrument->ClearFaults();
  // After ClearFaults the second erase succeeds on the same connection, without a reconnect.
  EXPECT_EQ(link->OPEraseData(), 1);
  EXPECT_EQ(instrument->DataRecords(), 0u);
}

TEST_F(SimLinkTest, ClockIsSetToLocalTimeSince2000) {
  TimeZoneGuard zone;
  StartAndConnect("QHI", "1.07");
  ASSERT_TRUE(identity.setsClock);
  // Whole-hour and half-hour offsets, east and west, one with daylight saving.
  for (const char* tz : {"UTC0", "IST-5:30", "PST8PDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
    SCOPED_TRACE(tz);
    // The zone changes between calls on one connection, so each OPSetTime has to use the offset in
    // force at that moment, including daylight saving.
    zone.Use(tz);
    EXPECT_EQ(link->OPSetTime(), 1);
    EXPECT_NEAR(static_cast<double>(instrument->ClockSeconds()),
                static_cast<double>(LocalSecondsSince2000(::time(nullptr))), 2.0);
  }
}

}  // namespace
}  // namespace orlo
