// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestDoubles.h"

void TBeepRecorder::Beep() {
  ++Count;
}

void TOpenRecorder::Open(const std::string& target) {
  Targets.push_back(target);
}

void TErrorRecorder::Report(const std::string& text) {
  Texts << QString::fromStdString(text);
}
