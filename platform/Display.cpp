// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Display.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include <xcb/xcb.h>

namespace {

constexpr const char* WhatToDo =
    "start Tessiro in a desktop session, or on a virtual X server: xvfb-run tessiro";

void Say(const std::string& problem) {
  std::fputs(("tessiro: " + problem + "; " + WhatToDo + "\n").c_str(), stderr);
}

} // namespace

bool FindDisplay() {
  // A platform that the user or a test named (offscreen, wayland) is Qt's to open.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb"))
    return true;

  const QByteArray display = qgetenv("DISPLAY");
  if (display.isEmpty()) {
    // Qt may still open a Wayland session natively.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
      return true;
    Say("no display found (DISPLAY and WAYLAND_DISPLAY are unset)");
    return false;
  }
  // Qt's own attempt would abort with advice to reinstall the program: try first.
  xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (!opened)
    Say("cannot open the display \"" + display.toStdString() + "\" (DISPLAY)");
  return opened;
}
