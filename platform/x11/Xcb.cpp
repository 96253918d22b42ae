// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/Xcb.h"

#include <QGuiApplication>

// Builds what goes to the window manager over Qt's own X connection: the hint words of a fixed
// window, returned for the caller to write, and the frame request, sent here.
xcb_connection_t* Xcb::Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

std::array<std::uint32_t, 5> Xcb::FixedMotifHints(bool minimize) {
  constexpr std::uint32_t Functions = 1, Decorations = 2;
  constexpr std::uint32_t FuncMove = 4, FuncMinimize = 8, FuncClose = 32;
  constexpr std::uint32_t DecorBorder = 2, DecorTitle = 8, DecorMenu = 16, DecorMinimize = 32;
  // With minimize the words are 3, 44, 58, 0, 0; without it 3, 36, 26, 0, 0.
  return {Functions | Decorations, FuncMove | FuncClose | (minimize ? FuncMinimize : 0),
          DecorBorder | DecorTitle | DecorMenu | (minimize ? DecorMinimize : 0), 0, 0};
}

void Xcb::RequestFrameExtents(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                              xcb_atom_t request) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = request;
  // Sent to the root under these masks, the message reaches the window manager, which selects them
  // there; message.window only names the window asked about.
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}
