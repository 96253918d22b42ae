// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/Display.h"

#include "platform/x11/FrameProbe.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr const char* WhatToDo =
    "start Tessiro in a desktop session, or on a virtual X server: xvfb-run tessiro";

void Say(const std::string& problem) {
  std::fputs(("tessiro: " + problem + "; " + WhatToDo + "\n").c_str(), stderr);
}

// Whether a compositor listens on the Wayland socket: the name in the runtime folder, or a path.
bool WaylandAnswers(const std::string& name) {
  std::string path = name;
  if (path.front() != '/') {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
      return false;
    path = runtime.toStdString() + '/' + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return false;
  path.copy(address.sun_path, path.size());
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0)
    return false;
  const bool answers =
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return answers;
}

} // namespace

bool FindDisplay(const TQtOptions& qtOptions) {
  // A platform that the user or a test named (offscreen, wayland) is Qt's to open.
  std::string platform = qtOptions.Value("platform");
  if (platform.empty())
    platform = qgetenv("QT_QPA_PLATFORM").toStdString();
  if (!platform.empty() && !platform.starts_with("xcb"))
    return true;

  std::string display = qtOptions.Value("display");
  const char* source = "-display";
  if (display.empty()) {
    display = qgetenv("DISPLAY").toStdString();
    source = "DISPLAY";
  }
  if (display.empty()) {
    // Qt may still open a Wayland session natively, if its compositor is there.
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (wayland.isEmpty()) {
      Say("no display found (DISPLAY and WAYLAND_DISPLAY are unset)");
      return false;
    }
    if (WaylandAnswers(wayland.toStdString()))
      return true;
    Say("no Wayland compositor answers on \"" + wayland.toStdString() +
        "\" (WAYLAND_DISPLAY), and DISPLAY is unset");
    return false;
  }
  // Qt's own attempt would abort with advice to reinstall the program: try first, also the screen
  // that the display names (":0.1"), which the server may not have: xcb checks it when asked for
  // the screen number.
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  const int error = xcb_connection_has_error(connection);
  if (error)
    xcb_disconnect(connection);
  else
    FrameProbe::Start(connection, screen);
  if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
    Say("the X server of the display \"" + display + "\" (" + source + ") has no screen " +
        std::to_string(screen));
  else if (error)
    Say("cannot open the display \"" + display + "\" (" + source + ")");
  return error == 0;
}
