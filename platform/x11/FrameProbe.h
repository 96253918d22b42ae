// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>

#include <xcb/xcb.h>

#include <optional>

// A stand-in for the program's main window, made while the display is checked, before Qt starts:
// a window of its kind (a normal one, of fixed size, offering to minimise) that is never mapped.
// The window manager is asked for the frame it would give it once Qt has started (asked while Qt
// starts, its answer holds back Qt's own trips to the X server), and answers while the forms are
// built: the first show of a window of that kind need not wait for the answer about its own,
// which it can ask for only once the window is made, at that show.
namespace FrameProbe {

// Takes the connection, and closes it when the probe ends.
void Start(xcb_connection_t* connection, int screen);
// Asks the window manager, once.
void Ask();
// The window manager's answer for the stand-in, in the screen's pixels, if it has come. Ends the
// probe: one answer serves one window.
std::optional<QMargins> Answer();
void End();

} // namespace FrameProbe
