// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FrameExtents.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

bool ReadExtents(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, QMargins& out) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 4), nullptr);
  const bool found = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16;
  if (found) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    out = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
  }
  std::free(reply);
  return found;
}

// Asks the window manager for the extents it will give the still unmapped window.
QMargins RequestExtents(QWidget* window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11)
    return {};
  xcb_connection_t* c = x11->connection();
  const auto w = xcb_window_t(window->winId());
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  QMargins margins;
  if (ReadExtents(c, w, extents, margins))
    return margins;

  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = w;
  request.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&request));
  xcb_flush(c);
  // The window manager answers within a millisecond or so, and the window waits for it before
  // it is first mapped: look often at first, then every 2 ms. Without a window manager, no frame.
  const QDeadlineTimer deadline(300);
  for (int tries = 0; !ReadExtents(c, w, extents, margins) && !deadline.hasExpired(); ++tries)
    QThread::usleep(tries < 50 ? 100 : 2000);
  return margins;
}

} // namespace

QMargins FrameExtents(QWidget* window) {
  if (window->testAttribute(Qt::WA_WState_Created) && window->windowHandle()) {
    const QMargins known = window->windowHandle()->frameMargins();
    if (!known.isNull())
      return known;
  }
  return RequestExtents(window);
}
