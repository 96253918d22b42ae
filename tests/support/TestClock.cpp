// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestClock.h"

std::int64_t TTestClock::RealtimeMs() const {
  return Real;
}

std::int64_t TTestClock::BoottimeMs() const {
  return Boot;
}

std::int64_t TTestClock::UtcOffsetMs(std::int64_t) const {
  return Offset;
}
