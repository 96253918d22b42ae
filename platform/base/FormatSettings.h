// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's regional settings, one character each.
struct TFormatSettings {
  char DecimalSeparator;
  char TimeSeparator;
};

extern TFormatSettings FormatSettings;

// Fills FormatSettings from the environment's LC_NUMERIC and LC_TIME, with '.' and ':' where a
// setting is missing or is not a single character.
void LoadFormatSettings();
