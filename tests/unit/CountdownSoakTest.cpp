// SPDX-License-Identifier: GPL-3.0-or-later
// The count-down model over every whole second from -10^7 to 10^7, and over wide windows around
// the multiples of 2^32 where the cue wraps: each tick agrees with the table of effects.

#include "tests/support/FormatSettingsGuard.h"
#include "tests/unit/EffectsTable.h"
#include "timer/Countdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

constexpr double Second = 1.0 / 86400;

// Offsets within a second that all round to it, taken in turn.
constexpr long double Offsets[] = {0, 0.25L, -0.25L, 0.49L, -0.49L, 0.125L, -0.375L};

class CountdownSoakTest : public ::testing::Test {
protected:
  // One tick per second from `from` down to `to`, as a count-down sees them, the beep state
  // carried from tick to tick. Every other tick goes through a real start time and clock
  // reading; the others get x exactly, split into a high and a low double.
  void Sweep(std::int64_t from, std::int64_t to) {
    TDateTime lastBeep = 0;
    for (std::int64_t s = from; s >= to; --s) {
      const long double x = s + Offsets[std::uint64_t(s) % std::size(Offsets)];
      TTickEffects e;
      if (s % 2 == 0) {
        const long double days = x / 86400;
        const double high = double(days);
        e = CountdownTick(-double(days - high), 0, high, lastBeep);
      } else {
        // A reload at 13:30 on a day in 2026, 12.25 s ago.
        const double start = 46371.5625, now = start + 12.25 * Second;
        e = CountdownTick(now, start, double((x + 12.25L) / 86400), lastBeep);
      }
      Check(s, e, lastBeep);
      lastBeep = e.NewLastBeep;
      if (failures > 20)
        return;
    }
  }

  void Check(std::int64_t s, const TTickEffects& e, TDateTime lastBeep) {
    const Effects::TRow& row = Effects::RowOf(s);
    const std::string clock = Effects::ClockOf(s);
    const TCueAction cue = Effects::CueOf(s);
    const bool ok = e.SecondsLeft == s && std::llrint((long double)e.TimeLeft * 86400) == s &&
                    (e.TimeLeft > 0) == (s > 0) && (e.TimeLeft < 0) == (s < 0) &&
                    e.StatusText == row.Status && e.StatusColor == row.StatusColor &&
                    e.ClockText == clock && e.CueAction == cue && e.ToggleCueVisible == row.Blink &&
                    e.BeepDue == row.Beep && e.NewLastBeep == (row.Beep ? e.TimeLeft : lastBeep);
    if (ok)
      return;
    ++failures;
    std::ostringstream got;
    got << "S " << s << ": SecondsLeft " << e.SecondsLeft << ", TimeLeft " << e.TimeLeft << ", "
        << e.StatusText << ", colour " << e.StatusColor << ", clock " << e.ClockText << " (table "
        << clock << "), cue " << e.CueAction << " (table " << cue << "), blink "
        << e.ToggleCueVisible << ", beep " << e.BeepDue << " (table " << row.Beep << ")";
    ADD_FAILURE() << got.str();
  }

  TFormatSettingsGuard settings;
  int failures = 0;
};

TEST_F(CountdownSoakTest, EverySecondFromMinusTenMillionToTenMillionFollowsTheTable) {
  Sweep(10'000'000, -10'000'000);
}

TEST_F(CountdownSoakTest, AroundTheMultiplesOfTwoToTheThirtyTwoTheCueWrapsAndNothingElse) {
  constexpr std::int64_t Wrap = std::int64_t(1) << 32, Window = 100'000;
  // Up to the largest multiple below 4.2 * 10^12 seconds, where the clock is still exact.
  for (const std::int64_t k : {1, 2, 3, 100, 977}) {
    SCOPED_TRACE(k);
    Sweep(k * Wrap + Window, k * Wrap - Window);
    Sweep(-k * Wrap + Window, -k * Wrap - Window);
  }
}

} // namespace
