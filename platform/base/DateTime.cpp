// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/DateTime.h"

namespace {

// Floor division, so that times before 1970 break down correctly.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Day counts since 1970-01-01 and dates of the proleptic Gregorian calendar, both ways
// (H. Hinnant's algorithms).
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

constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + std::int64_t(doe) - 719468;
}

constexpr std::int64_t DayZero = DaysFromCivil(1899, 12, 30);

constexpr std::int64_t MsPerDay = 86400000;

} // namespace

TSystemTime SystemTimeFromMs(std::int64_t ms) {
  const std::int64_t days = FloorDiv(ms, MsPerDay);
  ms -= days * MsPerDay;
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

TDateTime SystemTimeToDateTime(const TSystemTime& t) {
  const double day = double(DaysFromCivil(t.Year, unsigned(t.Month), unsigned(t.Day)) - DayZero);
  const double time =
      double(t.Hour * 3600000 + t.Minute * 60000 + t.Second * 1000 + t.Milliseconds) / MsPerDay;
  return day + time;
}

long double DateTimeToMs(TDateTime t) {
  return ((long double)t + DayZero) * MsPerDay;
}
