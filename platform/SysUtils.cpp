#include "platform/SysUtils.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

TFormatSettings FormatSettings{'.', ':'};

namespace {

// Parsing must not follow the process locale, which Qt sets from the environment.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The character that follows the hour field of a time format such as "%H:%M:%S".
char TimeSeparatorOf(std::string_view format) {
  if (format.find("%T") != std::string_view::npos || format.find("%R") != std::string_view::npos)
    return ':';
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%')
      continue;
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-_0^#EO").find(format[j]) != std::string_view::npos)
      ++j;
    if (j < format.size() && std::string_view("HIkl").find(format[j]) != std::string_view::npos) {
      std::string_view rest = format.substr(j + 1);
      std::string_view sep = rest.substr(0, rest.find('%'));
      return sep.size() == 1 ? sep[0] : ':';
    }
    i = j;
  }
  return ':';
}

} // namespace

void LoadFormatSettings() {
  FormatSettings = {'.', ':'};
  if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", locale_t(nullptr))) {
    std::string_view radix = nl_langinfo_l(RADIXCHAR, numeric);
    if (radix.size() == 1)
      FormatSettings.DecimalSeparator = radix[0];
    freelocale(numeric);
  }
  if (locale_t time = newlocale(LC_TIME_MASK, "", locale_t(nullptr))) {
    FormatSettings.TimeSeparator = TimeSeparatorOf(nl_langinfo_l(T_FMT, time));
    freelocale(time);
  }
}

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
      if (written >= 500)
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
  if (digits.size() > 4933)
    return std::nullopt;
  if (digits.size() == 4933 && std::isinf(strtold_l(digits.c_str(), nullptr, CLocale())))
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

std::string IntToStr(std::int32_t value) { return std::to_string(value); }

namespace {

std::int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class TSystemClock final : public TClockSource {
public:
  std::int64_t RealtimeMs() const override { return ReadClock(CLOCK_REALTIME); }
  std::int64_t BoottimeMs() const override { return ReadClock(CLOCK_BOOTTIME); }
  std::int64_t UtcOffsetMs(std::int64_t realtimeMs) const override {
    const time_t t = time_t(realtimeMs / 1000);
    tm local{};
    localtime_r(&t, &local);
    return std::int64_t(local.tm_gmtoff) * 1000;
  }
};

const TSystemClock SystemClock;
const TClockSource* Source = &SystemClock;

struct TAnchor {
  bool Valid = false;
  std::int64_t LocalMs = 0; // local civil time of the first reading, ms since 1970-01-01
  std::int64_t BootMs = 0;
} Anchor;

// Floor division, so that times before 1970 break down correctly.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Proleptic Gregorian calendar from a day count since 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(yoe + era * 400 + (month <= 2));
}

} // namespace

void SetClockSource(const TClockSource* source) {
  Source = source ? source : &SystemClock;
  Anchor.Valid = false;
}

TSystemTime GetLocalTime() {
  const std::int64_t boot = Source->BoottimeMs();
  if (!Anchor.Valid) {
    const std::int64_t real = Source->RealtimeMs();
    Anchor = {true, real + Source->UtcOffsetMs(real), boot};
  }
  const std::int64_t local = Anchor.LocalMs + (boot - Anchor.BootMs);
  const std::int64_t days = FloorDiv(local, 86400000);
  std::int64_t ms = local - days * 86400000;
  TSystemTime t{};
  CivilFromDays(days, t.Year, t.Month, t.Day);
  t.Hour = int(ms / 3600000);
  ms %= 3600000;
  t.Minute = int(ms / 60000);
  ms %= 60000;
  t.Second = int(ms / 1000);
  t.Milliseconds = int(ms % 1000);
  return t;
}
