// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>

class QStyle;

// The palette the layouts' fixed colours (purple, blue, red, yellow, black) were chosen against:
// Qt's own light palette, the one it shows where no desktop sets another. Every role of every
// group is set, so that no palette of the desktop, its platform theme or its style shows through
// a form that carries it.
QPalette DesignPalette();

// The application's style, or one that can draw on the design palette: a style that draws its
// controls for a dark palette whatever palette they have (Adwaita-Dark does: a dark button face
// under black text) cannot draw on the light one; its light kind can, else Qt's own. Made once,
// for such a style only, and kept by the application.
QStyle* StyleForTheLightPalette();
