// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/NumberText.h"

#include "platform/base/Ascii.h"
#include "platform/base/FormatSettings.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// Parsing must not follow the process locale, which Qt sets from the environment.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

// An exponent this large either way is past the extended range (its largest value is about
// 1.19e4932, its least subnormal 3.6e-4951); it is refused while it is read, long before it could
// overflow.
constexpr long ExponentLimit = 5000;

// The digits of the largest extended value: a whole number of more digits is beyond the range
// whatever the exponent.
constexpr std::size_t MostDigits = std::numeric_limits<long double>::max_exponent10 + 1;

} // namespace

std::optional<long double> TryTextToFloat(std::string_view s, char decimalSeparator) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ')
    ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';

  // All mantissa digits as one whole number, the separator moving the exponent.
  std::string digits;
  long exponent = 0;
  bool mantissa = false;
  for (; i < n && IsDigit(s[i]); ++i, mantissa = true)
    digits += s[i];
  if (i < n && s[i] == decimalSeparator) {
    mantissa = true;
    for (++i; i < n && IsDigit(s[i]); ++i, --exponent)
      digits += s[i];
  }
  if (!mantissa)
    return std::nullopt;

  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
      negativeExponent = s[i++] == '-';
    long written = 0;
    for (; i < n && IsDigit(s[i]); ++i) {
      if (written >= ExponentLimit / 10)
        return std::nullopt;
      written = written * 10 + (s[i] - '0');
    }
    exponent += negativeExponent ? -written : written;
  }
  while (i < n && s[i] == ' ')
    ++i;
  if (i != n)
    return std::nullopt;

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos)
    return negative ? -0.0L : 0.0L;
  digits.erase(0, first);
  // The digits alone must fit the extended range before the exponent is applied.
  if (digits.size() > MostDigits)
    return std::nullopt;
  if (digits.size() == MostDigits && std::isinf(strtold_l(digits.c_str(), nullptr, CLocale())))
    return std::nullopt;

  // glibc's strtold rounds correctly; underflow to zero or a subnormal is accepted.
  const std::string canonical = digits + 'e' + std::to_string(exponent);
  const long double value = strtold_l(canonical.c_str(), nullptr, CLocale());
  if (std::isinf(value))
    return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::int32_t> TryStrToInt(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ')
    ++i;

  std::size_t hexStart = 0;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X'))
    hexStart = i + 1;
  else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X'))
    hexStart = i + 2;

  if (hexStart != 0) {
    std::uint64_t value = 0;
    if (hexStart == n)
      return std::nullopt;
    for (i = hexStart; i < n; ++i) {
      const int d = HexDigit(s[i]);
      if (d < 0)
        return std::nullopt;
      value = value * 16 + std::uint64_t(d);
      if (value > 0xFFFFFFFFu)
        return std::nullopt;
    }
    return std::int32_t(std::uint32_t(value));
  }

  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';
  if (i == n)
    return std::nullopt;
  std::int64_t value = 0;
  for (; i < n; ++i) {
    if (!IsDigit(s[i]))
      return std::nullopt;
    value = value * 10 + (s[i] - '0');
    if (value > 2147483648LL)
      return std::nullopt;
  }
  if (negative)
    value = -value;
  if (value > 2147483647LL)
    return std::nullopt;
  return std::int32_t(value);
}

long double StrToFloat(const std::string& text) {
  if (auto value = TryTextToFloat(text, FormatSettings.DecimalSeparator))
    return *value;
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

std::int32_t StrToInt(const std::string& text) {
  if (auto value = TryStrToInt(text))
    return *value;
  throw EConvertError("'" + text + "' is not a valid integer value");
}

std::string IntToStr(std::int32_t value) {
  return std::to_string(value);
}
