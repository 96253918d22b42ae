// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>

// The palette the layouts' fixed colours (purple, blue, red, yellow, black) were chosen against:
// Qt's own light palette, the one it shows where no desktop sets another. Every role of every
// group is set, so that no palette of the desktop, its platform theme or its style shows through
// a form that carries it.
QPalette DesignPalette();
