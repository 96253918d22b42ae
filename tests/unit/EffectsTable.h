// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The table of effects of a count-down, written as data: what a tick with S whole seconds left
// shows and sounds. The model's tests check it against these rows, not against its own branches.

#include "timer/Countdown.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace Effects {

struct TRow {
  std::int64_t From, To; // the row holds for From <= S <= To
  const char* Status;
  TColor StatusColor;
  const char* Clock; // nullptr: the minutes and seconds of |S|
  TCueAction Cue;
  bool Blink;
  bool Beep; // once per value of S
};

inline constexpr std::int64_t MaxSeconds = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t MinSeconds = std::numeric_limits<std::int64_t>::min();
inline constexpr TColor Blue = RGB(0, 0, 255), Red = RGB(255, 0, 0);
inline constexpr char Running[] = "Auctions Ends in:", Ended[] = "Auction Has Ended";

inline constexpr TRow Table[] = {
    {21, MaxSeconds, Running, Blue, nullptr, caNone, false, false},
    {20, 20, Running, Blue, "00:20", caYellowText, false, false},
    {11, 19, Running, Blue, nullptr, caNone, false, false},
    {10, 10, Running, Blue, "00:10", caRedText, false, true},
    {6, 9, Running, Blue, nullptr, caNone, false, true},
    {5, 5, Running, Blue, "00:05", caSubmitBid, true, true},
    {1, 4, Running, Blue, nullptr, caNone, true, true},
    {0, 0, Ended, Red, "00:00", caClearText, false, false},
    {MinSeconds, -1, Ended, Red, nullptr, caNone, false, false},
};

inline const TRow& RowOf(std::int64_t s) {
  return *std::find_if(std::begin(Table), std::end(Table),
                       [s](const TRow& row) { return row.From <= s && s <= row.To; });
}

// "mm:ss": the minutes (|S| div 60) mod 60 and the seconds |S| mod 60, hours dropped.
inline std::string ClockOf(std::int64_t s) {
  if (const char* fixed = RowOf(s).Clock)
    return fixed;
  const std::uint64_t a = s < 0 ? 0 - std::uint64_t(s) : std::uint64_t(s);
  const auto two = [](std::uint64_t v) {
    return std::string{char('0' + v / 10), char('0' + v % 10)};
  };
  return two(a / 60 % 60) + ':' + two(a % 60);
}

// The cue goes by the low 32 bits of S: the row of S taken modulo 2^32 into [-2^31, 2^31).
inline TCueAction CueOf(std::int64_t s) {
  return RowOf(std::int32_t(std::uint32_t(std::uint64_t(s)))).Cue;
}

} // namespace Effects
