// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Hands a target to the desktop's open action without waiting: a web address (with or without
// a scheme) opens in the user's browser, "mailto:" and an address in the mail program. A failure
// is reported nowhere.
void ShellOpen(const std::string& target);

// Where ShellOpen hands its target; tests put in a recorder.
class TShellOpener {
public:
  virtual ~TShellOpener() = default;
  // Opens the target as ShellOpen says, or records it; returns at once.
  virtual void Open(const std::string& target) = 0;
};

// nullptr restores the desktop's open action.
void SetShellOpener(TShellOpener* opener);
