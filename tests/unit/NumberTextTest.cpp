// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/SysUtils.h"
#include "tests/support/FormatSettingsGuard.h"
#include "timer/Countdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

struct FloatCase {
  const char* text;
  char separator;
  std::optional<long double> value;
};

const FloatCase FloatCases[] = {
    {"1.5", '.', 1.5L},
    {"1,5", ',', 1.5L},
    {"1.5", ',', std::nullopt},
    {"1,000", '.', std::nullopt},
    {"  2  ", '.', 2.0L},
    {"\t2", '.', std::nullopt}, // only the space character counts as a blank
    {".", '.', 0.0L},
    {"-", '.', std::nullopt},
    {"+", '.', std::nullopt},
    {"", '.', std::nullopt},
    {" ", '.', std::nullopt},
    {"5.", '.', 5.0L},
    {".5", '.', 0.5L},
    {"-1", '.', -1.0L},
    {"+007", '.', 7.0L},
    {"1e1", '.', 10.0L},
    {"1E+1", '.', 10.0L},
    {"1e-1", '.', 0.1L},
    {"5e", '.', 5.0L},
    {"5e+", '.', 5.0L},
    {"5E- ", '.', 5.0L},
    {"e5", '.', std::nullopt},
    {"1e4999", '.', std::nullopt}, // beyond the extended range
    {"1e4931", '.', 1e4931L},
    {"1e-4999", '.', 0.0L}, // too small: accepted as zero
    {"0e4999", '.', 0.0L},
    {"1e5000", '.', std::nullopt}, // a fourth exponent digit after 500
    {"1e00000000001", '.', 10.0L}, // leading zeros keep the exponent below 500
    {"1e500", '.', 1e500L},
    {"1.5.", '.', std::nullopt},
    {"0x10", '.', std::nullopt},
    {"1 5", '.', std::nullopt},
    {"12abc", '.', std::nullopt},
    {"0.1", '.', 0.1L}, // correctly rounded
    {"123456789012345678901234567890", '.', 123456789012345678901234567890.0L},
};

TEST(TextToFloat, FollowsTheDecimalRule) {
  for (const auto& c : FloatCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "' separator " + c.separator);
    const auto got = TryTextToFloat(c.text, c.separator);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*got, *c.value);
    }
  }
}

TEST(TextToFloat, WholeDigitsBeyondTheExtendedRangeAreInvalidWhateverTheExponent) {
  const std::string huge = "1" + std::string(4933, '0'); // 1e4933
  EXPECT_FALSE(TryTextToFloat(huge + "e-10", '.'));
  EXPECT_FALSE(TryTextToFloat("0." + std::string(4940, '1'), '.'));
  // Leading zeros do not count, and a long fraction that fits is fine.
  EXPECT_EQ(TryTextToFloat(std::string(6000, '0') + "1", '.'), 1.0L);
  EXPECT_TRUE(TryTextToFloat("0." + std::string(4000, '3'), '.'));
}

struct IntCase {
  const char* text;
  std::optional<std::int32_t> value;
};

const IntCase IntCases[] = {
    {"0", 0},
    {"007", 7},
    {" 42", 42},
    {"42 ", std::nullopt},
    {"+42", 42},
    {"-0", 0},
    {"$2a", 42},
    {"0X2A", 42},
    {"x2A", 42},
    {"$1E", 30},
    {"x1E", 30},
    {"X1e", 30},
    {"0x1E", 30},
    {"-$1E", std::nullopt},
    {"+0x1E", std::nullopt},
    {"-$2A", std::nullopt},
    {"$FFFFFFFF", -1},
    {"$80000000", -2147483647 - 1},
    {"$00000000FFFFFFFF", -1},
    {"$100000000", std::nullopt},
    {"FFFFFFFF", std::nullopt},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"$G", std::nullopt},
    {"5 ", std::nullopt},
    {"1.0", std::nullopt},
    {"\t5", std::nullopt},
};

TEST(StrToInt, FollowsTheIntegerRule) {
  for (const auto& c : IntCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(TryStrToInt(c.text), c.value);
  }
}

TEST(IntToStr, WritesPlainSignedDecimal) {
  EXPECT_EQ(IntToStr(120), "120");
  EXPECT_EQ(IntToStr(-8), "-8");
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
}

class ParseDurationTest : public ::testing::Test {
protected:
  TFormatSettingsGuard settings;
};

TEST_F(ParseDurationTest, GivesDaysFromMinutesAndSeconds) {
  struct {
    const char* minutes;
    const char* seconds;
    long double secondsTotal;
  } cases[] = {
      {"1.5", "0", 90},      {"0", "90", 90}, {"-1", "30", -30},
      {"  2  ", "  5", 125}, {".", "0", 0},   {"1e1", "0", 600},
      {"0", "$1E", 30},      {"0", "007", 7}, {"0", "-2147483648", -2147483648.0L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.minutes) + " / " + c.seconds);
    EXPECT_EQ(ParseDuration(c.minutes, c.seconds), double(c.secondsTotal / 86400));
  }
}

TEST_F(ParseDurationTest, ReportsTheTextExactlyAsTyped) {
  struct {
    const char* minutes;
    const char* seconds;
    const char* message;
  } cases[] = {
      {"abc", "xyz", "'abc' is not a valid floating point value"},
      {"", "0", "'' is not a valid floating point value"},
      {" 1.5x ", "0", "' 1.5x ' is not a valid floating point value"},
      {"1", "5 ", "'5 ' is not a valid integer value"},
      {"1", "", "'' is not a valid integer value"},
      {"1", "2147483648", "'2147483648' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.minutes) + " / " + c.seconds);
    try {
      ParseDuration(c.minutes, c.seconds);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(ParseDurationTest, UsesTheCurrentDecimalSeparator) {
  FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(ParseDuration("1,5", "0"), 90.0 / 86400);
  EXPECT_THROW(ParseDuration("1.5", "0"), EConvertError);
}

TEST_F(ParseDurationTest, RefusesWhatADoubleCannotHold) {
  try {
    ParseDuration("3e311", "0");
    ADD_FAILURE() << "accepted";
  } catch (const EOverflow& e) {
    EXPECT_EQ(e.Message(), "Floating point overflow");
  }
  EXPECT_THROW(ParseDuration("-1e4000", "0"), EOverflow);
  // Too small for a double: zero, no error.
  EXPECT_EQ(ParseDuration("1e-4000", "0"), 0.0);
}

TEST_F(ParseDurationTest, RefusesCountDownsOfTwoToTheThirtyTwoDaysOrMore) {
  // 2^32 days is 6184752906240 minutes; one minute less is still a count-down.
  EXPECT_THROW(ParseDuration("6184752906240", "0"), EConvertError);
  EXPECT_THROW(ParseDuration("-6184752906240", "0"), EConvertError);
  EXPECT_THROW(ParseDuration("1e300", "0"), EConvertError);
  EXPECT_EQ(ParseDuration("6184752906239", "0"), double(6184752906239.0L * 60 / 86400));
}

} // namespace
