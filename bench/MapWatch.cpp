// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/MapWatch.h"

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <poll.h>

// Keeps a live picture of the root window's children from X events and answers from it when a
// process's window is framed, settled or gone. ReadEvents takes events off the connection, gives a
// whole batch one time and passes each to Handle, which updates FWindows; Framed and the two waits
// then read that map. Nothing is read between calls, so a caller drains old events before it
// starts something it means to time. Windows made before the constructor selected its events are
// not in the map.
TMapWatch::TMapWatch() : FConnection(xcb_connect(nullptr, nullptr)) {
  if (!Connected())
    return;
  FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
  // Several clients may select this mask on the root at once, unlike the redirect mask, which
  // belongs to the window manager alone.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
  const char name[] = "_NET_WM_PID";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      FConnection, xcb_intern_atom(FConnection, 0, sizeof name - 1, name), nullptr);
  FPidAtom = atom ? atom->atom : 0;
  std::free(atom);
  xcb_flush(FConnection);
}

TMapWatch::~TMapWatch() {
  if (FConnection)
    xcb_disconnect(FConnection);
}

pid_t TMapWatch::PidOf(xcb_window_t window) {
  // Waits for the server's answer; events that arrive meanwhile stay in xcb's queue for
  // ReadEvents.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      FConnection, xcb_get_property(FConnection, 0, window, FPidAtom, XCB_ATOM_CARDINAL, 0, 1),
      nullptr);
  pid_t pid = 0;
  // A window that is gone or has no such property leaves the pid at 0, and a later property event
  // can still fill it in.
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
    pid = pid_t(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply)));
  std::free(reply);
  return pid;
}

void TMapWatch::Handle(const xcb_generic_event_t* event, double at) {
  // The top bit marks an event sent by another client, so it is masked off to leave the type.
  switch (event->response_type & 0x7f) {
  case XCB_CREATE_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
    if (e->parent != FRoot)
      break;
    // Watch the property first, so that a pid set after the read is still seen.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(FConnection, e->window, XCB_CW_EVENT_MASK, &mask);
    TTopLevel& w = FWindows[e->window];
    // Replaces the whole record, so an id used again keeps no old frame or map time.
    w = {PidOf(e->window), 0, false, e->x, e->y, e->width, e->height, at, at, 0};
    break;
  }
  case XCB_PROPERTY_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (e->atom == FPidAtom && FWindows.count(e->window))
      FWindows[e->window].Pid = PidOf(e->window);
    break;
  }
  case XCB_REPARENT_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
    if (FWindows.count(e->window))
      FWindows[e->window].Parent = e->parent == FRoot ? 0 : e->parent;
    break;
  }
  case XCB_MAP_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
    // The event window is the root only for its direct children, so a client mapped inside its
    // frame does not count here.
    if (e->event == FRoot && FWindows.count(e->window)) {
      TTopLevel& w = FWindows[e->window];
      w.Mapped = true, w.ChangedAt = at;
      // Later maps move ChangedAt but leave the first map's time alone.
      if (!w.MappedAt)
        w.MappedAt = at;
    }
    break;
  }
  case XCB_UNMAP_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
    if (e->event == FRoot && FWindows.count(e->window))
      FWindows[e->window].Mapped = false, FWindows[e->window].ChangedAt = at;
    break;
  }
  case XCB_CONFIGURE_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
    if (e->event != FRoot || !FWindows.count(e->window))
      break;
    TTopLevel& w = FWindows[e->window];
    // A change of stacking alone moves nothing.
    if (w.X != e->x || w.Y != e->y || w.Width != e->width || w.Height != e->height) {
      w.X = e->x, w.Y = e->y, w.Width = e->width, w.Height = e->height;
      w.ChangedAt = at;
    }
    break;
  }
  case XCB_DESTROY_NOTIFY: {
    const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
    FWindows.erase(e->window);
    break;
  }
  default:
    break;
  }
}

