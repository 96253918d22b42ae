// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the window can be shown: an X display that opens, or a window system that another
// Qt platform (QT_QPA_PLATFORM) takes care of. Where there is none, one line on standard error
// says so and what to do, in place of Qt's abort, and the answer is false.
bool FindDisplay();
