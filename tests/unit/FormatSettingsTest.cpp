// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/SysUtils.h"
#include "tests/support/FormatSettingsGuard.h"
#include "timer/Countdown.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// The locales come from the build tree (LOCPATH, set by the test's environment).
class FormatSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* v = std::getenv("LC_ALL"))
      savedLcAll = v;
  }
  void TearDown() override {
    if (savedLcAll.empty())
      unsetenv("LC_ALL");
    else
      setenv("LC_ALL", savedLcAll.c_str(), 1);
    std::setlocale(LC_ALL, "C");
  }
  TFormatSettingsGuard settings{FormatSettings};
  std::string savedLcAll;
};

TEST_F(FormatSettingsTest, ComesFromTheUsersLocale) {
  struct {
    const char* locale;
    char decimal, time;
  } cases[] = {
      {"C", '.', ':'},
      {"de_DE.UTF-8", ',', ':'},
      {"fi_FI.UTF-8", ',', '.'},
      {"xx_NOWHERE.UTF-8", '.', ':'}, // a locale that does not exist
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    FormatSettings = {'?', '?'};
    LoadFormatSettings();
    EXPECT_EQ(FormatSettings.DecimalSeparator, c.decimal);
    EXPECT_EQ(FormatSettings.TimeSeparator, c.time);
  }
}

TEST_F(FormatSettingsTest, ReadingDoesNotDependOnTheProcessLocale) {
  // The C library set to the Finnish locale (",") while Tessiro's separator is "." ...
  ASSERT_NE(std::setlocale(LC_ALL, "fi_FI.UTF-8"), nullptr) << "test locale missing";
  FormatSettings = {'.', ':'};
  EXPECT_EQ(ParseDuration("1.5", "0"), 90.0 / 86400);
  EXPECT_THROW(ParseDuration("1,5", "0"), EConvertError);
  EXPECT_EQ(TryTextToFloat("0.1", '.'), 0.1L);

  // ... and a German-style "," while the C library reads ".".
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  FormatSettings = {',', ':'};
  EXPECT_EQ(ParseDuration("1,5", "0"), 90.0 / 86400);
  EXPECT_THROW(ParseDuration("1.5", "0"), EConvertError);
  EXPECT_EQ(TryTextToFloat("2,25e1", ','), 22.5L);
}

} // namespace
