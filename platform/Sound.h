// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a beep goes; tests put in a recorder.
class TBeeper {
public:
  virtual ~TBeeper() = default;
  // Sounds one beep, or records it; returns at once.
  virtual void Beep() = 0;
};

// Loads the desktop's beep, so that the first one is not late.
void PrepareBeep();

// The desktop's default beep. Returns at once; the sound plays on its own.
void MessageBeep(unsigned type);

// nullptr restores the desktop's sound.
void SetBeeper(TBeeper* beeper);
