// SPDX-License-Identifier: GPL-3.0-or-later
// ParseDuration. The first byte is the decimal separator ("," or else "."); the rest is the minutes
// text, a NUL, and the seconds text. Either the two rules accept both texts and the result is their
// sum in days, which the canonical texts of the two values give again, or the one error that the
// first failing step names is raised, with the text exactly as typed.

#include "fuzz/CanonicalDecimal.h"
#include "fuzz/Check.h"
#include "platform/SysUtils.h"
#include "timer/Countdown.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

enum class TOutcome { Value, BadMinutes, BadSeconds, TooLong, Overflow };

// What the steps give for two texts that the rules have read.
TOutcome Expected(long double minutes, std::int32_t seconds, double& days) {
  const long double exact = (minutes * 60 + seconds) / 86400;
  if (std::isinf(double(exact)))
    return TOutcome::Overflow;
  // The tick is defined below 2^32 days; Start refuses longer count-downs.
  if (std::fabs(exact) >= 4294967296.0L)
    return TOutcome::TooLong;
  days = double(exact);
  return TOutcome::Value;
}

TOutcome Run(const std::string& minutes, const std::string& seconds, double& days,
             std::string& message) {
  try {
    days = ParseDuration(minutes, seconds);
    return TOutcome::Value;
  } catch (const EOverflow& e) {
    message = e.Message();
    return TOutcome::Overflow;
  } catch (const EConvertError& e) {
    message = e.Message();
    if (message == "'" + minutes + "' is not a valid floating point value")
      return TOutcome::BadMinutes;
    if (message == "'" + seconds + "' is not a valid integer value")
      return TOutcome::BadSeconds;
    return TOutcome::TooLong;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  FormatSettings.DecimalSeparator = data[0] == ',' ? ',' : '.';
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = std::min(rest.find('\0'), rest.size());
  const std::string minutesText(rest.substr(0, cut));
  const std::string secondsText(rest.substr(std::min(cut + 1, rest.size())));

  double days = 0;
  std::string message;
  const TOutcome outcome = Run(minutesText, secondsText, days, message);

  const auto minutes = TryTextToFloat(minutesText, FormatSettings.DecimalSeparator);
  const auto seconds = TryStrToInt(secondsText);
  double expectedDays = 0;
  const TOutcome expected = !minutes   ? TOutcome::BadMinutes
                            : !seconds ? TOutcome::BadSeconds
                                       : Expected(*minutes, *seconds, expectedDays);
  FUZZ_CHECK(outcome == expected);
  if (outcome == TOutcome::Overflow)
    FUZZ_CHECK(message == "Floating point overflow");
  if (outcome == TOutcome::TooLong)
    FUZZ_CHECK(message == "The time left must be less than 4294967296 days");
  if (outcome != TOutcome::Value)
    return 0;
  FUZZ_CHECK(days == expectedDays && std::signbit(days) == std::signbit(expectedDays));

  double again = 0;
  std::string ignored;
  FUZZ_CHECK(Run(CanonicalDecimal(*minutes, FormatSettings.DecimalSeparator), IntToStr(*seconds),
                 again, ignored) == TOutcome::Value);
  FUZZ_CHECK(again == days && std::signbit(again) == std::signbit(days));
  return 0;
}
