// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/CommandLine.h"

// Whether the window can be shown: an X display that opens and has the screen it names, or a
// window system that another Qt platform (QT_QPA_PLATFORM, -platform) takes care of, or a Wayland
// compositor that answers. The command line's -platform and -display come before the
// environment's. Where there is none, one line on standard error says so and what to do, in place
// of Qt's abort, and the answer is false. An X display that opens is asked at once, on the same
// connection, for the frame of a window like the main one (FrameProbe.h).
bool FindDisplay(const TQtOptions& qtOptions = {});
