// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/FocusWatch.h"

#include "platform/base/Clock.h"
#include "platform/x11/Xcb.h"

#include <QGuiApplication>
#include <QWindow>

#include <utility>

TFocusWatch::TFocusWatch(std::function<void(std::int64_t)> onLeft, std::function<void()> onReturned)
    : FOnLeft(std::move(onLeft)), FOnReturned(std::move(onReturned)) {
  FConnection = Xcb::Connection();
  if (FConnection)
    qApp->installNativeEventFilter(this);
  FPending.setSingleShot(true);
  FPending.setTimerType(Qt::PreciseTimer);
  FPending.setInterval(ConfirmMs);
  QObject::connect(&FPending, &QTimer::timeout, qApp, [this] { Confirm(); });
}

TFocusWatch::~TFocusWatch() {
  if (FConnection)
    qApp->removeNativeEventFilter(this);
}

TFocusWatch::TOwner TFocusWatch::OwnerOf(unsigned window) const {
  if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT)
    return TOwner::Nobody;
  const auto windows = QGuiApplication::allWindows();
  for (const QWindow* w : windows)
    if (w->handle() && w->winId() == window)
      return w->isVisible() ? TOwner::Ours : TOwner::OursClosing;
  return TOwner::Other;
}

unsigned TFocusWatch::Focus() const {
  const auto reply =
      Xcb::Reply(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
  return reply ? reply->focus : XCB_NONE;
}

void TFocusWatch::Confirm() {
  // Still on no window, or by now on another program's: the loss began at the FocusOut.
  const TOwner owner = OwnerOf(Focus());
  if (owner != TOwner::Ours && owner != TOwner::OursClosing)
    FOnLeft(FPendingSince);
}

bool TFocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t")
    return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if (Xcb::EventType(*event) == XCB_FOCUS_IN) {
    const auto* in = static_cast<const xcb_focus_in_event_t*>(message);
    // Pointer: the focus follows the pointer through the root, which is not our window's.
    if (in->detail != XCB_NOTIFY_DETAIL_POINTER && OwnerOf(in->event) == TOwner::Ours) {
      FPending.stop();
      FOnReturned();
    }
    return false;
  }
  if (Xcb::EventType(*event) != XCB_FOCUS_OUT)
    return false;
  const auto* out = static_cast<const xcb_focus_out_event_t*>(message);
  // A grab (a menu, a drag) does not move the focus; focus moving inside our window is no loss.
  if (out->mode == XCB_NOTIFY_MODE_GRAB || out->mode == XCB_NOTIFY_MODE_UNGRAB ||
      out->detail == XCB_NOTIFY_DETAIL_INFERIOR || out->detail == XCB_NOTIFY_DETAIL_POINTER)
    return false;
  // A window of ours that we have just hidden (a box closing) gives the focus up on its own; the
  // window under it takes it back.
  if (OwnerOf(out->event) != TOwner::Ours)
    return false;

  const std::int64_t instant = SteadyClockMs();
  // One round trip tells where the focus went.
  switch (OwnerOf(Focus())) {
  case TOwner::Ours:
  case TOwner::OursClosing:
    return false;
  case TOwner::Other:
    FPending.stop();
    FOnLeft(instant);
    return false;
  case TOwner::Nobody:
    // Only a FocusIn on our window within a short while tells a passing moment from a loss.
    if (!FPending.isActive()) {
      FPendingSince = instant;
      FPending.start();
    }
    return false;
  }
  return false;
}
