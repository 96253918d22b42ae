// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// The local date and time, to the millisecond.
struct TSystemTime {
  int Year, Month, Day, Hour, Minute, Second, Milliseconds;
};

// The date and time ms milliseconds after 1970-01-01 00:00, in the proleptic Gregorian calendar.
TSystemTime SystemTimeFromMs(std::int64_t ms);

TDateTime SystemTimeToDateTime(const TSystemTime& t);

// Milliseconds from 1970-01-01 00:00 to t, in extended precision.
long double DateTimeToMs(TDateTime t);
