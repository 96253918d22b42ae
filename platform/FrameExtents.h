// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>

class QWidget;

// The window manager's frame around a top-level window: title bar and borders. Known from Qt
// once the window is mapped; before that the window manager is asked, so that a window can be
// placed by its outer size before it is first seen. Empty where there is no window manager.
QMargins FrameExtents(QWidget* window);
