# SPDX-License-Identifier: GPL-3.0-or-later
"""Desks of more than one monitor: RandR monitors on one Xvfb screen that holds them all.

A layout names its monitors with their place on the X server's root window; the primary one is
where the program's screen coordinates count from and where it centres its windows. xrandr sets
them before the window manager starts, on an Xvfb that keeps them (-noreset).
"""

import re
from collections import namedtuple

Monitor = namedtuple("Monitor", "name x y width height primary")

FULL_HD = (1920, 1080)
QHD = (2560, 1440)


def _row(*monitors):
    return tuple(Monitor(*m) for m in monitors)


# Each layout, the primary marked: side by side either way, stacked either way, corner to corner,
# and beside a larger one either way.
LAYOUTS = {
    "primary-left": _row(("L", 0, 0, *FULL_HD, True), ("R", 1920, 0, *FULL_HD, False)),
    "primary-right": _row(("L", 0, 0, *FULL_HD, False), ("R", 1920, 0, *FULL_HD, True)),
    "primary-top": _row(("T", 0, 0, *FULL_HD, True), ("B", 0, 1080, *FULL_HD, False)),
    "primary-bottom": _row(("T", 0, 0, *FULL_HD, False), ("B", 0, 1080, *FULL_HD, True)),
    "diagonal": _row(("A", 0, 0, *FULL_HD, True), ("B", 1920, 1080, *FULL_HD, False)),
    "primary-larger-right": _row(("A", 0, 0, *FULL_HD, False), ("B", 1920, 0, *QHD, True)),
    "primary-smaller-right": _row(("A", 0, 0, *QHD, False), ("B", 2560, 0, *FULL_HD, True)),
}


def screen(monitors):
    """The Xvfb screen that holds every monitor, as Xvfb's -screen takes it."""
    width = max(m.x + m.width for m in monitors)
    height = max(m.y + m.height for m in monitors)
    return f"{width}x{height}x24"


def primary(monitors):
    return next(m for m in monitors if m.primary)


def commands(monitors):
    """The xrandr commands that set the monitors: the first takes the server's one output, so that
    the monitor RandR makes for it of its own goes; a name with a star is the primary."""
    out = []
    for n, m in enumerate(monitors):
        mm = f"{m.width}/{round(m.width * 25.4 / 96)}x{m.height}/{round(m.height * 25.4 / 96)}"
        out.append(["xrandr", "--setmonitor", ("*" if m.primary else "") + m.name,
                    f"{mm}+{m.x}+{m.y}", "screen" if n == 0 else "none"])
    return out


def parse_list(text):
    """Monitors as `xrandr --listmonitors` prints them."""
    found = []
    for line in text.splitlines()[1:]:
        m = re.match(r"\s*\d+: ([+*]*)(\S+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", line)
        if m:
            marks, name, w, h, x, y = m.groups()
            found.append(Monitor(name, int(x), int(y), int(w), int(h), "*" in marks))
    return found
