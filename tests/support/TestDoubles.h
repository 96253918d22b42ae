// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The doubles that tests put into the platform's seams in place of the real
// clock, beep, open action and error box. Each one only records or answers; installing it with
// the seam's setter, and restoring the real one with nullptr, is the user's.

#include "platform/gui/Forms.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Sound.h"
#include "tests/support/TestClock.h"

#include <QStringList>

#include <string>
#include <vector>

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
