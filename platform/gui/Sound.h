// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a beep goes; tests put in a recorder.
class TBeeper {
public:
  virtual ~TBeeper() = default;
  // Sounds one beep, or records it; returns at once.
  virtual void Beep() = 0;
};

// Starts loading the desktop's beep, so that the first one is not late; returns at once. A beep
// asked before it is loaded, or that the sound server cannot play, is the X bell.
void PrepareBeep();
// Whether the desktop's beep has been loaded (or found missing); starts loading it if not begun.
bool BeepLoaded();
// Whether every beep asked of the desktop's sound so far has been played or left to the X bell.
bool BeepsDone();

// The desktop's default beep. Returns at once; the sound plays on a thread of its own.
void MessageBeep(unsigned type);

// nullptr restores the desktop's sound.
void SetBeeper(TBeeper* beeper);
