#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

class EConvertError : public Exception {
  using Exception::Exception;
};

class EOverflow : public Exception {
  using Exception::Exception;
};

// The user's regional settings, one character each.
struct TFormatSettings {
  char DecimalSeparator;
  char TimeSeparator;
};

extern TFormatSettings FormatSettings;

// Fills FormatSettings from the environment's LC_NUMERIC and LC_TIME, with '.' and ':' where a
// setting is missing or is not a single character.
void LoadFormatSettings();

// A decimal text: spaces, sign, digits with at most one separator, an optional exponent, spaces.
// The value is correctly rounded to long double; nullopt when the text is invalid or out of range.
std::optional<long double> TryTextToFloat(std::string_view text, char decimalSeparator);

// A 32-bit integer text: leading spaces, then a signed decimal number or an unsigned hexadecimal
// one ("$", "x", "X", "0x", "0X") read as two's complement; nothing may follow.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// The throwing forms, with the messages the user sees.
long double StrToFloat(const std::string& text); // EConvertError
std::int32_t StrToInt(const std::string& text);  // EConvertError

// Signed decimal, no plus sign, no leading zeros.
std::string IntToStr(std::int32_t value);

// The local date and time, to the millisecond.
struct TSystemTime {
  int Year, Month, Day, Hour, Minute, Second, Milliseconds;
};

// Local time that never jumps: the local time of the first reading, plus the time elapsed since
// on a clock that the system's time settings do not move (and that counts a suspend).
TSystemTime GetLocalTime();

// Where GetLocalTime takes its readings; tests put in their own.
class TClockSource {
public:
  virtual ~TClockSource() = default;
  virtual std::int64_t RealtimeMs() const = 0; // wall clock, ms since 1970-01-01 UTC
  virtual std::int64_t BoottimeMs() const = 0; // steady, ms since an arbitrary start
  virtual std::int64_t UtcOffsetMs(std::int64_t realtimeMs) const = 0; // local minus UTC
};

// nullptr restores the system's clock. Either way the next reading is a new first reading.
void SetClockSource(const TClockSource* source);
