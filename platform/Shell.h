// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

// Hands a target to the desktop's open action without waiting: a web address (with or without
// a scheme) opens in the user's browser, "mailto:" and an address in the mail program. A failure
// is reported nowhere.
void ShellOpen(const std::string& target);

// Where ShellOpen hands its target; tests capture it. An empty handler restores the desktop's.
void SetShellOpener(std::function<void(const std::string& target)> opener);
