// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/FocusWatch.h"

#include "platform/base/Clock.h"
#include "platform/x11/Xcb.h"

#include <QGuiApplication>
#include <QWindow>

#include <utility>

namespace {

// Deeper than any window manager nests a client in its frames.
constexpr int MaxNesting = 16;

} // namespace

TFocusWatch::TFocusWatch(std::function<void(std::int64_t)> onLeft, std::function<void()> onReturned)
    : FOnLeft(std::move(onLeft)), FOnReturned(std::move(onReturned)),
      FConnection(Xcb::Connection()), FPresses(FConnection) {
  if (FConnection)
    qApp->installNativeEventFilter(this);
  FPending.setSingleShot(true);
  FPending.setTimerType(Qt::PreciseTimer);
  FPending.setInterval(ConfirmMs);
  QObject::connect(&FPending, &QTimer::timeout, qApp, [this] { Confirm(); });
}

TFocusWatch::~TFocusWatch() {
  if (FConnection) {
    FPresses.Stop();
    qApp->removeNativeEventFilter(this);
  }
}

void TFocusWatch::AwaitPress() {
  if (FConnection)
    FPresses.Start();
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

unsigned TFocusWatch::Root() const {
  return xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
}

unsigned TFocusWatch::TopLevel(unsigned window) const {
  for (int depth = 0; depth < MaxNesting; ++depth) {
    const auto tree =
        Xcb::Reply(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr));
    if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root)
      return window;
    window = tree->parent;
  }
  return window;
}

unsigned TFocusWatch::TopLevelUnderPointer() const {
  const xcb_window_t root = Root();
  const auto pointer = Xcb::Reply(
      xcb_query_pointer_reply(FConnection, xcb_query_pointer(FConnection, root), nullptr));
  return pointer && pointer->child != XCB_NONE ? pointer->child : root;
}

bool TFocusWatch::IsOurTopLevel(unsigned topLevel) const {
  const auto windows = QGuiApplication::allWindows();
  for (const QWindow* w : windows)
    if (w->handle() && w->isVisible() && TopLevel(unsigned(w->winId())) == topLevel)
      return true;
  return false;
}

bool TFocusWatch::SeesPressesOn(unsigned window) const {
  // Compositors under XWayland give the X focus to a window of their own while a native Wayland
  // window has it (KWin's 1x1 window, mutter's), as window managers do when nothing has it: such
  // a window is never a client's, and is override-redirect to keep out of the window manager
  // (unlike a client, though some window managers' frames are too).
  const auto attributes = Xcb::Reply(xcb_get_window_attributes_reply(
      FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
  return attributes && !attributes->override_redirect &&
         attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

void TFocusWatch::Report(std::int64_t instant) {
  FPending.stop();
  FAwaitingPress = false;
  FLastPress = {};
  // The loss that was awaited is known: no press is needed any longer.
  FPresses.Stop();
  FOnLeft(instant);
}

void TFocusWatch::Confirm() {
  // Still on no window, or by now on another program's: the loss began at the FocusOut.
  const TOwner owner = OwnerOf(Focus());
  if (owner != TOwner::Ours && owner != TOwner::OursClosing)
    Report(FPendingSince);
}

void TFocusWatch::FocusLeft(std::int64_t instant) {
  // One round trip tells where the focus went.
  const unsigned focus = Focus();
  TOwner owner = OwnerOf(focus);
  if (owner == TOwner::Ours || owner == TOwner::OursClosing)
    return;
  FFocusOurs = false;
  if (owner == TOwner::Other && !SeesPressesOn(focus))
    owner = TOwner::Nobody;
  const unsigned topLevel = owner == TOwner::Other ? TopLevel(focus) : XCB_NONE;
  const bool pressed = FLastPress.Seen && instant - FLastPress.At <= PressMovesFocusMs;
  if (owner == TOwner::Other) {
    if (!FPresses.Watching())
      Report(instant);
    else if (pressed && FLastPress.TopLevel == topLevel)
      Report(FLastPress.At);
    else
      FAwaitingPress = true;
    return;
  }
  // Only a FocusIn on our window within a short while tells a passing moment from a loss.
  if (!FPending.isActive()) {
    FPendingSince = pressed ? FLastPress.At : instant;
    FPending.start();
  }
}

void TFocusWatch::Pressed(const TPressWatch::TPress& press) {
  // The instant the X server had it, not the later one at which it reached us.
  const std::int64_t at = SteadyClockMs() - press.AgeMs;
  // A key goes to the focus; a button to the window under the pointer, frame and title bar
  // included.
  unsigned topLevel = XCB_NONE;
  bool ours = FFocusOurs;
  if (press.Kind == TPressWatch::TKind::Button) {
    topLevel = TopLevelUnderPointer();
    ours = IsOurTopLevel(topLevel);
  }
  if (ours) {
    FLastPress = {};
    return;
  }
  if (FAwaitingPress)
    Report(at);
  else
    FLastPress = {true, at, topLevel};
}

bool TFocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t")
    return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if (FPresses.IsRaw(event)) {
    if (const auto press = FPresses.PressOf(event); press.Kind != TPressWatch::TKind::None)
      Pressed(press);
    return true; // asked for by us alone
  }
  if (Xcb::EventType(*event) == XCB_FOCUS_IN) {
    const auto* in = static_cast<const xcb_focus_in_event_t*>(message);
    // Pointer: the focus follows the pointer through the root, which is not our window's.
    if (in->detail != XCB_NOTIFY_DETAIL_POINTER && OwnerOf(in->event) == TOwner::Ours) {
      FPending.stop();
      FAwaitingPress = false;
      FLastPress = {};
      FFocusOurs = true;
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
  FocusLeft(SteadyClockMs());
  return false;
}
