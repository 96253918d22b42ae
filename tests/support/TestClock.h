// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clock that tests put into the clock seam (SetClockSource); apart from the other doubles,
// as it needs no GUI.

#include "platform/base/Clock.h"

#include <cstdint>

// Time that moves only when the test says so: a wall clock, a steady count and a UTC offset,
// each set by hand.
class TTestClock final : public TClockSource {
public:
  std::int64_t Real = 1765800000000; // a December afternoon
  std::int64_t Boot = 1000;
  std::int64_t Offset = 0;
  std::int64_t RealtimeMs() const override;
  std::int64_t BoottimeMs() const override;
  std::int64_t UtcOffsetMs(std::int64_t realtimeMs) const override;
};
