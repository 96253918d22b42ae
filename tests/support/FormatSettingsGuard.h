// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/FormatSettings.h"

// Gives a test the regional settings it asks for, '.' and ':' unless told, and puts back the
// process's own when it ends, so that no test sees another's.
class TFormatSettingsGuard {
public:
  explicit TFormatSettingsGuard(TFormatSettings settings = {'.', ':'}) : FSaved(FormatSettings) {
    FormatSettings = settings;
  }
  ~TFormatSettingsGuard() { FormatSettings = FSaved; }
  TFormatSettingsGuard(const TFormatSettingsGuard&) = delete;
  TFormatSettingsGuard& operator=(const TFormatSettingsGuard&) = delete;

private:
  TFormatSettings FSaved;
};
