// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FocusWatch.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

TFocusWatch::TFocusWatch(std::function<void()> onLeft, std::function<void()> onReturned)
    : FOnLeft(std::move(onLeft)), FOnReturned(std::move(onReturned)) {
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    FConnection = x11->connection();
    qApp->installNativeEventFilter(this);
  }
}

TFocusWatch::~TFocusWatch() {
  if (FConnection)
    qApp->removeNativeEventFilter(this);
}

bool TFocusWatch::IsOurs(unsigned window) const {
  const auto windows = QGuiApplication::allWindows();
  for (const QWindow* w : windows)
    if (w->handle() && w->winId() == window)
      return true;
  return false;
}

unsigned TFocusWatch::Focus() const {
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr);
  if (!reply)
    return XCB_NONE;
  const xcb_window_t focus = reply->focus;
  std::free(reply);
  return focus;
}

bool TFocusWatch::HasFocus() const {
  return FConnection && IsOurs(Focus());
}

bool TFocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t")
    return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) == XCB_FOCUS_IN) {
    const auto* in = static_cast<const xcb_focus_in_event_t*>(message);
    // Pointer: the focus follows the pointer through the root, which is not our window's.
    if (in->detail != XCB_NOTIFY_DETAIL_POINTER && IsOurs(in->event))
      FOnReturned();
    return false;
  }
  if ((event->response_type & 0x7f) != XCB_FOCUS_OUT)
    return false;
  const auto* out = static_cast<const xcb_focus_out_event_t*>(message);
  // A grab (a menu, a drag) does not move the focus; focus moving inside our window is no loss.
  if (out->mode == XCB_NOTIFY_MODE_GRAB || out->mode == XCB_NOTIFY_MODE_UNGRAB ||
      out->detail == XCB_NOTIFY_DETAIL_INFERIOR || out->detail == XCB_NOTIFY_DETAIL_POINTER)
    return false;
  if (!IsOurs(out->event))
    return false;

  // One round trip tells where the focus went.
  const xcb_window_t focus = Focus();
  // None or PointerRoot is a moment between two windows (our modal box closing passes through
  // it): Qt's own, later notice decides then.
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || IsOurs(focus))
    return false;
  FOnLeft();
  return false;
}
