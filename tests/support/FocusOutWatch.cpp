// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/FocusOutWatch.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <sys/socket.h>

TFocusOutWatch::TFocusOutWatch(unsigned window, std::function<double()> now)
    : FConnection(xcb_connect(nullptr, nullptr)), FNow(std::move(now)) {
  const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(FConnection, window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(FConnection);
  FThread = std::thread([this] {
    while (xcb_generic_event_t* e = xcb_wait_for_event(FConnection)) {
      if ((e->response_type & 0x7f) == XCB_FOCUS_OUT) {
        const auto* out = reinterpret_cast<xcb_focus_out_event_t*>(e);
        // Focus moving inside the window, or passing with the pointer, is no loss.
        if (out->mode == XCB_NOTIFY_MODE_NORMAL && out->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
            out->detail != XCB_NOTIFY_DETAIL_POINTER && FFirstOut == 0)
          FFirstOut = FNow();
      }
      std::free(e);
    }
  });
}

TFocusOutWatch::~TFocusOutWatch() {
  // Ends the reader's wait with a broken connection, which is freed only once it has stopped.
  shutdown(xcb_get_file_descriptor(FConnection), SHUT_RDWR);
  FThread.join();
  xcb_disconnect(FConnection);
}
