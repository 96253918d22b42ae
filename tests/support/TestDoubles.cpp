// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestDoubles.h"

std::int64_t TTestClock::RealtimeMs() const {
  return Real;
}

std::int64_t TTestClock::BoottimeMs() const {
  return Boot;
}

std::int64_t TTestClock::UtcOffsetMs(std::int64_t) const {
  return Offset;
}

void TBeepRecorder::Beep() {
  ++Count;
}

void TOpenRecorder::Open(const std::string& target) {
  Targets.push_back(target);
}

void TErrorRecorder::Report(const std::string& text) {
  Texts << QString::fromStdString(text);
}
