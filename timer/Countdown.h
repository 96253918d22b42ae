// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/Graphics.h"
#include "platform/base/SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

enum TCueAction { caNone, caClearText, caSubmitBid, caRedText, caYellowText };

// What one tick shows and sounds.
struct TTickEffects {
  std::int64_t SecondsLeft;
  TDateTime TimeLeft;
  std::string StatusText;
  TColor StatusColor;
  std::string ClockText;
  TCueAction CueAction;
  bool ToggleCueVisible;
  TDateTime NewLastBeep;
  bool BeepDue;
};

TDateTime LocalNow();
TDateTime ParseDuration(const std::string& minutesText, const std::string& secondsText);
TTickEffects CountdownTick(TDateTime now, TDateTime startTime, TDateTime duration,
                           TDateTime lastBeep);
// The cues of the seconds that a late tick skipped, strictly between the seconds left at the tick
// before and at this one, in the order a count-down meets them.
std::vector<TCueAction> SkippedCues(std::int64_t lastSecondsLeft, std::int64_t secondsLeft);
