// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

// The X server going away under a running program (a logout that ends the display first, XWayland
// stopped, a crash). Qt then ends the process with exit() from inside its event processing, and
// the static objects' destructors tear the application down under its own event loop. Watched,
// the end is this instead: lost runs (it may not use the display), one line on standard error
// says what happened, with the text lost returns where that is not empty, and the process ends
// with status 1 without running the static destructors.
void WatchDisplayLoss(std::function<std::string()> lost);
// Before the application goes: an exit after it is no loss of the display.
void StopWatchingDisplayLoss();
