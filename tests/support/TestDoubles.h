// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The doubles that tests put into the platform's seams in place of the real
// clock, beep, open action and error box. Each one only records or answers; installing it with
// the seam's setter, and restoring the real one with nullptr, is the user's.

#include "platform/Clock.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/Sound.h"

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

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

// Counts the beeps, and sounds none.
class TBeepRecorder final : public TBeeper {
public:
  int Count = 0;
  void Beep() override;
};

// Keeps every target handed to the desktop's open action, and opens none.
class TOpenRecorder final : public TShellOpener {
public:
  std::vector<std::string> Targets;
  void Open(const std::string& target) override;
};

// Keeps the text of every error the application would have shown in its box.
class TErrorRecorder final : public TErrorReporter {
public:
  QStringList Texts;
  void Report(const std::string& text) override;
};
