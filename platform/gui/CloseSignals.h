// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// SIGTERM (a logout's, a service manager's), SIGINT (Ctrl+C in the terminal) and SIGHUP (the
// terminal closed) ask the program to close, as the window manager's close does: close runs on
// the GUI thread from the event loop, nested loops too, and not inside the signal handler.
void WatchCloseSignals(std::function<void()> close);
