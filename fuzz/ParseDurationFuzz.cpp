// SPDX-License-Identifier: GPL-3.0-or-later
// ParseDuration. The first byte is the decimal separator ("," or else "."); the rest is the minutes
// text, a NUL, and the seconds text. The checks are properties of the texts, not the function's
// own steps: a text the rules refuse is reported with its message, and the minutes first; an
// accepted entry is the nearest double to the sum, worked out here another way; the limit and the
// overflow are raised exactly when that sum lies beyond them (a margin far below any real
// entry's precision left to the rounding); negated texts give the negated result, and the
// canonical texts of the two values give the same one.

#include "fuzz/CanonicalDecimal.h"
#include "fuzz/Check.h"
#include "platform/base/SysUtils.h"
#include "timer/Countdown.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

enum class TOutcome { Value, BadMinutes, BadSeconds, TooLong, Overflow };

const std::string LimitMessage = "The time left must be less than 4294967296 days";

TOutcome Run(const std::string& minutes, const std::string& seconds, double& days) {
  try {
    days = ParseDuration(minutes, seconds);
    return TOutcome::Value;
  } catch (const EOverflow& e) {
    FUZZ_CHECK(e.Message() == "Floating point overflow");
    return TOutcome::Overflow;
  } catch (const EConvertError& e) {
    if (e.Message() == "'" + minutes + "' is not a valid floating point value")
      return TOutcome::BadMinutes;
    if (e.Message() == "'" + seconds + "' is not a valid integer value")
      return TOutcome::BadSeconds;
    FUZZ_CHECK(e.Message() == LimitMessage);
    return TOutcome::TooLong;
  }
}

// Where a magnitude lies against a bound that beyond(x) tells, with a relative margin either side.
enum class TSide { Within, Near, Beyond };

template <class Beyond> TSide Against(long double magnitude, Beyond beyond) {
  constexpr long double Margin = 0x1p-56L;
  if (beyond(magnitude * (1 - Margin)))
    return TSide::Beyond;
  if (!beyond(magnitude * (1 + Margin)))
    return TSide::Within;
  return TSide::Near;
}

// The tick is defined below 2^32 days; Start refuses longer entries.
constexpr long double LimitDays = 4294967296.0L;
constexpr std::int64_t LimitSeconds = 4294967296LL * 86400;

void CheckValid(long double minutes, std::int32_t seconds, TOutcome outcome, double days) {
  // minutes * 60 + seconds, from the product's rounded value and its exact error.
  const long double product = minutes * 60;
  const long double error = std::isinf(product) ? 0 : std::fmal(minutes, 60, -product);
  const long double sum = (product + seconds + error) / 86400;
  const long double magnitude = std::fabs(sum);
  // Beyond a double: the sum rounds to infinity.
  const TSide overflow = Against(magnitude, [](long double d) { return std::isinf(double(d)); });
  TSide limit = Against(magnitude, [](long double d) { return d >= LimitDays; });
  // A whole number of seconds is held exactly all the way, and so decided without a margin.
  if (error == 0 && product == std::trunc(product) && std::fabs(product) < 0x1p62L) {
    const std::int64_t total = std::int64_t(product) + seconds;
    limit = (total < 0 ? -total : total) >= LimitSeconds ? TSide::Beyond : TSide::Within;
  }
  if (overflow == TSide::Beyond)
    FUZZ_CHECK(outcome == TOutcome::Overflow);
  else if (overflow == TSide::Near)
    FUZZ_CHECK(outcome == TOutcome::Overflow || outcome == TOutcome::TooLong);
  else if (limit == TSide::Beyond)
    FUZZ_CHECK(outcome == TOutcome::TooLong);
  else if (limit == TSide::Within)
    FUZZ_CHECK(outcome == TOutcome::Value);
  else
    FUZZ_CHECK(outcome == TOutcome::Value || outcome == TOutcome::TooLong);
  if (outcome != TOutcome::Value)
    return;

  // Rounded once to a double, in extended precision before: within half a step of the double,
  // and a hair more; and within the rounding of the minutes in seconds to extended precision,
  // which a sum that nearly cancels (0.4 minutes less 24 seconds) can show in full.
  FUZZ_CHECK(std::fabs(days) < LimitDays);
  const long double step = std::max<long double>(std::fabs(sum) * 0x1p-52L, 0x1p-1074L);
  const long double productRounding = std::fabs(product) * 0x1p-64L / 86400;
  FUZZ_CHECK(std::fabs(days - sum) <= step * (0.5L + 0x1p-10L) + productRounding);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  FormatSettings.DecimalSeparator = data[0] == ',' ? ',' : '.';
  const char separator = FormatSettings.DecimalSeparator;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = std::min(rest.find('\0'), rest.size());
  const std::string minutesText(rest.substr(0, cut));
  const std::string secondsText(rest.substr(std::min(cut + 1, rest.size())));

  double days = 0;
  const TOutcome outcome = Run(minutesText, secondsText, days);

  // The minutes are read first, and the seconds only when the minutes are valid.
  const auto minutes = TryTextToFloat(minutesText, separator);
  if (!minutes) {
    FUZZ_CHECK(outcome == TOutcome::BadMinutes);
    return 0;
  }
  const auto seconds = TryStrToInt(secondsText);
  if (!seconds) {
    FUZZ_CHECK(outcome == TOutcome::BadSeconds);
    return 0;
  }
  CheckValid(*minutes, *seconds, outcome, days);

  // The same entry negated: the same outcome, the negated value.
  if (*seconds != std::numeric_limits<std::int32_t>::min()) {
    double negated = 0;
    FUZZ_CHECK(Run(CanonicalDecimal(-*minutes, separator), IntToStr(-*seconds), negated) ==
               outcome);
    FUZZ_CHECK(outcome != TOutcome::Value || negated == -days);
  }
  if (outcome != TOutcome::Value)
    return 0;

  double again = 0;
  FUZZ_CHECK(Run(CanonicalDecimal(*minutes, separator), IntToStr(*seconds), again) ==
             TOutcome::Value);
  FUZZ_CHECK(again == days && std::signbit(again) == std::signbit(days));
  return 0;
}
