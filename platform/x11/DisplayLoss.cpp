// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/DisplayLoss.h"

#include "platform/x11/Xcb.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::function<std::string()> Lost;
xcb_connection_t* Watched = nullptr;
bool Ending = false;
QtMessageHandler QtHandler = nullptr;

[[noreturn]] void End() {
  std::string line = "tessiro: the connection to the X display broke; the program ends";
  if (!Ending) {
    Ending = true;
    std::string why;
    if (Lost) {
      try {
        why = Lost();
      } catch (...) {
        why = "the window's position could not be stored";
      }
    }
    if (!why.empty())
      line += " (" + why + ")";
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(nullptr);
  _exit(1);
}

// Xlib's handler of a broken connection, which Qt's own hands on to Xlib's default: it prints
// three lines and calls exit(). Called by Xlib on the thread whose call found the break.
int IoError(void*) {
  End();
}

// Qt's other way out, where its own event processing finds the break first: a warning, then
// exit(1). The atexit handlers registered after the application's objects run before their
// destructors.
void AtExit() {
  if (Watched && xcb_connection_has_error(Watched))
    End();
}

// Our line says it; Qt's warnings of the break would make it three.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (Watched && message.startsWith(QLatin1String("The X11 connection broke")))
    return;
  if (QtHandler)
    QtHandler(type, context, message);
}

} // namespace

void WatchDisplayLoss(std::function<std::string()> lost) {
  xcb_connection_t* connection = Xcb::Connection();
  if (!connection)
    return;
  Lost = std::move(lost);
  if (!Watched) {
    std::atexit(AtExit);
    QtHandler = qInstallMessageHandler(FilterQtMessages);
  }
  Watched = connection;
  // Qt's connection is Xlib's where Qt was built with it, and then Xlib is loaded already: its
  // handler is replaced without a header or a link of ours.
  if (void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    using THandler = int (*)(void*);
    if (auto* set = reinterpret_cast<THandler (*)(THandler)>(dlsym(xlib, "XSetIOErrorHandler")))
      set(IoError);
    dlclose(xlib);
  }
}

void StopWatchingDisplayLoss() {
  Watched = nullptr;
  Lost = nullptr;
}
