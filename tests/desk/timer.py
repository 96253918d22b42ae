# SPDX-License-Identifier: GPL-3.0-or-later
"""The timer window on a private desktop: where its layout puts each control, the browser beside
it, and the user's hands. The end-to-end tests and the soak drive the program through a Desk."""

import os
import time

from desk import observe
from desk.session import Failure, wait_for

# What a desk needs besides its session, with the Debian package that brings it.
TOOLS = {
    "xdotool": "xdotool",
    "xlogo": "x11-apps",
    "xwd": "x11-apps",
    "xwininfo": "x11-utils",
    "wmctrl": "wmctrl",
}

TITLE = "Lotmora Count Down Timer"
CLIENT_SIZE = (254, 163)

# What the clock's description says it counts: the time left, and from the end on the time since.
CLOCK_LEFT, CLOCK_SINCE = "Time left", "Time since the end"

# Each control: its accessible role, the description (labels, whose name is their text) or the
# name that finds it (any of several), where the layout puts it in the client area, and its size
# where fixed.
CONTROLS = {
    "minutes": ("label", "Caption of the minutes box", (73, 15), None),
    "seconds": ("label", "Caption of the seconds box", (116, 15), None),
    "status": ("label", "Status", (8, 63), (121, 58)),
    "prompt": ("label", "Prompt and cue", (0, 128), (257, 29)),
    "clock": ("label", (CLOCK_LEFT, CLOCK_SINCE), (140, 73), None),
    "about": ("label", "Opens the about box", (223, 3), None),
    "reset": ("check box", "Reset", (17, 33), (48, 17)),
    "min": ("text", "Minutes left", (76, 31), (30, 21)),
    "sec": ("text", "Seconds left", (121, 31), (30, 21)),
    "start": ("push button", "Start", (161, 29), (75, 25)),
}
# The auto-sized labels' size in the layout, which their texts keep to within a few pixels: for a
# look or a click where the accessibility tree is not read (the soak's program runs without it).
LAYOUT_SIZES = {"minutes": (36, 13), "seconds": (40, 13), "clock": (99, 45), "about": (28, 13)}
# An empty spot of the client area, left of the captions and above the check box.
EMPTY = (8, 8)


def is_control(key, accessible):
    """Whether a control of the accessibility tree (observe.Controls.read) is the layout's key."""
    role, handle, _, _ = CONTROLS[key]
    found = accessible["description"] if role == "label" else accessible["name"]
    return accessible["role"] == role and found in (handle if isinstance(handle, tuple) else
                                                    (handle,))


def rectangle(key):
    """Where the layout puts a control in the client area: x, y, width, height."""
    _, _, (left, top), size = CONTROLS[key]
    return (left, top) + (size or LAYOUT_SIZES[key])


