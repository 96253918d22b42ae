# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints "ready", then one line "bell" for every bell that the X server on $DISPLAY rings.

XKB tells every client that selects its BellNotify events of each bell, whoever rang it.
"""

import ctypes
import os
import sys

XKB_USE_CORE_KBD = 0x0100
XKB_BELL_NOTIFY = 8
XKB_BELL_NOTIFY_MASK = 1 << 8


class XkbAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("time", ctypes.c_ulong),
                ("xkb_type", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkb", XkbAnyEvent), ("pad", ctypes.c_long * 24)]


def main():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
    x.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]

    display = x.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        sys.exit("xbell: cannot open the display")
    opcode, event_base, error_base = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    major, minor = ctypes.c_int(1), ctypes.c_int(0)
    if not x.XkbQueryExtension(display, ctypes.byref(opcode), ctypes.byref(event_base),
                               ctypes.byref(error_base), ctypes.byref(major), ctypes.byref(minor)):
        sys.exit("xbell: the X server has no XKB")
    x.XkbSelectEvents(display, XKB_USE_CORE_KBD, XKB_BELL_NOTIFY_MASK, XKB_BELL_NOTIFY_MASK)
    x.XFlush(display)
    print("ready", flush=True)

    event = XEvent()
    while x.XNextEvent(display, ctypes.byref(event)) == 0:
        if event.type == event_base.value and event.xkb.xkb_type == XKB_BELL_NOTIFY:
            print("bell", flush=True)


if __name__ == "__main__":
    main()