double TMapWatch::ReadEvents(int waitMs) {
  // Polling does not send buffered requests, so they must go out before the wait.
  xcb_flush(FConnection);
  pollfd p{xcb_get_file_descriptor(FConnection), POLLIN, 0};
  poll(&p, 1, waitMs);
  // Everything read in one pass arrived together.
  const double at = MonoMs();
  bool any = false;
  while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) {
    Handle(e, at);
    std::free(e);
    any = true;
  }
  return any ? at : 0;
}

std::optional<TMappedWindow> TMapWatch::Framed(pid_t pid) const {
  // The map is ordered by id, so of several framed windows the lowest id wins.
  for (const auto& [id, w] : FWindows) {
    if (w.Pid != pid || !w.Parent)
      continue;
    const auto frame = FWindows.find(w.Parent);
    // A client's destruction inside a frame is not reported to the root, so its record can outlast
    // it; requiring a mapped frame passes over such leftovers.
    if (frame == FWindows.end() || !frame->second.Mapped)
      continue;
    const TTopLevel& f = frame->second;
    return TMappedWindow{id,       w.Parent,    f.X,        f.Y,        f.Width,
                         f.Height, w.CreatedAt, f.MappedAt, f.ChangedAt};
  }
  return std::nullopt;
}

std::optional<TMappedWindow> TMapWatch::WaitMapped(pid_t pid, double quietMs, double timeoutMs,
                                                   const std::function<void(double)>& onEvents) {
  const double deadline = MonoMs() + timeoutMs;
  for (;;) {
    const double now = MonoMs();
    const auto framed = Framed(pid);
    if (framed && now - framed->SettledAt >= quietMs)
      return framed;
    if (now > deadline || !Connected())
      return std::nullopt;
    const double until = framed ? framed->SettledAt + quietMs : deadline;
    // With the frame settled at 1000, quietMs 500 and now 1200, this waits 301 ms: the added one
    // makes up for the cut fraction, so that the wait does not end just short of the quiet time.
    const double at = ReadEvents(std::max(1, int(std::min(until, deadline) - now) + 1));
    // This is the very value stored in the window's times, so a caller can look its samples up by
    // them.
    if (at && onEvents)
      onEvents(at);
  }
}

double TMapWatch::Close(xcb_window_t client) {
  const char name[] = "_NET_CLOSE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      FConnection, xcb_intern_atom(FConnection, 0, sizeof name - 1, name), nullptr);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = client;
  message.type = atom ? atom->atom : 0;
  message.data.data32[0] = XCB_CURRENT_TIME;
  message.data.data32[1] = 2; // from a pager or taskbar, as wmctrl sends it
  std::free(atom);
  // The notify mask also brings the message back to this connection, where Handle ignores it.
  xcb_send_event(FConnection, 0, FRoot,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(FConnection);
  return MonoMs();
}

std::optional<double> TMapWatch::WaitGone(xcb_window_t frame, double timeoutMs) {
  const double deadline = MonoMs() + timeoutMs;
  while (MonoMs() < deadline && Connected()) {
    // At least 1, because a negative timeout would make poll wait without end.
    const double at = ReadEvents(std::max(1, int(deadline - MonoMs())));
    const auto w = FWindows.find(frame);
    // Needs a batch read in this very call, so events of the closing must not be drained
    // beforehand.
    if (at && (w == FWindows.end() || !w->second.Mapped))
      return at;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> TMapWatch::Pixels(xcb_window_t window, int x, int y, int width,
                                            int height) {
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      FConnection,
      xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(x),
                    std::int16_t(y), std::uint16_t(width), std::uint16_t(height), ~0u),
      nullptr);
  std::vector<std::uint8_t> pixels;
  // A refused request, as for an unmapped window, gives an empty vector.
  if (reply) {
    const std::uint8_t* data = xcb_get_image_data(reply);
    pixels.assign(data, data + xcb_get_image_data_length(reply));
  }
  std::free(reply);
  return pixels;
}
