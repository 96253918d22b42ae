// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/FrameProbe.h"

#include "platform/x11/Xcb.h"

#include <array>
#include <cstring>

namespace {

// Null whenever no probe is running, which is what the functions below test. Start sets it only
// once the window and all three atoms exist, so a non-null value means the other variables are
// usable.
xcb_connection_t* Probe = nullptr;
xcb_window_t Window = XCB_NONE, Root = XCB_NONE;
xcb_atom_t RequestAtom = XCB_NONE, ExtentsAtom = XCB_NONE;
bool Asked = false;

// ICCCM's WM_SIZE_HINTS: the flags, then 17 fields, of which the minimum and maximum sizes.
constexpr std::uint32_t MinSizeFlag = 16, MaxSizeFlag = 32;
constexpr std::size_t SizeHintsLength = 18, MinSizeAt = 5, MaxSizeAt = 7;
constexpr std::uint16_t Side = 100; // any size: the frame does not depend on it

} // namespace

void FrameProbe::Start(xcb_connection_t* connection, int screen) {
  // A second Start would otherwise lose the earlier connection without closing it.
  End();
  xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen && roots.rem; ++i)
    xcb_screen_next(&roots);
  constexpr std::array<const char*, 3> names = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS",
                                                "_MOTIF_WM_HINTS"};
  // All three requests go out before the first reply is read, so the wait is about one round trip
  // instead of three.
  std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
  for (std::size_t i = 0; i < names.size(); ++i)
    cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[i])), names[i]);
  std::array<xcb_atom_t, names.size()> atoms{};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (auto reply = Xcb::Reply(xcb_intern_atom_reply(connection, cookies[i], nullptr)))
      atoms[i] = reply->atom;
  // A screen number past the last root leaves nothing to iterate and ends here too. The connection
  // is ours to close even then, and Probe stays null, so Ask and Answer do nothing.
  if (!roots.rem || atoms[0] == XCB_NONE || atoms[1] == XCB_NONE || atoms[2] == XCB_NONE) {
    xcb_disconnect(connection);
    return;
  }
  const xcb_window_t root = roots.data->root;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, Side, Side, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  std::array<std::uint32_t, SizeHintsLength> size{};
  size[0] = MinSizeFlag | MaxSizeFlag;
  // Width at 5 and 7, height at 6 and 8: a minimum equal to the maximum makes the size fixed.
  size[MinSizeAt] = size[MaxSizeAt] = Side;
  size[MinSizeAt + 1] = size[MaxSizeAt + 1] = Side;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, size.size(), size.data());
  const auto motif = Xcb::FixedMotifHints(true);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms[2], atoms[2], 32,
                      motif.size(), motif.data());
  xcb_flush(connection);
  Probe = connection;
  Window = window;
  Root = root;
  RequestAtom = atoms[0];
  ExtentsAtom = atoms[1];
}

void FrameProbe::Ask() {
  if (!Probe || Asked)
    return;
  Asked = true;
  Xcb::RequestFrameExtents(Probe, Root, Window, RequestAtom);
}

std::optional<QMargins> FrameProbe::Answer() {
  // Reading before asking also ends the probe, so a later Ask has no effect.
  if (!Probe || !Asked) {
    End();
    return std::nullopt;
  }
  // This waits for the X server only, not for the window manager: a property not yet set comes
  // back empty and fails the check below.
  auto reply = Xcb::Reply(xcb_get_property_reply(
      Probe, xcb_get_property(Probe, 0, Window, ExtentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
  // The reply is the client's own memory, so it outlives the connection.
  End();
  if (!reply || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) != int(4 * sizeof(std::uint32_t)))
    return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // QMargins takes left, top, right, bottom, hence the swapped indices: 1, 2, 24, 3 becomes
  // QMargins(1, 24, 2, 3).
  return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
}

void FrameProbe::End() {
  // Makes repeated calls harmless: TWindowFrame's destructor calls End even after Answer has.
  if (!Probe)
    return;
  xcb_destroy_window(Probe, Window);
  xcb_disconnect(Probe);
  Probe = nullptr;
  Window = XCB_NONE;
  Asked = false;
}
