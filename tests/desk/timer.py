# SPDX-License-Identifier: GPL-3.0-or-later
"""The timer window on a private desktop: where its layout puts each control, what each stage of
the workflow shows, the browser beside it, and the user's hands. The end-to-end tests, the soak
and the benchmarks drive the program through a Desk; the end-to-end tests look at it through a
View."""

import os
import re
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


# Labels in large type, whose colour is checked to the exact value.
LARGE_TEXT = {"status", "prompt", "clock"}
EXACT_PIXELS = 20

CREDIT = {"name": "Written by Quarnby", "ink": "purple"}
ENABLED = {"enabled": True}
DISABLED = {"enabled": False}

# What each stage of the workflow shows. Disabled captions are drawn greyed, in none of the
# named colours.
STAGES = {
    "Idle": {
        "reset": {"enabled": True, "checked": False},
        "min": {"enabled": False, "text": "0"},
        "sec": {"enabled": False, "text": "0"},
        "minutes": {"enabled": False, "ink": None},
        "seconds": {"enabled": False, "ink": None},
        "start": DISABLED,
        "status": CREDIT,
        "clock": {"name": "00:00", "ink": "black", "description": CLOCK_LEFT},
        "prompt": {"name": "Check Reset To Begin", "ink": "blue", "visible": True},
        "about": {"enabled": True, "ink": "blue"},
    },
    "AwaitingReload": {
        "reset": {"enabled": False, "checked": True},
        "min": DISABLED,
        "sec": DISABLED,
        "minutes": {"enabled": False, "ink": None},
        "seconds": {"enabled": False, "ink": None},
        "start": DISABLED,
        "status": CREDIT,
        "prompt": {"name": "Click Lotmora Reload", "ink": "blue", "visible": True},
        "about": ENABLED,
    },
    "AwaitingTime": {
        "reset": {"enabled": True, "checked": False},
        "min": ENABLED,
        "sec": ENABLED,
        "minutes": {"enabled": True, "ink": "black"},
        "seconds": {"enabled": True, "ink": "black"},
        "start": ENABLED,
        "status": CREDIT,
        "prompt": {"name": "Set Time, Click Start", "ink": "blue", "visible": True},
        "about": ENABLED,
    },
    "Counting": {
        "reset": {"enabled": True, "checked": False},
        "min": DISABLED,
        "sec": DISABLED,
        "minutes": {"enabled": True, "ink": "black"},
        "seconds": {"enabled": True, "ink": "black"},
        "start": DISABLED,
        "about": ENABLED,
    },
}

RUNNING = {"name": "Auctions Ends in:", "ink": "blue"}
ENDED = {"name": "Auction Has Ended", "ink": "red"}


def clock_seconds(text):
    """The seconds that a clock text "mm:ss" stands for."""
    m = re.fullmatch(r"(\d\d):(\d\d)", text)
    check(m, f"the clock shows {text!r}, not minutes and seconds")
    return int(m.group(1)) * 60 + int(m.group(2))


def clock_text(seconds):
    seconds = abs(seconds)
    return f"{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def prompt(desk):
    """The prompt's text, read from the accessibility tree alone (no picture taken)."""
    found = [c["name"] for c in desk.controls.read() if c["description"] == "Prompt and cue"]
    check(len(found) == 1, f"{len(found)} prompts in the window")
    return found[0]


