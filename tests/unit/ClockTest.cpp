// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/SysUtils.h"
#include "tests/support/TestClock.h"
#include "timer/Countdown.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class ClockTest : public ::testing::Test {
protected:
  void SetUp() override { SetClockSource(&clock); }
  void TearDown() override { SetClockSource(nullptr); }
  TTestClock clock;
};

constexpr std::int64_t Hour = 3600000;
constexpr std::int64_t Day = 24 * Hour;
// 2000-01-01 00:00 UTC, which is day 36526 of the date-time scale.
constexpr std::int64_t Y2K = 946684800000;

TEST_F(ClockTest, LocalNowCountsDaysFrom30December1899ToTheMillisecond) {
  struct {
    std::int64_t real, offset;
    double expected;
  } cases[] = {
      {Y2K, 0, 36526.0},
      {Y2K + 12 * Hour + 345, 0, 36526.0 + double(12 * 3600000 + 345) / 86400000},
      {Y2K, 2 * Hour, 36526.0 + 2.0 / 24},
      {Y2K, -1, 36525.0 + double(86399999) / 86400000},
      {-2209161600000, 0, 0.0},                                // 1899-12-30
      {-2203891200000, 0, 61.0},                               // 1900-03-01
      {Y2K + 10227 * Day + 20 * Hour, 0, 46753.0 + 20.0 / 24}, // 2028-01-01 20:00, a leap year
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.real);
    clock.Real = c.real;
    clock.Offset = c.offset;
    SetClockSource(&clock);
    EXPECT_EQ(LocalNow(), c.expected);
  }
}

TEST_F(ClockTest, ChangingTheSystemTimeDoesNotMoveTheCount) {
  clock.Real = Y2K + 18 * Hour;
  clock.Boot = 5000;
  const TDateTime start = LocalNow();
  const TDateTime duration = ParseDuration("1", "0");

  // The user or NTP sets the clock back an hour, and a summer-time switch moves the offset;
  // only 30 s pass on the steady clock.
  clock.Real -= Hour;
  clock.Offset += Hour;
  clock.Boot += 30000;
  const auto e = CountdownTick(LocalNow(), start, duration, 0);
  EXPECT_EQ(e.SecondsLeft, 30);
  EXPECT_EQ(e.ClockText, "00:30");

  // Set forward by an hour with less than an hour left: still 20 s, not "ended".
  clock.Real += 2 * Hour;
  clock.Boot += 10000;
  EXPECT_EQ(CountdownTick(LocalNow(), start, duration, 0).SecondsLeft, 20);
}

TEST_F(ClockTest, TheSteadyClockCarriesTheDateOverMidnight) {
  clock.Real = Y2K + Day - 1; // 2000-01-01 23:59:59.999
  const TSystemTime before = GetLocalTime();
  EXPECT_EQ(before.Year, 2000);
  EXPECT_EQ(before.Day, 1);
  EXPECT_EQ(before.Hour, 23);
  EXPECT_EQ(before.Milliseconds, 999);
  clock.Boot += 1;
  const TSystemTime after = GetLocalTime();
  EXPECT_EQ(after.Year, 2000);
  EXPECT_EQ(after.Month, 1);
  EXPECT_EQ(after.Day, 2);
  EXPECT_EQ(after.Hour, 0);
  EXPECT_EQ(after.Milliseconds, 0);
}

TEST_F(ClockTest, SteadyMsAtMapsADateTimeOntoTheSteadyClock) {
  clock.Real = Y2K + 18 * Hour + 123;
  clock.Boot = 5000;
  const TDateTime reload = LocalNow();
  // A change of the system time after the first reading moves nothing.
  clock.Real -= Hour + 37;
  clock.Offset += Hour;
  clock.Boot += 100;
  struct {
    TDateTime t;
    long double expected;
  } cases[] = {
      {reload, 5000},
      {LocalNow(), 5100},
      {reload + 1.5 / 86400000, 5001.5},
      {reload - 2.0 / 86400, 3000},
      {reload + 3600.0 / 86400, 3605000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(double(c.expected));
    // Near 2000 a date-time double holds its instant to about 0.4 us.
    EXPECT_NEAR(double(SteadyMsAt(c.t)), double(c.expected), 1e-3);
  }
}

TEST(SystemClock, AdvancesWithRealTime) {
  const TDateTime a = LocalNow();
  const TSystemTime t = GetLocalTime();
  EXPECT_GE(t.Year, 2020);
  EXPECT_GE(LocalNow(), a);
}

} // namespace
