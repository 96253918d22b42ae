// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer/Countdown.h"
#include "tests/support/FormatSettingsGuard.h"
#include "tests/unit/EffectsTable.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double Second = 1.0 / 86400;

class CountdownTest : public ::testing::Test {
protected:
  // A tick at x seconds left. No double holds x / 86400 for most x, so the duration and the
  // clock reading split it into a high and a low part, which the tick adds in extended precision.
  static TTickEffects At(long double x, TDateTime lastBeep = 0) {
    const long double days = x / 86400;
    const double high = double(days);
    const double low = double(days - high);
    return CountdownTick(-low, 0, high, lastBeep);
  }
  // A tick whose rounded time left is exactly s (duration s seconds, no time elapsed).
  static TTickEffects AtSeconds(std::int64_t s, TDateTime lastBeep = 0) {
    return CountdownTick(0, 0, double((long double)s / 3600 / 24), lastBeep);
  }

  TFormatSettingsGuard settings;
};

TEST_F(CountdownTest, RoundsTheTimeLeftHalfToEven) {
  struct {
    long double x;
    std::int64_t seconds;
  } cases[] = {{2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {0.3L, 0}, {0.7L, 1}, {-1.5L, -2}, {59.49L, 59}};
  for (const auto& c : cases) {
    SCOPED_TRACE(double(c.x));
    const auto e = At(c.x);
    EXPECT_EQ(e.SecondsLeft, c.seconds);
    EXPECT_EQ(e.TimeLeft, double((long double)c.seconds / 3600 / 24));
  }
}

TEST_F(CountdownTest, ShowsMinutesAndSecondsOfTheMagnitude) {
  struct {
    std::int64_t seconds;
    const char* clock;
  } cases[] = {{3600, "00:00"}, {3661, "01:01"},  {5999, "39:59"},
               {-1, "00:01"},   {-65, "01:05"},   {-3600, "00:00"},
               {0, "00:00"},    {86399, "59:59"}, {4199999999999, "39:59"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(AtSeconds(c.seconds).ClockText, c.clock);
  }
  FormatSettings.TimeSeparator = '.';
  EXPECT_EQ(AtSeconds(307).ClockText, "05.07");
}

TEST_F(CountdownTest, AtZeroPointThreeTheAuctionHasEnded) {
  const auto e = At(0.3L);
  EXPECT_EQ(e.SecondsLeft, 0);
  EXPECT_EQ(e.StatusText, "Auction Has Ended");
  EXPECT_EQ(e.StatusColor, clRed);
  EXPECT_EQ(e.ClockText, "00:00");
  EXPECT_EQ(e.CueAction, caClearText);
  EXPECT_FALSE(e.ToggleCueVisible);
  EXPECT_FALSE(e.BeepDue);
}

TEST_F(CountdownTest, AtZeroPointSevenOneSecondIsLeft) {
  const auto e = At(0.7L);
  EXPECT_EQ(e.SecondsLeft, 1);
  EXPECT_EQ(e.StatusText, "Auctions Ends in:");
  EXPECT_EQ(e.StatusColor, clBlue);
  EXPECT_EQ(e.ClockText, "00:01");
  EXPECT_EQ(e.CueAction, caNone);
  EXPECT_TRUE(e.ToggleCueVisible);
  EXPECT_TRUE(e.BeepDue);
  EXPECT_EQ(e.NewLastBeep, e.TimeLeft);
  // LastBeep already holding one second: no second beep.
  const auto again = At(0.7L, e.TimeLeft);
  EXPECT_FALSE(again.BeepDue);
  EXPECT_EQ(again.NewLastBeep, e.TimeLeft);
}

// The effects of a whole second S, from the table of a count-down.
void ExpectTableRow(const TTickEffects& e, std::int64_t s) {
  ASSERT_EQ(e.SecondsLeft, s);
  const Effects::TRow& row = Effects::RowOf(s);
  EXPECT_EQ(e.StatusText, row.Status);
  EXPECT_EQ(e.StatusColor, row.StatusColor);
  EXPECT_EQ(e.ClockText, Effects::ClockOf(s));
  EXPECT_EQ(e.CueAction, Effects::CueOf(s));
  EXPECT_EQ(e.ToggleCueVisible, row.Blink);
  EXPECT_EQ(e.BeepDue, row.Beep); // LastBeep 0 never equals a beeping second
}

TEST_F(CountdownTest, EverySecondFromMinus4000To4000FollowsTheTable) {
  for (std::int64_t s = -4000; s <= 4000; ++s) {
    SCOPED_TRACE(s);
    ExpectTableRow(At(s), s);
    ExpectTableRow(At(s + 0.49L), s);
    ExpectTableRow(At(s - 0.49L), s);
    // The same second reached through a real start time and clock reading.
    ExpectTableRow(CountdownTick(46371.5 + 12 * Second, 46371.5, (s + 12) * Second, 0), s);
  }
}

TEST_F(CountdownTest, TheCueFollowsTheLow32BitsAndBlinkAndBeepTheFullValue) {
  const std::int64_t wrap = std::int64_t(1) << 32;
  const auto e = AtSeconds(wrap + 5);
  EXPECT_EQ(e.CueAction, caSubmitBid);
  EXPECT_FALSE(e.ToggleCueVisible);
  EXPECT_FALSE(e.BeepDue);
  EXPECT_EQ(e.StatusText, "Auctions Ends in:");
  EXPECT_EQ(AtSeconds(wrap).CueAction, caClearText);
  EXPECT_EQ(AtSeconds(-wrap + 20).CueAction, caYellowText);
  EXPECT_EQ(AtSeconds(wrap - 1).CueAction, caNone);
}

TEST_F(CountdownTest, BeepsOncePerSecondAndLastBeepCarriesAcrossCountDowns) {
  // A count-down from 12.3 s in 100 ms ticks, the beep state carried as the window does.
  TDateTime lastBeep = 0;
  auto run = [&lastBeep](double fromSeconds) {
    int beeps = 0;
    for (int tick = 0; tick <= int(fromSeconds * 10) + 20; ++tick) {
      const auto e = CountdownTick(tick * 0.1 * Second, 0, fromSeconds * Second, lastBeep);
      lastBeep = e.NewLastBeep;
      beeps += e.BeepDue;
    }
    return beeps;
  };
  EXPECT_EQ(run(12.3), 10);
  EXPECT_EQ(lastBeep, double(1.0L / 3600 / 24));
  // The next count-down starts with one second left: that second beeped last time.
  EXPECT_EQ(run(1.2), 0);
  // From 3: the 3 and the 2 beep, and then the 1 does, as the last beep was the 2.
  EXPECT_EQ(run(3.2), 3);
}

TEST_F(CountdownTest, AnyFiniteInputGivesDefinedEffects) {
  const double extremes[] = {DBL_MAX, -DBL_MAX, 1e300, -1e300, DBL_MIN, 0.0};
  for (double d : extremes)
    for (double now : extremes) {
      SCOPED_TRACE(std::to_string(d) + " " + std::to_string(now));
      const auto e = CountdownTick(now, 0, d, 0);
      EXPECT_EQ(e.ClockText.size(), 5u);
      EXPECT_EQ(e.StatusText, Effects::RowOf(e.SecondsLeft).Status);
    }
  EXPECT_GT(CountdownTick(0, 0, DBL_MAX, 0).SecondsLeft, 0);
  EXPECT_LT(CountdownTick(0, 0, -DBL_MAX, 0).SecondsLeft, 0);
}

} // namespace

// The cues of the seconds strictly between two ticks' seconds left, in count-down order.
TEST(SkippedCuesTest, AreThoseOfTheSecondsBetweenTheTicks) {
  const struct {
    std::int64_t last, now;
    std::vector<TCueAction> cues;
  } cases[] = {
      {21, 20, {}},             // an ordinary tick: its own cue is its own
      {22, 19, {caYellowText}}, // 20 skipped
      {20, 19, {}},             // 20 was seen
      {25, 2, {caYellowText, caRedText, caSubmitBid}},
      {6, -3, {caSubmitBid, caClearText}},
      {0, -10, {}}, // after the end nothing is left to show
      {INT64_MAX, INT64_MIN, {caYellowText, caRedText, caSubmitBid, caClearText}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SkippedCues(c.last, c.now), c.cues) << c.last << " to " << c.now;
}