class View:
    """What the window shows at one moment: its controls, and a picture of its frame."""

    def __init__(self, controls, picture, frame, client):
        self.picture, self.frame, self.client = picture, frame, client
        self.controls = {}
        for key, (role, handle, _, _) in CONTROLS.items():
            found = [c for c in controls if is_control(key, c)]
            check(len(found) == 1, f"{len(found)} accessible {role}s {handle!r} in the window")
            self.controls[key] = dict(found[0])
            self.controls[key]["ink"] = observe.ink(picture.crop(*self.region(key)),
                                                    EXACT_PIXELS if key in LARGE_TEXT else 0)

    def client_picture(self):
        cx, cy, cw, ch = self.client
        return self.picture.crop(cx - self.frame[0], cy - self.frame[1], cw, ch)

    def region(self, key):
        """Where a control is in the picture, cut to the client area. A hidden control has no
        extents: its place in the layout is looked at."""
        x, y, w, h = self.controls[key]["extents"]
        cx, cy, cw, ch = self.client
        _, _, (left, top), size = CONTROLS[key]
        if not (w and h) and size:
            x, y, (w, h) = cx + left, cy + top, size
        left, top = max(x, cx), max(y, cy)
        right, bottom = min(x + w, cx + cw), min(y + h, cy + ch)
        return left - self.frame[0], top - self.frame[1], right - left, bottom - top

    def __getitem__(self, key):
        return self.controls[key]

    def state(self):
        """The texts and control states, without the focus, which follows activation."""
        return {k: (c["name"], c["text"], c["enabled"], c["checked"], c["visible"])
                for k, c in self.controls.items()}

    def differences(self, expected):
        found = []
        for key, fields in expected.items():
            for field, want in fields.items():
                got = self.controls[key][field]
                if got != want:
                    found.append(f"{key} {field}: expected {want!r}, shows {got!r}")
        return found

    def seconds_left(self):
        """The whole seconds left, as the status and the clock show them."""
        magnitude = clock_seconds(self["clock"]["name"])
        return magnitude if self["status"]["name"] == RUNNING["name"] else -magnitude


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

    # -- looking -------------------------------------------------------------------------------

    def view(self):
        """A view whose texts did not change while the picture was taken."""
        client = self.x.geometry(self.window)
        frame = self.x.frame(self.window, client)
        for _ in range(20):
            check(self.program.poll() is None,
                  f"tessiro exited with status {self.program.returncode}")
            before = self.controls.read()
            picture = observe.Picture.of_window(self.x, self.frame_window)
            after = self.controls.read()
            if [c["name"] for c in before] == [c["name"] for c in after]:
                return View(after, picture, frame, client)
        raise Failure("the window's texts never held still for a screenshot")

    def wait_view(self, what, expected, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            view = self.view()
            found = view.differences(expected)
            if not found:
                return view
            if time.monotonic() > deadline:
                self.save(view, f"FAILED-{what}")
                raise Failure(f"{what}: after {timeout} s the window still differs:\n  " +
                              "\n  ".join(found))
            time.sleep(0.1)

    def wait_stage(self, stage, **extra):
        expected = {k: dict(v) for k, v in STAGES[stage].items()}
        for key, fields in extra.items():
            expected.setdefault(key, {}).update(fields)
        return self.wait_view(stage, expected)

    def save(self, view, name):
        view.picture.save_png(os.path.join(self.artifacts, f"{name}.png"))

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

    # -- the workflow's first steps ------------------------------------------------------------

    def take_reload(self, view=None):
        """Reset ticked, the reload taken, and back to the window: the view that awaits the time.
        From the idle window every stage is awaited whole; from the view of another stage (the
        end of a count-down, say), only the prompt's text and then an enabled Start."""
        if view is None:
            self.click_control("reset", self.wait_stage("Idle"))
            self.wait_stage("AwaitingReload")
        else:
            self.click_control("reset", view)
            self.wait_view("AwaitingReload", {"prompt": {"name": "Click Lotmora Reload"}})
        self.to_browser()
        self.to_program()
        if view is None:
            return self.wait_stage("AwaitingTime")
        return self.wait_view("AwaitingTime", {"start": ENABLED})

    def start_counting(self, seconds, view=None):
        """take_reload, then the seconds typed and Start pressed from the keyboard: the first view
        of the count-down, awaited whole from the idle window, else its status and Start."""
        self.click_control("sec", self.take_reload(view))
        self.x.key("ctrl+a")
        self.x.type(seconds)
        self.x.key("Return")
        self.wait("Start to take the focus", lambda: self.view()["start"]["focused"])
        self.x.key("Return")
        if view is None:
            return self.wait_view("Counting", dict(STAGES["Counting"], status=RUNNING))
        return self.wait_view("Counting", {"status": RUNNING, "start": DISABLED})
