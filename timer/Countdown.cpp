// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer/Countdown.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

// The arithmetic is defined in 80-bit extended precision, which long double is on x86-64 Linux.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be x87 extended");

namespace {

// Past this a double rounds to infinity (half an ulp above DBL_MAX, the tie going to even).
const long double DoubleLimit = (long double)DBL_MAX + std::ldexp(1.0L, 970);

// The tick is defined for less than 2^32 days left; longer entries are refused at Start.
constexpr std::uint64_t LongestDays = std::uint64_t(1) << 32;
const long double LongestDuration = LongestDays;

// Seconds are held in 64 bits; a time left beyond any real count-down is kept inside them.
const long double SecondsLimit = std::ldexp(1.0L, 62);

std::string TwoDigits(std::int64_t v) {
  return {char('0' + v / 10), char('0' + v % 10)};
}

} // namespace

TDateTime LocalNow() {
  return SystemTimeToDateTime(GetLocalTime());
}

TDateTime ParseDuration(const std::string& minutesText, const std::string& secondsText) {
  const long double minutes = StrToFloat(minutesText);
  const std::int32_t seconds = StrToInt(secondsText);
  const long double days = (minutes * 60 + seconds) / 86400;
  if (!(std::fabs(days) < DoubleLimit))
    throw EOverflow("Floating point overflow");
  if (!(std::fabs(days) < LongestDuration))
    throw EConvertError("The time left must be less than " + std::to_string(LongestDays) + " days");
  return double(days);
}

TTickEffects CountdownTick(TDateTime now, TDateTime startTime, TDateTime duration,
                           TDateTime lastBeep) {
  long double x = ((long double)duration - now + startTime) * 3600 * 24;
  if (!(std::fabs(x) < SecondsLimit))
    x = std::isnan(x) ? 0 : std::copysign(SecondsLimit, x);

  TTickEffects e{};
  e.SecondsLeft = std::llrint(x); // ties to even under the default rounding mode
  e.TimeLeft = double((long double)e.SecondsLeft / 3600 / 24);

  if (e.TimeLeft > 0) {
    e.StatusText = "Auctions Ends in:";
    e.StatusColor = clBlue;
  } else {
    e.StatusText = "Auction Has Ended";
    e.StatusColor = clRed;
  }

  // "nn:ss" of the magnitude's time of day.
  const long double ms = std::nearbyint((long double)e.TimeLeft * 86400000);
  const auto t = std::int64_t(std::fmod(std::fabs(ms), 86400000.0L));
  e.ClockText =
      TwoDigits(t / 60000 % 60) + FormatSettings.TimeSeparator + TwoDigits(t % 60000 / 1000);

  switch (std::uint32_t(std::uint64_t(e.SecondsLeft))) {
  case 0:
    e.CueAction = caClearText;
    break;
  case 5:
    e.CueAction = caSubmitBid;
    break;
  case 10:
    e.CueAction = caRedText;
    break;
  case 20:
    e.CueAction = caYellowText;
    break;
  default:
    e.CueAction = caNone;
  }

  e.ToggleCueVisible = e.SecondsLeft >= 1 && e.SecondsLeft <= 5;

  e.BeepDue = e.TimeLeft != lastBeep && e.SecondsLeft >= 1 && e.SecondsLeft <= 10;
  e.NewLastBeep = e.BeepDue ? e.TimeLeft : lastBeep;
  return e;
}

std::vector<TCueAction> SkippedCues(std::int64_t lastSecondsLeft, std::int64_t secondsLeft) {
  std::vector<TCueAction> cues;
  for (const auto& [second, cue] : {std::pair{20, caYellowText}, std::pair{10, caRedText},
                                    std::pair{5, caSubmitBid}, std::pair{0, caClearText}})
    if (secondsLeft < second && second < lastSecondsLeft)
      cues.push_back(cue);
  return cues;
}
