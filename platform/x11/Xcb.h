// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

// What the files of this room share about xcb: Qt's connection, its replies, its events.
namespace Xcb {

// Qt's connection to the X server; null without an application, on another platform, and on the
// offscreen one, which offers the X11 interface without a connection.
xcb_connection_t* Connection();

// xcb allocates each reply with malloc; the caller frees it.
template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> TReply<T> Reply(T* reply) {
  return TReply<T>(reply, &std::free);
}

// The X server sets this bit in an event's type where a client sent the event (a window manager's
// own notice); the other bits are the type.
constexpr std::uint8_t SentEvent = 0x80;
constexpr std::uint8_t EventTypeMask = 0x7f;

inline std::uint8_t EventType(const xcb_generic_event_t& event) {
  return event.response_type & EventTypeMask;
}

// The Motif window manager hints (flags, functions, decorations, input mode, status) that offer a
// window of fixed size: to move, to close and, where minimize is set, to minimise; nothing to
// resize or maximise it with.
std::array<std::uint32_t, 5> FixedMotifHints(bool minimize);

// Asks the window manager, through the root, for the frame it will give a window not yet mapped:
// it answers with the window's _NET_FRAME_EXTENTS. Flushed at once.
void RequestFrameExtents(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                         xcb_atom_t request);

} // namespace Xcb
