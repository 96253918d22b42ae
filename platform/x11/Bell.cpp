// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/Bell.h"

#include "platform/x11/Xcb.h"

void RingXBell() {
  if (xcb_connection_t* connection = Xcb::Connection()) {
    xcb_bell(connection, 0);
    xcb_flush(connection);
  }
}
