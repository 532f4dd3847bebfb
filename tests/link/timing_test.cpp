#include "link/timing.h"

#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace orlo {
namespace {

class PumpCounter : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEventPump([this](uint32_t) { ++pumped; });
  }
  void TearDown() override {
    SetEventPump(nullptr);
    SetTestWaitDivisor(1);
  }
  int pumped = 0;
};

TEST_F(PumpCounter, OnlyWaitsOf170MsOrMoreRunTheEventPump) {
  WaitMs(169);
  EXPECT_EQ(pumped, 0);
  auto start = std::chrono::steady_clock::now();
  WaitMs(170);
  EXPECT_GT(pumped, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(170));
}

TEST_F(PumpCounter, TestDivisorShortensEveryWait) {
  SetTestWaitDivisor(10);
  EXPECT_EQ(ScaledWaitMs(8000), 800u);
  auto start = std::chrono::steady_clock::now();
  WaitMs(2000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_GT(pumped, 0);  // still a long wait as far as the window is concerned
  SetTestWaitDivisor(0);  // refused: back to real time
  EXPECT_EQ(ScaledWaitMs(8000), 8000u);
}

TEST(Timing, TickIsMonotonicMilliseconds) {
  uint32_t a = TickMs();
  WaitMs(20);
  uint32_t b = TickMs();
  EXPECT_GE(b - a, 20u);
  EXPECT_LT(b - a, 1000u);
}

TEST(Timing, LocalUtcOffsetFollowsTheTimeZone) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    int32_t offset;
  };
  for (const Case& c : {Case{"UTC0", 0}, Case{"IST-5:30", 19800}, Case{"HST10", -36000}}) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(LocalUtcOffset(), c.offset) << c.tz;
  }
  // A zone with daylight saving in force all year round shows the extra hour.
  setenv("TZ", "XST5XDT,0/0,J365/25", 1);
  tzset();
  EXPECT_EQ(LocalUtcOffset(), -18000 + 3600);
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace orlo

namespace orlo {
namespace {

// Calendar fields read as UTC, the same on every platform (Windows has no
// timegm); months past December carry into the next year.
TEST(Timing, SecondsFromUtcCalendar) {
  struct Case {
    int year, month, day, hour, minute, second;
    int64_t seconds;
  };
  const Case cases[] = {
      {1970, 0, 1, 0, 0, 0, 0},
      {2000, 0, 1, 0, 0, 0, 946684800},
      {2024, 1, 29, 12, 34, 56, 1709210096},
      {2026, 0, 1, 0, 0, 0, 1767225600},
      {2026, 12, 31, 0, 0, 0, 1801353600},  // month 12 of 2026 is January 2027
  };
  for (const Case& c : cases) {
    std::tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    EXPECT_EQ(SecondsFromUtcCalendar(fields), c.seconds) << c.year << "-" << c.month + 1 << "-" << c.day;
  }
}

}  // namespace
}  // namespace orlo
