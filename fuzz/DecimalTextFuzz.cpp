// SPDX-License-Identifier: GPL-3.0-or-later
// The decimal text rule (the minutes box). The first byte is the decimal separator ("," or else
// "."), the rest is the text. An accepted text has the value that an independent reading of the
// grammar and the C library give it, and its canonical form reads back as the same value.

#include "fuzz/CanonicalDecimal.h"
#include "fuzz/Check.h"
#include "platform/base/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (!IsDigit(c))
      return false;
  return true;
}

long double CRead(const std::string& text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return strtold_l(text.c_str(), nullptr, c);
}

// The rule read another way: cut the spaces off both ends, split at the exponent letter, check
// each part by itself, and let strtold give the value.
std::optional<long double> Reference(std::string_view text, char separator) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return std::nullopt;
  std::string_view core = text.substr(first, text.find_last_not_of(' ') + 1 - first);

  bool negative = false;
  if (core.front() == '+' || core.front() == '-') {
    negative = core.front() == '-';
    core.remove_prefix(1);
  }
  const std::size_t letter = core.find_first_of("eE");
  const std::string_view mantissa = core.substr(0, letter);
  std::string_view exponent =
      letter == std::string_view::npos ? std::string_view() : core.substr(letter + 1);

  const std::size_t point = mantissa.find(separator);
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  if (mantissa.empty() || !AllDigits(whole) || !AllDigits(fraction))
    return std::nullopt;

  bool negativeExponent = false;
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
    negativeExponent = exponent.front() == '-';
    exponent.remove_prefix(1);
  }
  if (!AllDigits(exponent))
    return std::nullopt;
  // Exponent digits stop being taken once the exponent has reached 500: below 5000 is accepted.
  const std::string_view significant =
      exponent.substr(std::min(exponent.find_first_not_of('0'), exponent.size()));
  if (significant.size() > 4 || (significant.size() == 4 && significant >= "5000"))
    return std::nullopt;

  std::string digits = std::string(whole) + std::string(fraction);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (!digits.empty() && std::isinf(CRead(digits)))
    return std::nullopt;

  std::string plain = std::string(negative ? "-" : "") + std::string(whole) + "." +
                      std::string(fraction) + "0e" + (negativeExponent ? "-" : "") +
                      (significant.empty() ? "0" : std::string(significant));
  const long double value = CRead(plain);
  if (std::isinf(value))
    return std::nullopt;
  return value;
}

bool Same(long double a, long double b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const char separator = data[0] == ',' ? ',' : '.';
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::optional<long double> value = TryTextToFloat(text, separator);
  const std::optional<long double> expected = Reference(text, separator);
  FUZZ_CHECK(value.has_value() == expected.has_value());
  if (!value)
    return 0;
  FUZZ_CHECK(Same(*value, *expected));

  const std::string canonical = CanonicalDecimal(*value, separator);
  const std::optional<long double> again = TryTextToFloat(canonical, separator);
  FUZZ_CHECK(again && Same(*again, *value));
  return 0;
}
