# SPDX-License-Identifier: GPL-3.0-or-later
"""Where the timer window stands: centred at a first start, moved as the user drags its title bar,
and stored in the registry file at its close. Also the window manager's state of a window."""

import os
import re
import time

from desk.session import SCREEN_SIZE, Failure, wait_for
from desk.timer import check

# Where the user drags the window before each close: to the screen's edges, and partly off it.
POSITIONS = [(100, 200), (613, 37), (5, 560), (840, 410), (333, 333)]

# A window manager may frame a new window late, and the platform corrects the place until
# 3 s after the show: a place is only known to stand once that is past.
SETTLED_S = 3.5


def centred_place(width, height):
    """Where a frame of this size stands centred on the screen."""
    return (SCREEN_SIZE[0] - width) // 2, (SCREEN_SIZE[1] - height) // 2


def move_window(desk, left, top, before):
    """The window manager moves the window, as when the user drags the title bar; returns where
    the frame went."""
    desk.x.run("xdotool", "windowmove", "--sync", str(desk.window), str(left), str(top))
    moved = wait_for("the move", lambda: (lambda f: f if f[:2] != before else None)(
        desk.x.frame(desk.window)))
    return moved[:2]


def wait_standing(desk, where, what):
    """Waits for the frame to stand at where, and checks that it stays there until any late
    correction would have come."""
    x = desk.x
    shown = time.monotonic()  # the window was mapped before the caller found it
    try:
        wait_for(f"{what}: the frame at {where}", lambda: x.frame(desk.window)[:2] == where,
                 timeout=5)
    except TimeoutError:
        raise Failure(f"{what} opened at {x.frame(desk.window)[:2]}, not at {where}") from None
    deadline = max(time.monotonic() + 1, shown + SETTLED_S)
    while time.monotonic() < deadline:
        at = x.frame(desk.window)[:2]
        check(at == where, f"{what} stood at {where}, then moved to {at}")
        time.sleep(0.1)


def registry_file(desk):
    return os.path.join(desk.session.env["XDG_CONFIG_HOME"], "Tessiro", "registry.reg")


def registry_text(desk):
    with open(registry_file(desk), encoding="utf-8") as f:
        return f.read()


def stored_position(desk):
    """Left and Top as the registry file holds them."""
    text = registry_text(desk)
    stored = re.search(r'\[HKEY_CURRENT_USER\\Tessiro\\Config\]\r?\n"Top"="(-?\d+)"\r?\n'
                       r'"Left"="(-?\d+)"', text)
    check(stored is not None, f"the position is not stored as text values:\n{text}")
    return int(stored.group(2)), int(stored.group(1))


def wm_state(x, window):
    """Normal or Iconic, as the window manager has the window (ICCCM WM_STATE)."""
    m = re.search(r"window state: (\w+)", x.prop("WM_STATE", window))
    return m.group(1) if m else None