def spot(key, extents=None):
    """Where a user clicks a control, in its extents on the screen, or else in the client area
    as the layout places it."""
    x, y, w, h = extents or rectangle(key)
    # The check box's box sits at its left end; elsewhere the middle does.
    return (x + 8 if key == "reset" else x + w // 2, y + h // 2)


def check(condition, message):
    if not condition:
        raise Failure(message)


class Desk:
    """The private desktop with the program and the browser on it, and the user's hands."""

    def __init__(self, session, program, artifacts, wayland_browser=None, scale=None):
        self.session = session
        self.scale = scale
        self.program_path = program
        self.x = observe.X(session.env)
        self.artifacts = artifacts
        self.bells = observe.BellCounter(session)
        # What the program's environment has besides the session's, from its next start on.
        self.program_env = {}
        if wayland_browser:
            # A native Wayland window: the X server sees the focus go to no window of its own.
            self.browser = session.spawn_fed("browser", [wayland_browser])
            log = os.path.join(session.logs, "browser.log")
            wait_for("the browser's window", lambda: self._alive(self.browser) and
                     "ready" in open(log).read())
            self.browser_window = None
        else:
            self.browser = session.spawn("xlogo", ["xlogo", "-geometry", "1024x768+0+0"])
            self.browser_window = wait_for("the browser's window",
                                           lambda: self._client(self.browser))
        self.start_program()

    def _alive(self, proc):
        check(proc.poll() is None, f"{proc.name} exited with status {proc.returncode}")
        return True

    def start_program(self):
        self.spawn_program()
        self.find_window()

    # What the program's environment has besides the session's (a locale, say).
    program_env = {}

    def spawn_program(self):
        """Starts the program, whose first window may be an error box (see find_window)."""
        env = dict(self.session.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   # No sound server answers here: every beep is the X bell, which can be counted.
                   CANBERRA_DRIVER="none")
        if self.scale:
            env["QT_SCALE_FACTOR"] = self.scale
        # A name given None is left out (the accessibility left to a screen reader to turn on).
        env.update(self.program_env)
        env = {name: value for name, value in env.items() if value is not None}
        self.program = self.session.spawn("tessiro", [self.program_path], env=env)

    def find_window(self):
        """Waits for the started program's window, the only one it shows once any box it opened
        first has closed."""
        self.window = wait_for("the timer window", lambda: self._client(self.program))
        self.frame_window = self.x.parent(self.window)
        self.controls = observe.Controls(self.program.pid, TITLE)
        wait_for("the accessible timer window", self.controls.read, timeout=60)

    def close_program(self):
        """Closes the timer window as a user does, and waits for the program to end: Alt+F4 where
        the window manager binds it, else the window manager's own close (a title bar's close
        button, a taskbar's menu: _NET_CLOSE_WINDOW)."""
        if not self.session.desktop.alt_f4:
            self.session.desktop.close(self.x, self.window)
        else:
            # A key pressed while the window manager is still busy with the window may be lost;
            # a user whose Alt+F4 did nothing presses it again.
            for _ in range(4):
                self.x.run("xdotool", "windowactivate", "--sync", str(self.window))
                wait_for("the timer window to become active",
                         lambda: self.x.active_window() == self.window)
                self.x.key("alt+F4")
                try:
                    wait_for("the program to end", lambda: self.program.poll() is not None,
                             timeout=5)
                    break
                except TimeoutError:
                    continue
        wait_for("the program to end", lambda: self.program.poll() is not None, timeout=10)
        check(self.program.returncode == 0, f"tessiro ended with status {self.program.returncode}")

    def _client(self, proc):
        check(proc.poll() is None, f"{proc.name} exited with status {proc.returncode}")
        window = self.x.client_of_pid(proc.pid)
        # xlogo sets no _NET_WM_PID: its class tells it from the others (a window manager may show
        # a message box of its own: fluxbox's, when it cannot set the wallpaper).
        if window is None and proc is self.browser:
            window = next((w for w in self.x.window_list("_NET_CLIENT_LIST")
                           if '"xlogo"' in self.x.prop("WM_CLASS", w)), None)
        return window

    def save_screen(self, name):
        """The screen as the X server holds it. Not xwd's picture, which draws a Qt window black
        that lies wholly over another of the program's (they share a colormap of their own): an
        error box over the timer window looked black in the screenshots, never on the screen. A
        rootless XWayland has no screen of its own: there xwd puts the windows together."""
        picture = (observe.Picture.of_window(self.x) if self.session.desktop.wayland else
                   observe.Picture.of_screen(self.x))
        picture.save_png(os.path.join(self.artifacts, f"{name}.png"))

    def about_window(self):
        """The about box: the program's other managed window, or None."""
        for window in self.x.window_list("_NET_CLIENT_LIST"):
            if window != self.window and self.x.cardinals("_NET_WM_PID", window) == [
                    self.program.pid]:
                return window
        return None

    def wait(self, what, condition, timeout=30, interval=0.05):
        """wait_for while the program runs: a program that has ended fails the wait at once."""
        return wait_for(what, lambda: self._alive(self.program) and condition(), timeout,
                        interval)

    # -- acting --------------------------------------------------------------------------------

    def click_control(self, key, view):
        self.x.click(*spot(key, view[key]["extents"]))

    def click_at(self, point):
        """Clicks a point of the client area (see spot)."""
        x, y, _, _ = self.x.geometry(self.window)
        self.x.click(x + point[0], y + point[1])

    def to_browser(self, timeout=30):
        if self.browser_window is None:
            self.session.desktop.focus_browser(self.browser)
            self.wait("the browser to become active",
                      lambda: self.x.active_window() not in (self.window, None) or
                      self.x.focus() is None, timeout)
            return
        fx, fy, fw, fh = self.x.frame(self.window)
        # Into the page, clear of the timer window, which stays in front of it.
        page = next((px, py) for px, py in ((60, 100), (960, 100), (60, 700))
                    if not (fx <= px < fx + fw and fy <= py < fy + fh))
        self.x.click(*page)
        self.wait("the browser to become active",
                  lambda: self.x.active_window() == self.browser_window, timeout)

    def to_program(self, timeout=30):
        self.click_at(EMPTY)
        self.wait("the timer window to become active",
                  lambda: self.x.active_window() == self.window, timeout)

    def glance_at_browser(self):
        """Away to the browser and straight back, in one go: quicker than any notice of Qt's."""
        started = time.monotonic()
        self.x.run("xdotool", "windowactivate", "--sync", str(self.browser_window),
                   "windowactivate", "--sync", str(self.window))
        wait_for("the timer window to become active", lambda: self.x.active_window() ==
                 self.window)
        return time.monotonic() - started
