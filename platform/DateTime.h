#pragma once

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// The local date and time, to the millisecond.
struct TSystemTime {
  int Year, Month, Day, Hour, Minute, Second, Milliseconds;
};
