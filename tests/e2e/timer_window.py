# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of the timer window.

The real program runs on a private X server under openbox, with xlogo playing the browser, and is
driven with xdotool as a user would. What the window shows is read from outside the process:
texts and control states from the accessibility tree, colours from screenshots, the frame from
the window manager's properties, and the beeps from the X bell. Each stage's screenshot is kept.

usage: timer_window.py TEST --program PATH --artifacts DIR [OPTION...] (TEST: one of TESTS below)
       timer_window.py --list (the ctest entries, which tests/e2e/CMakeLists.txt adds)
"""

import argparse
import collections
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import threading
import time
import traceback

import session_faults
import screen_reader
from desk import desktops, monitors, observe, timer
from desk.session import SCREEN_SIZE, Failure, Session, wait_for
from desk.timer import CLIENT_SIZE, CLOCK_LEFT, CLOCK_SINCE, CONTROLS, TITLE, check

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

# The cue line over a count-down that starts above 20 seconds, by the whole seconds left:
# lowest, highest, caption, colour, and the screenshot kept of it. From 5 down to 1 it blinks.
INF = float("inf")
CUES = [
    (21, INF, "Submit Bid at 00:05", "blue", "05-counting"),
    (11, 20, "Submit Bid at 00:05", "yellow", "06-cue-20-yellow"),
    (6, 10, "Submit Bid at 00:05", "red", "07-cue-10-red"),
    (1, 5, "SUBMIT BID", "red", "08-cue-5-submit-bid"),
    (-INF, 0, "", None, "10-ended"),
]
BLINKING = 1  # the lowest of the blinking row
BLINK_HIDDEN_SHOT = "09-cue-5-blink-hidden"
BEEPS = 10  # one for each second from 10 down to 1
SECONDS_PAST_THE_END = 3

# The time left typed into the two boxes. The first cue comes at 20 seconds: this leaves a loaded
# machine ample time to be seen counting above it.
TYPED_MINUTES, TYPED_SECONDS = "0", "40"


def cue_for(seconds_left):
    return next(cue for cue in CUES if cue[0] <= seconds_left <= cue[1])


def centred_place(width, height):
    """Where a frame of this size stands centred on the screen."""
    return (SCREEN_SIZE[0] - width) // 2, (SCREEN_SIZE[1] - height) // 2


def clock_seconds(text):
    """The seconds that a clock text "mm:ss" stands for."""
    m = re.fullmatch(r"(\d\d):(\d\d)", text)
    check(m, f"the clock shows {text!r}, not minutes and seconds")
    return int(m.group(1)) * 60 + int(m.group(2))


def clock_text(seconds):
    seconds = abs(seconds)
    return f"{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class View:
    """What the window shows at one moment: its controls, and a picture of its frame."""

    def __init__(self, controls, picture, frame, client):
        self.picture, self.frame, self.client = picture, frame, client
        self.controls = {}
        for key, (role, handle, _, _) in CONTROLS.items():
            found = [c for c in controls if timer.is_control(key, c)]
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


class Desk(timer.Desk):
    """The desk, with what the tests see of the window."""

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

    def blink_phases(self, view, colour, span=1.0):
        """Pictures taken back to back, several to each phase of the blink: the first that shows
        the cue, and the first that does not. Only the X server is asked, so the pictures do
        not keep step with the program's ticks."""
        region = view.region("prompt")
        phases = {}
        deadline = time.monotonic() + span
        while len(phases) < 2 and time.monotonic() < deadline:
            picture = observe.Picture.of_window(self.x, self.frame_window)
            shown = observe.ink(picture.crop(*region), EXACT_PIXELS)
            check(shown in (colour, None), f"the blinking cue shows in {shown}")
            phases.setdefault(shown is not None, picture)
        return phases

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

    def assert_switch_changes_nothing(self, before, name):
        """Loses activation to the browser and comes back; the window must look the same."""
        self.to_browser()
        away = self.view()
        check(away.state() == before.state(),
              f"{name}: switching to the browser changed the window: {away.state()} "
              f"instead of {before.state()}")
        self.to_program()

        def same():
            back = self.view()
            return back if (back.state() == before.state() and
                            back.client_picture().rgb == before.client_picture().rgb) else None

        try:
            wait_for(f"{name}: the window to look as before the switch", same, timeout=15)
        except TimeoutError:
            self.save(before, f"FAILED-{name}-before")
            self.save(self.view(), f"FAILED-{name}-after")
            raise Failure(f"{name}: after a switch to the browser and back the window looks "
                          f"different (screenshots FAILED-{name}-*.png)")


# -- the tests ---------------------------------------------------------------------------------


def test_window(desk, args):
    """The frame as the window manager has it, the layout, and staying above the browser."""
    x, w = desk.x, desk.window
    view = desk.wait_stage("Idle")
    desk.save(view, "window-idle")

    check(x.text("_NET_WM_NAME", w) == TITLE and x.text("WM_NAME", w) == TITLE,
          f"title {x.text('_NET_WM_NAME', w)!r} / {x.text('WM_NAME', w)!r}, expected {TITLE!r}")
    check(x.geometry(w)[2:] == CLIENT_SIZE, f"client area {x.geometry(w)[2:]}, "
          f"expected {CLIENT_SIZE}")
    hints = x.size_hints(w)
    check(hints["minimum"] == CLIENT_SIZE and hints["maximum"] == CLIENT_SIZE,
          f"size hints {hints}: the frame is not fixed at {CLIENT_SIZE}")
    actions = x.atoms("_NET_WM_ALLOWED_ACTIONS", w)
    for action in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                   "_NET_WM_ACTION_RESIZE"):
        check(action not in actions, f"the window manager allows {action}")
    for action in ("_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"):
        check(action in actions, f"the window manager does not allow {action}")
    check("_NET_WM_STATE_ABOVE" in x.atoms("_NET_WM_STATE", w), "the window is not kept above")
    fx, fy, fw, fh = x.frame(w)
    width, height = SCREEN_SIZE
    check(fx >= 0 and fy >= 0 and fx + fw <= width and fy + fh <= height,
          f"the frame {(fx, fy, fw, fh)} is not wholly on the {width} x {height} screen")
    check(view["reset"]["focused"], "Reset does not have the focus in the new window")

    client = view.client
    for key, (_, _, (left, top), size) in CONTROLS.items():
        ex, ey, ew, eh = view[key]["extents"]
        check((ex - client[0], ey - client[1]) == (left, top),
              f"{key} at {(ex - client[0], ey - client[1])} in the client area, expected "
              f"{(left, top)}")
        if size:
            check((ew, eh) == size, f"{key} is {ew} x {eh}, expected {size[0]} x {size[1]}")
        elif key != "prompt":
            check(ex + ew <= client[0] + client[2] and ey + eh <= client[1] + client[3],
                  f"{key} reaches past the client area: {view[key]['extents']}, client {client}")

    # The user activates the browser, which covers the whole screen: the timer stays in front,
    # and losing activation in Idle changes nothing.
    desk.to_browser()
    stacking = x.stacking()
    check(stacking.index(w) > stacking.index(desk.browser_window),
          "the browser came in front of the timer window")
    check("_NET_WM_STATE_ABOVE" in x.atoms("_NET_WM_STATE", w),
          "the window is no longer kept above once the browser is active")
    desk.wait_stage("Idle")
    desk.save_screen("window-above-browser")
    desk.to_program()
    desk.assert_switch_changes_nothing(desk.wait_stage("Idle"), "idle")

    # The user tries to make it bigger: a double click on the title bar (openbox maximizes with
    # it), and a drag with Alt and the right button (openbox resizes with it).
    x.click(fx + fw // 3, fy + (client[1] - fy) // 2, repeat=2)
    x.alt_drag((client[0] + 120, client[1] + 100), (client[0] + 300, client[1] + 260), button=3)
    # Nothing is to happen, so there is no event to wait for: watch for a while.
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        state = x.atoms("_NET_WM_STATE", w)
        check(not state & {"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"},
              f"the window was maximized: {state}")
        check(x.geometry(w)[2:] == CLIENT_SIZE, f"the window was resized to {x.geometry(w)[2:]}")
        time.sleep(0.1)
    desk.save(desk.wait_stage("Idle"), "window-after-resize-attempts")

    # Closing the window ends the program.
    desk.to_program()
    x.key("alt+F4")
    wait_for("the program to end after its window closed", lambda: desk.program.poll() is not None,
             timeout=30)
    check(desk.program.returncode == 0, f"tessiro ended with status {desk.program.returncode}")


def test_workflow(desk, args):
    """Reset, the reload, the entry, the count-down with its cues, the end, and Reset again, as
    the README's "Using Tessiro" tells a user to do them."""
    desk.save(desk.wait_stage("Idle"), "01-idle")

    # A glance at the page and straight back, before Reset: the program must still see the
    # reload that follows.
    took = desk.glance_at_browser()
    print(f"glance at the browser and back: {took * 1000:.0f} ms")
    view = desk.wait_stage("Idle")
    desk.click_control("reset", view)
    desk.save(desk.wait_stage("AwaitingReload", clock={"name": "00:00"}), "02-awaiting-reload")

    # The reload: the timer window loses activation to the browser.
    desk.to_browser()
    desk.wait_stage("AwaitingTime", clock={"name": "00:00"})
    desk.save_screen("03-awaiting-time-browser-active")
    desk.to_program()
    back = desk.wait_stage("AwaitingTime", clock={"name": "00:00"})
    desk.save(back, "04-awaiting-time")
    check(back["reset"]["focused"], "coming back, the focus is not on Reset, the first control")
    # A second switch before Start shows nothing new.
    desk.assert_switch_changes_nothing(back, "second-switch")

    # The entry, from the keyboard: Tab to the minutes box, whose text is selected, so typing
    # replaces it (watch_count_down checks the boxes' texts); Enter moves to the seconds box with
    # its text selected, Enter again to Start, and a third Enter presses it.
    desk.x.key("Tab")
    wait_for("the minutes box to take the focus", lambda: desk.view()["min"]["focused"])
    desk.x.type(TYPED_MINUTES)
    desk.x.key("Return")
    wait_for("the seconds box to take the focus", lambda: desk.view()["sec"]["focused"])
    desk.x.type(TYPED_SECONDS)
    desk.x.key("Return")
    wait_for("Start to take the focus", lambda: desk.view()["start"]["focused"])
    bells_before = desk.bells.count
    desk.x.key("Return")
    check_no_focus(desk, "after Start")

    last = watch_count_down(desk, bells_before)
    reset_after_the_end(desk, last, bells_before)


def check_no_focus(desk, when):
    """Start disabled the control that had the focus: no control has it, so that the README's
    Reset from the keyboard is Tab, then Space."""
    view = desk.view()
    focused = [key for key, control in view.controls.items() if control["focused"]]
    check(not focused, f"{when}, {focused} has the focus, where no control should")


def watch_count_down(desk, bells_before):
    """Follows the count-down from its first tick to a few seconds past the end: every view must
    be what the table of cues gives for the seconds it shows, the seconds never go up, and every
    row of the table is seen."""
    entry = {"min": {"text": TYPED_MINUTES}, "sec": {"text": TYPED_SECONDS}}
    counting = {k: dict(v, **entry.get(k, {})) for k, v in STAGES["Counting"].items()}
    first = desk.wait_view("Counting", dict(counting, status=RUNNING))
    total = int(TYPED_MINUTES) * 60 + int(TYPED_SECONDS)
    check(20 < first.seconds_left() <= total,
          f"the count-down began at {first['clock']['name']}, not below {clock_text(total)}")

    seen, blink = set(), {}
    last = first
    deadline = time.monotonic() + total + 60
    while last.seconds_left() > -SECONDS_PAST_THE_END:
        check(time.monotonic() < deadline,
              f"the count-down did not go on past the end; it shows {last['clock']['name']}")
        time.sleep(0.05)
        bells = desk.bells.count - bells_before  # counted before looking: no later beep is in it
        view = desk.view()
        s = view.seconds_left()
        if s > last.seconds_left():
            raise Failure(f"the count went up from {last['clock']['name']} to "
                          f"{view['clock']['name']} under {view['status']['name']!r}")
        low, _, caption, colour, shot = cue_for(s)
        expected = dict(counting, status=RUNNING if s > 0 else ENDED,
                        clock={"name": clock_text(s), "ink": "black",
                               "description": CLOCK_LEFT if s > 0 else CLOCK_SINCE},
                        prompt={"name": caption})
        if low == BLINKING:
            check(view["prompt"]["ink"] in (colour, None),
                  f"the blinking cue shows in {view['prompt']['ink']} at {s} s left")
        elif caption:
            expected["prompt"]["ink"] = colour
        found = view.differences(expected)
        if found:
            desk.save(view, "FAILED-counting")
            raise Failure(f"at {s} s left the window differs:\n  " + "\n  ".join(found))
        check(s <= BEEPS or bells == 0, f"{bells} beeps before {BEEPS} seconds were left")

        if low == BLINKING:
            if len(blink) < 2:
                phases = desk.blink_phases(view, colour)
                # They count only if the blinking had not stopped before the last of them.
                if desk.view().seconds_left() >= BLINKING:
                    for key, picture in phases.items():
                        blink.setdefault(key, picture)
        elif low not in seen:
            desk.save(view, shot)
        seen.add(low)
        last = view

    missing = [f"{cue[0]} to {cue[1]}" for cue in CUES if cue[0] not in seen]
    check(not missing, f"no view of the count-down with these seconds left: {missing}")
    check(len(blink) == 2, "over the last five seconds the cue was not seen both shown and "
          "hidden: it did not blink")
    blink[True].save_png(os.path.join(desk.artifacts, f"{cue_for(BLINKING)[4]}.png"))
    blink[False].save_png(os.path.join(desk.artifacts, f"{BLINK_HIDDEN_SHOT}.png"))
    desk.save(last, "11-counting-up")
    wait_for(f"{BEEPS} beeps", lambda: desk.bells.count - bells_before >= BEEPS, timeout=20)
    return last


def reset_after_the_end(desk, last, bells_before):
    """Reset from the keyboard, as the README gives it: Tab takes the focus to Reset, Space ticks
    it. It stops the count at once, keeps the clock, and makes the cue blue and visible."""
    check_no_focus(desk, "at the end")
    desk.x.key("Tab")
    wait_for("Reset to take the focus", lambda: desk.view()["reset"]["focused"])
    check(not desk.view()["reset"]["checked"], "Tab ticked Reset")
    desk.x.key("space")
    # It still shows the time since the end, and says so.
    stopped = desk.wait_stage("AwaitingReload", clock={"description": CLOCK_SINCE})
    desk.save(stopped, "12-reset-after-end")
    frozen = stopped["clock"]["name"]
    check(clock_seconds(frozen) >= clock_seconds(last["clock"]["name"]),
          f"Reset put the clock back to {frozen} from {last['clock']['name']}")
    # Nothing is to change: watch over more than a second of ticks.
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        check(desk.view()["clock"]["name"] == frozen, "the clock went on after Reset")
        time.sleep(0.1)
    beeps = desk.bells.count - bells_before
    check(beeps == BEEPS, f"{beeps} beeps over the count-down, expected {BEEPS}")


def registry_text(desk):
    path = os.path.join(desk.session.env["XDG_CONFIG_HOME"], "Tessiro", "registry.reg")
    with open(path, encoding="utf-8") as f:
        return f.read()


# Where the user drags the window before each close: to the screen's edges, and partly off it.
POSITIONS = [(100, 200), (613, 37), (5, 560), (840, 410), (333, 333)]


def move_window(desk, left, top, before):
    """The window manager moves the window, as when the user drags the title bar; returns where
    the frame went."""
    desk.x.run("xdotool", "windowmove", "--sync", str(desk.window), str(left), str(top))
    moved = wait_for("the move", lambda: (lambda f: f if f[:2] != before else None)(
        desk.x.frame(desk.window)))
    return moved[:2]


def stored_position(desk):
    """Left and Top as the registry file holds them."""
    text = registry_text(desk)
    stored = re.search(r'\[HKEY_CURRENT_USER\\Tessiro\\Config\]\r?\n"Top"="(-?\d+)"\r?\n'
                       r'"Left"="(-?\d+)"', text)
    check(stored is not None, f"the position is not stored as text values:\n{text}")
    return int(stored.group(2)), int(stored.group(1))


def test_position(desk, args):
    """Centred at the first start; after that, exactly where it was closed, start after start, also
    when it was closed while minimised."""
    x = desk.x
    _, _, fw, fh = x.frame(desk.window)
    fx, fy = centred_place(fw, fh)
    wait_standing(desk, (fx, fy), "the first start")
    desk.save_screen("position-first-start")
    for n, (left, top) in enumerate(POSITIONS):
        fx, fy = move_window(desk, left, top, (fx, fy))
        desk.close_program()
        stored = stored_position(desk)
        check(stored == (fx, fy), f"closed at {fx},{fy}, stored Left {stored[0]} Top {stored[1]}")
        desk.start_program()
        wait_standing(desk, (fx, fy), f"start {n + 2}")
    desk.save_screen("position-last-start")

    # Minimised with its button, then closed from the taskbar's menu (_NET_CLOSE_WINDOW): the
    # place it had on the screen is kept.
    fx, fy = move_window(desk, 222, 111, (fx, fy))
    x.run("xdotool", "windowminimize", str(desk.window))
    desk.wait("the window to be minimised", lambda: wm_state(x, desk.window) == "Iconic")
    desk.session.desktop.close(x, desk.window)
    wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=10)
    check(desk.program.returncode == 0, f"tessiro ended with status {desk.program.returncode}")
    stored = stored_position(desk)
    check(stored == (fx, fy), f"closed while minimised at {fx},{fy}, stored Left {stored[0]} "
          f"Top {stored[1]}")
    desk.start_program()
    wait_standing(desk, (fx, fy), "the start after a close while minimised")


# A window manager may frame a new window late, and the platform corrects the place until
# 3 s after the show: a place is only known to stand once that is past.
SETTLED_S = 3.5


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


def test_late_frame(desk, args):
    """On a window manager that shows a new frame before it puts it in its place, and whose one
    other window (the browser, full screen) has no frame to go by: the window opens centred, and
    after that where it was closed, once the window manager has placed it."""
    x = desk.x
    _, _, fw, fh = x.frame(desk.window)
    fx, fy = centred_place(fw, fh)
    wait_standing(desk, (fx, fy), "the first start")
    for n, (left, top) in enumerate(POSITIONS):
        fx, fy = move_window(desk, left, top, (fx, fy))
        desk.close_program()
        desk.start_program()
        wait_standing(desk, (fx, fy), f"start {n + 2}")


def test_about(desk, args):
    """During a count-down the about box opens centred above the timer window, which goes on
    counting behind it; Enter closes it."""
    x = desk.x
    # Out of the middle, where the box opens, so that the screenshots show both.
    x.run("xdotool", "windowmove", "--sync", str(desk.window), "40", "60")
    view = desk.wait_stage("Idle")
    desk.click_control("reset", view)
    desk.wait_stage("AwaitingReload")
    desk.to_browser()
    desk.to_program()
    back = desk.wait_stage("AwaitingTime")
    desk.click_control("sec", back)
    desk.x.key("ctrl+a")
    desk.x.type("59")
    desk.x.key("Return", "Return")
    desk.wait_view("Counting", dict(STAGES["Counting"], status=RUNNING))

    desk.click_control("about", desk.view())

    box = wait_for("the about box", desk.about_window)
    check(x.text("_NET_WM_NAME", box) == "About", "the box is not titled About")
    bx, by, bw, bh = wait_for("the box to be placed", lambda: (lambda f: f if f[2] > 298 else None)(
        x.frame(box)))
    check((bx, by) == centred_place(bw, bh),
          f"the about box's frame is at {bx},{by}, not centred for its {bw}x{bh}")
    stacking = x.stacking()
    check(stacking.index(box) > stacking.index(desk.window), "the about box is below the window")
    check("_NET_WM_STATE_ABOVE" in x.atoms("_NET_WM_STATE", box), "the about box is not above")
    check("_NET_WM_STATE_ABOVE" not in x.atoms("_NET_WM_STATE", desk.window),
          "the timer window stays top-most while the about box is open")

    # The count goes on behind the box.
    first = desk.view()
    desk.save_screen("about-open")
    wait_for("the clock to move behind the about box",
             lambda: desk.view()["clock"]["name"] != first["clock"]["name"], timeout=5)
    desk.save_screen("about-open-a-second-later")

    x.key("Return")
    wait_for("the about box to close", lambda: desk.about_window() is None, timeout=10)
    wait_for("the timer window to be top-most again",
             lambda: "_NET_WM_STATE_ABOVE" in x.atoms("_NET_WM_STATE", desk.window))
    after = desk.view()
    wait_for("the count to go on", lambda: desk.view()["clock"]["name"] != after["clock"]["name"],
             timeout=5)
    check(desk.view()["status"]["name"] == RUNNING["name"], "the count-down stopped")


def prompt(desk):
    found = [c["name"] for c in desk.controls.read() if c["description"] == "Prompt and cue"]
    check(len(found) == 1, f"{len(found)} prompts in the window")
    return found[0]


def activate_program(desk):
    """The way back to the timer window that every desktop takes: the window manager is asked to
    activate it, as a taskbar does."""
    desk.session.desktop.activate(desk.x, desk.window)
    wait_for("the timer window to become active", lambda: desk.x.active_window() == desk.window)


def unsupported(desk, what):
    """A check that this desktop cannot pass whatever the program does: said, not failed."""
    print(f"UNSUPPORTED on {desk.session.desktop.name}: {what}")


RELOAD_SWITCHES = 8


def hand(*ways):
    """The probe's hand (reload_probe's AWAY): ways away from the timer window, taken in turn, each
    of steps done with XTest as the user's hand would."""
    return "hand:" + "|".join(";".join(steps) for steps in ways)


# Into the page, clear of the centred window, as in desk.to_browser.
PAGE = "move 60 100"
# The user comes from the timer window, the pointer over it, and clicks the page's reload button
# at once, or rests on it first: where the focus follows the pointer, it leaves long before the
# click.
CLICKS = (("home", "rest 300", PAGE, "click"), ("home", "rest 300", PAGE, "rest 1500", "click"))
# Where the focus follows the pointer, the reload from the keyboard too: F5 in the page.
F5 = ("home", "rest 300", PAGE, "rest 1500", "key ffc2")
# The window manager's key to the browser (openbox's Alt+Tab, on its release), then F5 there: the
# F5 is the reload, not the switch.
ALT_TAB_F5 = ("home", "rest 300", "key ffe9+ff09", "rest 1000", "key ffc2")
# A window that takes the focus by itself (a second browser window, a dialog) while the user
# reaches for the reload button; and the user then clicking the timer window's own title bar
# first, which takes nothing, before the reload.
INTRUDER = "run xlogo -geometry 200x150+800+600"
INTRUDED = (("home", INTRUDER, "rest 1000", PAGE, "rest 300", "click"),
            ("home", INTRUDER, "rest 1000", "title", "rest 800", PAGE, "rest 300", "click"))
# A shown second may come this much before its crossing: StartTime counts whole milliseconds, and
# the X server stamps a press with its own, which may be the kernel's coarse clock. A
# FocusOut is read on a thread of the probe's own, which a loaded machine may wake tens of
# milliseconds after the program; a loss taken too early (the pointer's arrival, a stale press)
# comes seconds before it.
EARLY_MS = {"press": 2.5, "FocusOut": 250.0}
# A reload taken later than this after the press, besides the time the X server took to have the
# press and the machine kept the program from a CPU, was not taken at it: the press is held for
# 60 ms, so even its release would be caught. What the display adds on a quiet machine (1-3 ms)
# is a figure of make bench, which a loaded machine cannot be held to here.
LATE_MS = 30.0


def count_downs(lines):
    """The probe's switches: for each, the press's round trip (0 without the hand), StartTime less
    the reference and the CPU's wait till then, and the shown seconds (k, lag, CPU's wait)."""
    switches, round_trip = [], 0.0
    for line in lines:
        kind, *values = line.split()
        if kind == "press":
            round_trip = float(values[0])
        elif kind == "reload":
            switches.append({"round trip": round_trip, "reload": float(values[0]),
                             "wait": float(values[1]), "seconds": []})
            round_trip = 0.0
        elif kind == "second":
            switches[-1]["seconds"].append(tuple(float(v) for v in values))
    return switches


def check_count_downs(name, lines, reference):
    """Every count-down the reloads started, each shown second against its crossing counted from
    the reference instant (the press, or the FocusOut where no press can be seen): none early,
    none later than the press could explain."""
    switches, early = count_downs(lines), EARLY_MS[reference]
    lags = sorted(lag for s in switches for _, lag, _ in s["seconds"])
    check(lags, f"{name}: no shown second was timed")
    reloads = " ".join(f"{s['reload']:+.1f}" for s in switches)
    print(f"reload instant on {name}, against the {reference}: StartTime {reloads} ms; shown "
          f"seconds against their crossing: median {lags[len(lags) // 2]:+.2f} ms, from "
          f"{lags[0]:+.2f} to {lags[-1]:+.2f} ms ({len(lags)} seconds)")
    for n, switch in enumerate(switches):
        allowed = LATE_MS + switch["round trip"] + switch["wait"]
        check(switch["reload"] >= -early,
              f"{name}, switch {n + 1}: StartTime is {-switch['reload']:.1f} ms before the "
              f"{reference}: the reload was taken before it")
        check(switch["reload"] <= allowed,
              f"{name}, switch {n + 1}: StartTime is {switch['reload']:.1f} ms after the "
              f"{reference}: the reload was not taken at it")
        check(len(switch["seconds"]) >= 2, f"{name}, switch {n + 1}: the count-down showed "
              f"{len(switch['seconds'])} of its seconds")
        for k, lag, wait in switch["seconds"]:
            check(lag >= -early, f"{name}, switch {n + 1}: {k:.0f} s left showed "
                  f"{-lag:.1f} ms before its crossing counted from the {reference}")
            check(lag <= allowed + wait, f"{name}, switch {n + 1}: {k:.0f} s left showed "
                  f"{lag:.1f} ms after its crossing counted from the {reference}")


def reload_ways(desk, ways=CLICKS):
    """The probe's ways away on this desk: the hand where it can reach the page (an X window),
    else the desk's own way into the native Wayland page, measured against the FocusOut."""
    if desk.browser_window:
        return hand(*ways), len(ways), "press"
    return None, len(ways), "FocusOut"


def test_desktop(desk, args):
    """What must hold on every desktop: the window maps centred, stays above the browser, opens
    again where it was closed, takes the reload at the FocusOut, and takes no reload from its own
    about box."""
    x, name = desk.x, desk.session.desktop.name

    def centred():
        frame = x.frame(desk.window)
        fx, fy, fw, fh = frame
        cx, cy = centred_place(fw, fh)
        return frame if abs(fx - cx) <= 1 and abs(fy - cy) <= 1 else None

    # A window manager that misplaces the window has it put right once it has framed it.
    try:
        fx, fy, fw, fh = wait_for("the window to stand centred", centred, timeout=5)
    except TimeoutError:
        fx, fy, fw, fh = x.frame(desk.window)
        raise Failure(f"the first start put the frame at {fx},{fy}, not centred for its "
                      f"{fw}x{fh}") from None

    check_fixed_frame(desk)

    # Above the browser, which covers the screen.
    desk.to_browser()
    if name in desktops.NO_ABOVE:
        unsupported(desk, desktops.NO_ABOVE[name])
    else:
        wait_for("the window to be kept above",
                 lambda: "_NET_WM_STATE_ABOVE" in x.atoms("_NET_WM_STATE", desk.window))
        if desk.browser_window:
            stacking = x.stacking()
            check(stacking.index(desk.window) > stacking.index(desk.browser_window),
                  "the browser came in front of the timer window")

    # The about box, opened and closed while the program waits for the reload, is no reload;
    # the switch to the browser after it is.
    activate_program(desk)
    x.key("space")  # Reset has the focus in a window just activated
    wait_for("Reset to be ticked", lambda: prompt(desk) == "Click Lotmora Reload")
    # Where the layout puts the label, in the screen's pixels at any scale.
    cx, cy, _, _ = x.geometry(desk.window)
    scale = float(desk.scale or 1)
    x.click(cx + int((223 + 10) * scale), cy + int((3 + 6) * scale))

    box = wait_for("the about box", desk.about_window)
    desk.session.desktop.close(x, box)
    wait_for("the about box to close", lambda: desk.about_window() is None, timeout=10)
    # Longer than the focus watch waits to tell a passing moment from a loss.
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        check(prompt(desk) == "Click Lotmora Reload",
              f"the about box's closing was taken for the reload: the prompt reads "
              f"{prompt(desk)!r}")
        time.sleep(0.1)
    desk.to_browser()
    wait_for("the reload to be taken", lambda: prompt(desk) == "Set Time, Click Start")

    # Five closes and starts, each opening where the last one closed.
    if name in desktops.NO_PLACEMENT:
        unsupported(desk, desktops.NO_PLACEMENT[name])
    else:
        for n, (left, top) in enumerate(POSITIONS):
            fx, fy = move_window(desk, left, top, (fx, fy))
            desk.close_program()
            desk.start_program()
            wait_standing(desk, (fx, fy), f"start {n + 2}")
    desk.close_program()

    # The reload instant, on the count-downs it starts, in a program of its own.
    away, switches, reference = reload_ways(desk)
    lines = run_reload_probe(desk, args.probe, switches, away)
    check_count_downs(name, lines, reference)


def test_reload(desk, args):
    """The reload instant where the user's hand takes the focus away: clicks at once and after a
    rest on the page, F5 where the focus follows the pointer, a window that takes the focus by
    itself before the click, a click on the timer window's title bar before it, which is no
    reload, and on openbox its Alt+Tab to the browser, then F5. Each measured on the count-down it
    starts."""
    desk.close_program()
    ways = CLICKS + INTRUDED + ((F5,) if desk.session.desktop.follows_mouse else ())
    if desk.session.desktop.name.startswith("openbox"):
        ways += (ALT_TAB_F5,)
    away, switches, reference = reload_ways(desk, ways)
    check_count_downs(desk.session.desktop.name,
                      run_reload_probe(desk, args.probe, switches, away), reference)


def check_fixed_frame(desk):
    """Nothing offers to resize or maximise the window: the window manager lists neither action,
    and a request to maximise it (a taskbar's, wmctrl's) leaves it at its size where the window
    manager honours the window's hints."""
    x, name = desk.x, desk.session.desktop.name
    w = desk.window
    actions = x.atoms("_NET_WM_ALLOWED_ACTIONS", w)
    offered = sorted(actions & {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                "_NET_WM_ACTION_MAXIMIZE_VERT"})
    print(f"allowed actions on {name}: {' '.join(sorted(a[15:] for a in actions)) or 'none listed'}")
    check(not offered, f"{name} offers {offered} for the fixed-size window")
    frame = x.frame(w)
    x.run("wmctrl", "-i", "-r", str(w), "-b", "add,maximized_vert,maximized_horz")
    # Nothing is to happen where the hints are honoured: watch for a while.
    deadline, grown = time.monotonic() + 1, None
    while time.monotonic() < deadline and not grown:
        size = x.geometry(w)[2:]
        grown = size if size != desk_client_size(desk) else None
        time.sleep(0.1)
    state = x.atoms("_NET_WM_STATE", w) & {"_NET_WM_STATE_MAXIMIZED_HORZ",
                                             "_NET_WM_STATE_MAXIMIZED_VERT"}
    if name in desktops.MAXIMIZES_ANYWAY:
        unsupported(desk, desktops.MAXIMIZES_ANYWAY[name] +
                    f" (here: {grown or 'not grown'}, {sorted(state) or 'not maximised'})")
        x.run("wmctrl", "-i", "-r", str(w), "-b", "remove,maximized_vert,maximized_horz")
        wait_for("the window back at its size", lambda: x.geometry(w)[2:] == desk_client_size(desk))
        desk.x.run("xdotool", "windowmove", "--sync", str(w), str(frame[0]), str(frame[1]))
        return
    # Some (sway's XWayland) mark the state and leave the window as it is.
    x.run("wmctrl", "-i", "-r", str(w), "-b", "remove,maximized_vert,maximized_horz")
    check(not grown, f"{name} maximised the fixed-size window to {grown} on request "
          f"({sorted(state)})")


def desk_client_size(desk):
    scale = float(desk.scale or 1)
    return tuple(round(v * scale) for v in CLIENT_SIZE)


def test_reload_figures(desk, args):
    """Only the reload instant, for the benchmarks: one line a sample."""
    desk.close_program()
    away = reload_ways(desk)[0]
    lines = run_reload_probe(desk, args.probe, args.switches, away)
    for line in lines:
        if line.startswith(("reload", "qt")):
            print(line)


def run_reload_probe(desk, probe, switches, away=None):
    """reload_probe's lines: away is the hand's ways, or None for the desk's own way to the
    browser (a native Wayland page)."""
    env = dict(desk.session.env, QT_QPA_PLATFORM="xcb", CANBERRA_DRIVER="none")
    if away is None:
        fifo = os.path.join(desk.session.root, "browser-commands")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
            threading.Thread(target=forward_commands, args=(fifo, desk), daemon=True).start()
        away = f"echo focus > {fifo}"
    back = desk.session.desktop.activate_command()
    log = os.path.join(desk.session.logs, "reload_probe.log")
    try:
        out = subprocess.run([probe, str(switches), away, back], env=env,
                             capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired as stopped:
        with open(log, "wb") as f:
            f.write((stopped.stdout or b"") + (stopped.stderr or b""))
        raise Failure(f"reload_probe did not finish in 120 s; see {log}") from None
    with open(log, "w") as f:
        f.write(out.stdout + out.stderr)
    check(out.returncode == 0, f"reload_probe failed ({out.returncode}): {out.stderr.strip()}")
    lines = out.stdout.splitlines()
    seen = sum(line.startswith("reload") for line in lines)
    check(seen == switches, f"{seen} reloads seen of {switches}")
    return lines


def forward_commands(fifo, desk):
    """The reload probe's clicks into the Wayland page, made by the test, which has the means."""
    while True:
        with open(fifo, "rb") as f:
            if f.read():
                desk.session.desktop.focus_browser(desk.browser)


def start_counting(desk, seconds):
    """Reset, the reload, and the seconds typed and Start pressed from the keyboard: the first view
    of the count-down."""
    desk.click_control("reset", desk.wait_stage("Idle"))
    desk.wait_stage("AwaitingReload")
    desk.to_browser()
    desk.to_program()
    desk.click_control("sec", desk.wait_stage("AwaitingTime"))
    desk.x.key("ctrl+a")
    desk.x.type(seconds)
    desk.x.key("Return")
    desk.wait("Start to take the focus", lambda: desk.view()["start"]["focused"])
    desk.x.key("Return")
    return desk.wait_view("Counting", dict(STAGES["Counting"], status=RUNNING))


def test_focus(desk, args):
    """Start, disabled while it has the focus, leaves the window without a focused control: a
    Space or an Enter typed then reaches no control and the count goes on. Coming back to the
    window after a switch gives the focus to Reset, the first enabled control."""
    x = desk.x
    counting = start_counting(desk, "59")
    check(x.active_window() == desk.window, "the timer window is no longer active after Start")
    focused = [key for key, control in counting.controls.items() if control["focused"]]
    check(not focused, f"after Start the focus is on {focused}")

    x.key("space", "Return", "KP_Enter", "space")
    # Nothing is to happen: watch over more than a second of ticks.
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        view = desk.view()
        check(not view["reset"]["checked"] and view["status"]["name"] == RUNNING["name"],
              f"a key typed after Start stopped the count: Reset ticked {view['reset']['checked']},"
              f" the status reads {view['status']['name']!r}")
        time.sleep(0.1)

    desk.to_browser()
    desk.to_program()
    back = desk.wait_view("Counting", dict(STAGES["Counting"], status=RUNNING))
    focused = [key for key, control in back.controls.items() if control["focused"]]
    check(focused == ["reset"], f"coming back, the focus is on {focused}, not on Reset")


class Pasted(str):
    """A text that the user pastes (Ctrl+V) instead of typing it."""


# 5,000 words, more than the screen has lines for.
PASTE = Pasted(" ".join(f"bid{i % 10}" for i in range(5000)))

# Error boxes: what was typed, and what the box says, as typed. The first two are narrower than
# the window.
ERROR_BOXES = [
    ("1e400", "0", "Floating point overflow."),
    ("0", "", "'' is not a valid integer value."),
    ("abc", "0", "'abc' is not a valid floating point value."),
    ("<b>5", "0", "'<b>5' is not a valid floating point value."),
    # Hebrew, pasted: xdotool types no letter that the keyboard's layout lacks.
    (Pasted("\u05e9\u05dc\u05d5\u05dd"), "0", "'\u05e9\u05dc\u05d5\u05dd' is not a valid floating point value."),
    (PASTE, "0", f"'{PASTE}' is not a valid floating point value."),
]


def paste(desk, text):
    """Puts the text on the clipboard and pastes it with Ctrl+V."""
    clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], env=desk.session.env,
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        clip.stdin.write(text.encode())
        clip.stdin.close()
        desk.wait("the clipboard to hold the text", lambda: desk.x.run(
            "xclip", "-selection", "clipboard", "-o") == text, timeout=10)
        desk.x.key("ctrl+v")
        desk.wait("the pasted text in the box", lambda: desk.view()["min"]["text"] == text)
    finally:
        clip.kill()
        clip.wait()


def check_on_the_screen(desk, box, text):
    """The box's frame, title bar included, and its OK button are wholly on the screen."""
    fx, fy, fw, fh = desk.x.frame(box)
    width, height = SCREEN_SIZE
    check(fx >= 0 and fy >= 0 and fx + fw <= width and fy + fh <= height,
          f"the box of {text[:40]!r}... is {fw} x {fh} at {fx}, {fy}: not wholly on the "
          f"{width} x {height} screen")
    controls = observe.Controls(desk.program.pid, "Tessiro").read(nested=True)
    ok = [c for c in controls if c["role"] == "push button" and c["name"] == "OK"]
    check(len(ok) == 1, f"{len(ok)} OK buttons in the box")
    x, y, w, h = ok[0]["extents"]
    check(w and h and x >= 0 and y >= 0 and x + w <= width and y + h <= height,
          f"the box's OK button is at {ok[0]['extents']}, not on the {width} x {height} screen")


def read_box(desk, box, title, text, stop_icon=False):
    """The box's title and text as the accessibility tree has them, and the box drawn as the
    screen shows it (the X server's pixels, not xwd's): the label's place holds ink of the text's
    colour, the OK button's its caption, and an error box's the stop icon left of the text. A box
    left black, or drawn only in part, has none of them."""
    x = desk.x
    check(x.text("_NET_WM_NAME", box) == title,
          f"the box is titled {x.text('_NET_WM_NAME', box)!r}, not {title!r}")
    controls = observe.Controls(desk.program.pid, title)

    def find(role, name):
        return next((c for c in controls.read(nested=True)
                     if c["role"] == role and c["name"] == name), None)

    label = desk.wait(f"the box to read {text!r}", lambda: find("label", text))
    ok = desk.wait("the box's OK button", lambda: find("push button", "OK"))
    lx, ly, lw, lh = label["extents"]
    bx, by, _, _ = x.geometry(box)

    def missing(screen):
        found = []
        if observe.ink(screen.crop(lx, ly, lw, lh)) != "black":
            found.append(f"the text at {label['extents']}")
        if observe.ink(screen.crop(*ok["extents"])) != "black":
            found.append(f"OK at {ok['extents']}")
        # Left of the text, above the buttons.
        if stop_icon and not observe.stop_icon(screen.crop(bx, by, lx - bx, ok["extents"][1] - by)):
            found.append("the stop icon")
        return found

    try:
        desk.wait(f"the box {text!r} to show on the screen",
                  lambda: not missing(observe.Picture.of_screen(x)), timeout=5)
    except TimeoutError:
        screen = observe.Picture.of_screen(x)
        screen.save_png(os.path.join(desk.artifacts, "FAILED-box.png"))
        raise Failure(f"the box {text!r} does not show on the screen; missing: "
                      f"{', '.join(missing(screen))} (FAILED-box.png)") from None


def wm_state(x, window):
    """Normal or Iconic, as the window manager has the window (ICCCM WM_STATE)."""
    m = re.search(r"window state: (\w+)", x.prop("WM_STATE", window))
    return m.group(1) if m else None


def check_owned_and_in_sight(desk, box, what):
    """The box is the timer window's dialog, and the program never waits on it out of sight: asked
    to minimise it, the window manager leaves it on the screen, or takes the timer window with it;
    then bringing the timer window back, as a taskbar does, brings the box back too."""
    x = desk.x
    owners = x.window_list("WM_TRANSIENT_FOR", box)
    check(owners == [desk.window],
          f"the {what} is a dialog of {[hex(w) for w in owners]}, not of the timer window "
          f"{desk.window:#x} (WM_TRANSIENT_FOR)")

    x.run("xdotool", "windowminimize", str(box))

    def settled():
        states = wm_state(x, box), wm_state(x, desk.window)
        return states if states in (("Normal", "Normal"), ("Iconic", "Iconic")) else None

    try:
        states = desk.wait(f"the {what} to stay or go with the timer window", settled, timeout=5)
    except TimeoutError:
        raise Failure(f"minimised, the {what} is {wm_state(x, box)} while the timer window is "
                      f"{wm_state(x, desk.window)}: the program waits on a box out of sight"
                      ) from None
    if states == ("Iconic", "Iconic"):
        desk.session.desktop.activate(x, desk.window)
        desk.wait(f"the {what} to come back with the timer window", lambda: (
            wm_state(x, box), wm_state(x, desk.window)) == ("Normal", "Normal"), timeout=10)
    # It is in front and takes the keys.
    desk.wait(f"the {what} to become active", lambda: x.active_window() == box, timeout=10)


def test_boxes(desk, args):
    """The error box and the about box: each the timer window's dialog, its text on the screen,
    and never waiting out of sight when a window manager minimises it."""
    x = desk.x
    desk.click_control("reset", desk.wait_stage("Idle"))
    desk.wait_stage("AwaitingReload")
    desk.to_browser()
    desk.to_program()
    back = desk.wait_stage("AwaitingTime")
    for number, (minutes, seconds, text) in enumerate(ERROR_BOXES, 1):
        for key, typed in (("min", minutes), ("sec", seconds)):
            desk.click_control(key, back)
            x.key("ctrl+a", "BackSpace")
            if isinstance(typed, Pasted):
                paste(desk, typed)
            elif typed:
                x.type(typed)
        desk.click_control("start", back)
        box = desk.wait("the error box", desk.about_window)
        read_box(desk, box, "Tessiro", text, stop_icon=True)
        desk.save_screen(f"error-box-{number}")
        check_on_the_screen(desk, box, text)
        check_owned_and_in_sight(desk, box, f"error box {text!r}")
        x.key("Return")
        desk.wait("the error box to close", lambda: desk.about_window() is None, timeout=10)
        back = desk.wait_stage("AwaitingTime")

    desk.click_control("about", back)
    box = desk.wait("the about box", desk.about_window)
    read_box(desk, box, "About", "Use Tessiro to win that auction.")
    check_owned_and_in_sight(desk, box, "about box")
    x.key("Return")
    desk.wait("the about box to close", lambda: desk.about_window() is None, timeout=10)
    desk.wait_stage("AwaitingTime")


# The action that a screen reader performs on a control: Qt's name of a press or a click.
PRESS = "Press"
# What the timer window's About sets on its box, and what the desktop's open action is then handed.
WEB, MAIL = "www.tessiro.example/bidding-timer", "author@tessiro.example"
OPENED = ["http://www.tessiro.example/bidding-timer", "mailto:author@tessiro.example"]


def fake_opener(desk):
    """An xdg-open first on the program's PATH, which Qt's open action starts, that writes down
    each address it is handed; returns the file it writes to."""
    folder = os.path.join(desk.session.root, "opener")
    os.makedirs(folder)
    log = os.path.join(folder, "opened.txt")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> {shlex.quote(log)}\n')
    os.chmod(script, 0o755)
    desk.program_env["PATH"] = folder + os.pathsep + desk.session.env["PATH"]
    return log


def opened(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return f.read().splitlines()


def accessible_window(desk, title):
    """A window of the program as the accessibility tree has it: its object and its controls."""
    controls = observe.Controls(desk.program.pid, title)
    window = desk.wait(f"the accessible window {title!r}", controls.window, timeout=10)
    return window, controls


def check_window(window, role, title):
    check((window.getRoleName(), window.name) == (role, title),
          f"a screen reader sees the window {title!r} as a {window.getRoleName()!r} named "
          f"{window.name!r}, not as a {role!r} named {title!r}")


def focused_keys(desk):
    return [key for key, control in desk.view().controls.items() if control["focused"]]


def test_accessibility(desk, args):
    """What a screen reader sees and does: each window a frame or an alert named by its caption,
    the About label and the box's links pressed through their action as a click would, no label
    in the keyboard's way, and the clock saying what it counts, before and after the end."""
    x = desk.x
    log = fake_opener(desk)
    desk.close_program()
    desk.start_program()
    view = desk.wait_stage("Idle")
    window, controls = accessible_window(desk, TITLE)
    check_window(window, "frame", TITLE)

    # Of the labels, only About offers a press; none takes the focus.
    by_key = {}
    for acc in controls.accessibles():
        described = controls.describe(acc)
        for key in CONTROLS:
            if timer.is_control(key, described):
                by_key[key] = acc
                if described["role"] == "label":
                    check(not described["focusable"], f"the {key} label can take the focus")
    check(set(by_key) == set(CONTROLS), f"not in the tree: {set(CONTROLS) - set(by_key)}")
    for key, acc in by_key.items():
        if CONTROLS[key][0] == "label":
            want = [PRESS] if key == "about" else []
            got = observe.Controls.actions(acc)
            check(got == want, f"the {key} label offers {got}, not {want}")
    # In Idle, Reset is the only control that takes the focus: Tab leaves it there.
    check(view["reset"]["focused"], "Reset does not have the focus in the new window")
    for _ in range(3):
        x.key("Tab")
        time.sleep(0.1)
        check(focused_keys(desk) == ["reset"], f"Tab moved the focus to {focused_keys(desk)}")

    # The About label's press opens the box, as its click does.
    check(observe.Controls.do_action(by_key["about"], PRESS), "the About label refused its press")
    box = desk.wait("the about box", desk.about_window)
    box_window, box_controls = accessible_window(desk, "About")
    # A box that only tells is an alert: a screen reader reads all of its texts when it opens.
    check_window(box_window, "alert", "About")
    links = {}

    def read_links():
        for acc in box_controls.accessibles(nested=True):
            if acc.getRoleName() == "label" and acc.name in (WEB, MAIL):
                links[acc.name] = acc
        return len(links) == 2

    desk.wait("the box's web and mail labels", read_links, timeout=10)
    for acc in box_controls.accessibles(nested=True):
        if acc.getRoleName() == "label":
            want = [PRESS] if acc.name in (WEB, MAIL) else []
            got = observe.Controls.actions(acc)
            check(got == want, f"the box's label {acc.name!r} offers {got}, not {want}")
    # The box takes the clicks meant for the window behind it, and so the presses.
    by_key["about"].clearCache()
    check(observe.Controls.actions(by_key["about"]) == [],
          "the timer window's About label offers a press while the about box is open")
    ok = next(acc for acc in box_controls.accessibles(nested=True)
              if acc.getRoleName() == "push button" and acc.name == "OK")
    desk.wait("OK to have the focus", lambda: box_controls.describe(ok)["focused"], timeout=10)
    for n, name in enumerate((WEB, MAIL)):
        check(observe.Controls.do_action(links[name], PRESS), f"the label {name!r} refused")
        desk.wait(f"the open action to be handed {OPENED[n]!r}",
                  lambda: len(opened(log)) > n, timeout=10)
        check(opened(log) == OPENED[:n + 1],
              f"the open action was handed {opened(log)}, expected {OPENED[:n + 1]}")
        check(box_controls.describe(ok)["focused"],
              f"after the press of {name!r}, OK no longer has the focus")
    desk.save_screen("accessibility-about-pressed")
    x.key("Return")
    desk.wait("the about box to close", lambda: desk.about_window() is None, timeout=10)
    check(box not in x.window_list("_NET_CLIENT_LIST"), "the about box is still managed")

    # A short count-down: the clock says it shows the time left, and from the end the time since.
    # Long enough for a loaded machine to read the window once before it ends.
    described = observe.AccessibleEvents("object:property-change:accessible-description")
    counting = start_counting(desk, "8")
    check(counting["clock"]["description"] == CLOCK_LEFT,
          f"counting down, the clock is described as {counting['clock']['description']!r}")
    deadline = time.monotonic() + 30
    while True:
        check(time.monotonic() < deadline, "the count-down of 8 s did not end in 30 s")
        described.pump()
        view = desk.view()
        ended = view["status"]["name"] == ENDED["name"]
        want = CLOCK_SINCE if ended else CLOCK_LEFT
        check(view["clock"]["description"] == want,
              f"under {view['status']['name']!r} the clock showing {view['clock']['name']} is "
              f"described as {view['clock']['description']!r}, not {want!r}")
        if ended and view.seconds_left() < 0:
            break
        time.sleep(0.05)
    desk.save(view, "accessibility-after-the-end")
    # Told once, at the end, not at every tick that sets it again.
    heard = described.pump()
    described.close()
    check(heard == [("label", CLOCK_SINCE)],
          f"over the count-down a screen reader heard of these descriptions: {heard}")

    # Tab goes through the controls in their order and passes every label by.
    desk.click_control("reset", view)
    desk.wait_stage("AwaitingReload", clock={"description": CLOCK_SINCE})
    desk.to_browser()
    desk.to_program()
    back = desk.wait_stage("AwaitingTime", clock={"description": CLOCK_SINCE})
    check(back["reset"]["focused"], "coming back, the focus is not on Reset")
    for key in ("min", "sec", "start", "reset"):
        x.key("Tab")
        desk.wait(f"Tab to move the focus to {key}", lambda: focused_keys(desk) == [key],
                  timeout=5)

    # The error box, as a screen reader sees it.
    desk.click_control("min", back)
    x.key("ctrl+a")
    x.type("abc")
    desk.click_control("start", back)
    error = desk.wait("the error box", desk.about_window)
    error_window, _ = accessible_window(desk, "Tessiro")
    print(f"the error box is a {error_window.getRoleName()!r} named {error_window.name!r}")
    check_window(error_window, "alert", "Tessiro")
    x.key("Return")
    desk.wait("the error box to close", lambda: error not in x.window_list("_NET_CLIENT_LIST"),
              timeout=10)
    desk.wait_stage("AwaitingTime")


def registry_file(desk):
    return os.path.join(desk.session.env["XDG_CONFIG_HOME"], "Tessiro", "registry.reg")


def test_dword_top(desk, args):
    """A Top stored as REG_DWORD: the error box says so, the window stands at its layout's
    position, and the close stores the place as text again."""
    x = desk.x
    desk.close_program()
    with open(registry_file(desk), "w", encoding="utf-8") as f:
        f.write('REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro]\n\n'
                '[HKEY_CURRENT_USER\\Tessiro\\Config]\n"Top"=dword:00000064\n"Left"="50"\n')
    desk.spawn_program()
    # The box comes while the window is being shown, before it is on the screen.
    box = desk.wait("the error box", lambda: x.client_of_pid(desk.program.pid))
    read_box(desk, box, "Tessiro", "Invalid data type for 'Top'", stop_icon=True)
    x.key("Return")
    desk.wait("the error box to close", lambda: box not in x.window_list("_NET_CLIENT_LIST"))
    desk.find_window()
    # Where the layout puts it, and there it stays.
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        frame = x.frame(desk.window)
        check(frame[:2] == (740, 546),
              f"the window's frame is at {frame[0]},{frame[1]}, not at the layout's 740,546")
        time.sleep(0.1)
    desk.close_program()
    text = registry_text(desk)
    check('"Top"="546"' in text and '"Left"="740"' in text,
          f"the close did not store the place as text values:\n{text}")


def test_unsaved_close(desk, args):
    """A close whose position cannot be saved shows why in the error box, and the program ends
    all the same; the position stored before stays."""
    x = desk.x
    desk.close_program()
    stored = registry_text(desk)
    # A folder where the store's lock goes: no change can be made, for root too.
    os.mkdir(registry_file(desk) + ".lock")
    desk.start_program()
    before = x.frame(desk.window)
    x.run("xdotool", "windowmove", "--sync", str(desk.window), "100", "200")
    desk.wait("the move", lambda: x.frame(desk.window) != before)
    desk.session.desktop.close(x, desk.window)
    # The store tries its lock for a few seconds before it gives up.
    box = desk.wait("the error box", desk.about_window, timeout=30)
    read_box(desk, box, "Tessiro", "Failed to set data for 'Top'", stop_icon=True)
    x.key("Return")
    wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=10)
    check(desk.program.returncode == 0, f"tessiro ended with status {desk.program.returncode}")
    check(registry_text(desk) == stored,
          f"the stored position changed:\n{registry_text(desk)}\ninstead of\n{stored}")


def centred_on(monitor, frame):
    """How far a frame stands from the centre of a monitor, x and y, as the layout rounds it."""
    fx, fy, fw, fh = frame
    return (fx - (monitor.x + max(0, (monitor.width - fw) // 2)),
            fy - (monitor.y + max(0, (monitor.height - fh) // 2)))


RESTARTS = 5


def test_monitors(desk, args):
    """On a desk of two monitors: the first start and the about box centred on the primary one,
    whichever monitor the timer window is on; the position stored from the primary's top-left
    corner; and five restarts on each monitor without a pixel of drift."""
    x, name, layout = desk.x, desk.session.desktop.name, args.layout
    layout_monitors = monitors.LAYOUTS[layout]
    primary = monitors.primary(layout_monitors)

    def standing_centred():
        frame = x.frame(desk.window)
        dx, dy = centred_on(primary, frame)
        return frame if abs(dx) <= 1 and abs(dy) <= 1 else None

    try:
        frame = wait_for("the window to stand centred on the primary monitor", standing_centred,
                         timeout=5)
    except TimeoutError:
        frame = x.frame(desk.window)
        raise Failure(f"the first start put the frame at {frame[:2]}, "
                      f"{centred_on(primary, frame)} from the centre of the primary monitor "
                      f"{primary}") from None
    print(f"{layout} on {name}: first start {centred_on(primary, frame)} px from the primary's "
          "centre")
    desk.save_screen(f"{layout}-first-start")

    for monitor in sorted(layout_monitors, key=lambda m: m.primary):
        # Well inside the monitor, clear of its edges, where no window manager moves it on.
        fx, fy = move_window(desk, monitor.x + 300, monitor.y + 200, frame[:2])
        wait_standing(desk, (fx, fy), f"the move onto {monitor.name}")
        if not monitor.primary:
            # The about box from a window on another monitor: still centred on the primary.
            desk.click_control("about", desk.view())
            box = wait_for("the about box", desk.about_window)
            try:
                box_frame = wait_for("the box to stand centred on the primary monitor", lambda: (
                    lambda f: f if max(map(abs, centred_on(primary, f))) <= 1 else None)(
                        x.frame(box)), timeout=5)
            except TimeoutError:
                desk.save_screen(f"FAILED-{layout}-about")
                raise Failure(f"the about box opened at {x.frame(box)[:2]}, "
                              f"{centred_on(primary, x.frame(box))} from the centre of the "
                              f"primary monitor, the timer window on {monitor.name}") from None
            print(f"{layout} on {name}: about box {centred_on(primary, box_frame)} px from the "
                  f"primary's centre, the window on {monitor.name}")
            desk.save_screen(f"{layout}-about-from-{monitor.name}")
            x.key("Return")
            wait_for("the about box to close", lambda: desk.about_window() is None, timeout=10)
        for n in range(RESTARTS):
            desk.close_program()
            text = registry_text(desk)
            stored = re.search(r'"Top"="(-?\d+)"\r?\n"Left"="(-?\d+)"', text)
            check(stored is not None, f"no position stored:\n{text}")
            check((int(stored.group(2)), int(stored.group(1))) == (fx - primary.x, fy - primary.y),
                  f"closed at {fx},{fy} on {monitor.name}, stored Left {stored.group(2)} Top "
                  f"{stored.group(1)}: not counted from the primary's corner {primary.x},"
                  f"{primary.y}")
            desk.start_program()
            wait_standing(desk, (fx, fy), f"start {n + 2} on {monitor.name}")
        frame = x.frame(desk.window)
    print(f"{layout} on {name}: {RESTARTS} restarts on each monitor, each where it closed")
    desk.close_program()


class SilentServer:
    """A sound server that takes every connection and never answers on it."""

    def __init__(self, path):
        self.path = path
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            connection, _ = self.listener.accept()
            self.connections.append(connection)


def test_exit(desk, args):
    """The program ends when its window closes, whatever it waits for: here the sound server, which
    takes the connection and never answers. The close has stored the place all the same."""
    server = SilentServer(os.path.join(desk.session.root, "silent-sound-server"))
    desk.close_program()
    desk.program_env = {"PULSE_SERVER": "unix:" + server.path, "CANBERRA_DRIVER": "pulse"}
    desk.start_program()
    desk.wait("the program to call the sound server", lambda: server.connections, timeout=30)
    # A count-down whose beeps come while the server still has not answered.
    bells = desk.bells.count
    counting = start_counting(desk, "6")
    desk.wait_view("the end", {"status": ENDED}, timeout=30)
    wait_for("a beep", lambda: desk.bells.count > bells, timeout=10)
    where = move_window(desk, 300, 200, tuple(counting.frame[:2]))
    desk.session.desktop.close(desk.x, desk.window)
    # Far longer than a close takes, far shorter than the sound library waits for its server.
    try:
        wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=10)
    except TimeoutError:
        raise Failure("10 s after its window was closed the program still runs: it waits for the "
                      "sound server, which never answers") from None
    check(desk.program.returncode == 0, f"tessiro ended with status {desk.program.returncode}")
    check(stored_position(desk) == where, f"closed at {where}, stored {stored_position(desk)}")


# Locales whose decimal separator is not the C locale's, and one whose time separator is not
# either (Debian's fi_FI writes the time as 12.30.00): what the user types and what the clock shows.
LOCALES = [("de_DE.UTF-8", ",", ":"), ("fi_FI.UTF-8", ",", ".")]


def test_locale(desk, args):
    """The user's regional settings reach the program: minutes typed with the locale's decimal
    separator are taken, and the clock shows the locale's time separator."""
    for name, decimal, separator in LOCALES:
        desk.close_program()
        desk.program_env = {"LANG": name, "LC_ALL": name, "LOCPATH": args.locales}
        desk.start_program()
        desk.click_control("reset", desk.wait_stage("Idle"))
        desk.wait_stage("AwaitingReload")
        desk.to_browser()
        desk.to_program()
        back = desk.wait_stage("AwaitingTime")
        typed = f"1{decimal}5"
        for key, text in (("min", typed), ("sec", "0")):
            desk.click_control(key, back)
            desk.x.key("ctrl+a", "BackSpace")
            desk.x.type(text)
        desk.click_control("start", back)

        def counting_or_box():
            box = desk.about_window()
            check(box is None or desk.x.text("_NET_WM_NAME", box) != "Tessiro",
                  f"{name}: Start with {typed!r} minutes opened the error box")
            view = desk.view()
            return view if view["status"]["name"] == RUNNING["name"] else None

        view = desk.wait(f"{name}: the count-down from {typed} minutes", counting_or_box)
        shown = view["clock"]["name"]
        m = re.fullmatch(r"01" + re.escape(separator) + r"(\d\d)", shown)
        check(m and 20 <= int(m.group(1)) <= 30,
              f"{name}: {typed} minutes show as {shown!r}, not as 01{separator}30 or a little less")
        desk.save(view, f"locale-{name.split('.')[0]}")


# -- the list of tests -------------------------------------------------------------------------

# A test: its function, called with the desk and the command line; its time limit in seconds and
# its labels under ctest; and the options it cannot run without.
Test = collections.namedtuple("Test", "run limit labels needs", defaults=(("e2e",), ()))
DESKTOP, MONITORS = ("e2e", "desktop"), ("e2e", "desktop", "monitors")
TESTS = {
    "window": Test(test_window, 120),
    "workflow": Test(test_workflow, 300),  # it waits out a 40 s count-down
    "position": Test(test_position, 180),
    "about": Test(test_about, 120),
    "focus": Test(test_focus, 120),
    "boxes": Test(test_boxes, 180),
    "dword-top": Test(test_dword_top, 120),
    "unsaved-close": Test(test_unsaved_close, 120),
    "accessibility": Test(test_accessibility, 180),
    # What Orca says (screen_reader.py).
    # Alone: Orca held up by a loaded machine would say a step's words in the next step.
    "screen-reader": Test(screen_reader.test_screen_reader, 180, ("e2e", "serial")),
    "exit": Test(test_exit, 120),
    "locale": Test(test_locale, 180, needs=("locales",)),
    "desktop": Test(test_desktop, 300, DESKTOP, ("probe", "wayland-browser")),
    "reload": Test(test_reload, 180, DESKTOP, ("probe", "wayland-browser")),
    "late-frame": Test(test_late_frame, 180, needs=("window-manager",)),
    "monitors": Test(test_monitors, 300, MONITORS, ("layout",)),
    # The benchmarks' (bench/desktops.py): no ctest entry.
    "reload-figures": Test(test_reload_figures, None, needs=("probe", "wayland-browser")),
}
# What a desktop session does to a running window, in a module of its own.
TESTS.update(session_faults.tests(sys.modules[__name__]))
# The options whose values are files of the build, which CMake gives (tests/e2e/CMakeLists.txt).
BUILT = ("locales", "probe", "wayland-browser", "window-manager")

# Every desktop people run (desk.desktops has them): X11 window managers on Xvfb, and Wayland
# compositors with XWayland and a native Wayland window as the browser; those that also run at
# twice the scale, where a frame's place in the screen's pixels is not one of Qt's; and the X11
# desktops on two monitors in each layout of desk.monitors (sway centres every new window itself,
# and the Wayland compositors' second output is not set up here). fluxbox passes too, but once in
# some fifteen runs on an overloaded machine it framed the window too late for the correction;
# icewm likewise, on two monitors: about one start in ten under a full CI run opens 3 px above the
# centre, for a cause not yet found.
MATRIX = ("openbox", "xfwm4", "kwin_x11", "mutter", "fluxbox", "icewm", "i3", "sway",
          "mutter-wayland", "kwin_wayland")
SCALED = ("openbox", "i3")
# The reload by the user's hand in every way, where the focus follows the pointer (i3's default,
# a setting of openbox's and kwin's) and on openbox as it ships.
RELOADS = ("openbox", "openbox.follow-mouse", "kwin_x11.follow-mouse", "i3")
ON_TWO_MONITORS = ("openbox", "xfwm4", "kwin_x11", "mutter", "i3")


def ctest_entries():
    """Every ctest entry: its name, the driver's arguments (the test first), and the folder of its
    artifacts under the build's."""
    for test in ("window", "workflow", "position", "about", "focus", "boxes", "dword-top",
                 "unsaved-close", "accessibility", "screen-reader", "exit", "locale"):
        yield f"e2e.{test}", [test], ""
    for desktop in MATRIX:
        yield f"e2e.desktop.{desktop}", ["desktop", "--desktop", desktop], desktop
    for desktop in RELOADS:
        yield f"e2e.reload.{desktop}", ["reload", "--desktop", desktop], f"reload-{desktop}"
    # A window manager of the tests' own that maps a new frame before it puts it in its place, as
    # kwin_wayland does now and then: the window must still open where it was closed.
    yield "e2e.late-frame", ["late-frame", "--desktop", "late-frame"], ""
    yield from session_faults.ctest_entries()
    for desktop in SCALED:
        yield (f"e2e.desktop.{desktop}.scale2", ["desktop", "--scale", "2", "--desktop", desktop],
               f"{desktop}-scale2")
    for desktop in ON_TWO_MONITORS:
        for layout in monitors.LAYOUTS:
            yield (f"e2e.monitors.{desktop}.{layout}",
                   ["monitors", "--desktop", desktop, "--layout", layout], desktop)


def print_list():
    """The ctest entries, one a line, in the keywords that tests/e2e/CMakeLists.txt reads:
    NAME, TIMEOUT, LABELS, NEEDS (the built files, by option), ARTIFACTS (if not the top folder),
    then ARGS, the driver's arguments."""
    for name, args, artifacts in ctest_entries():
        test = TESTS[args[0]]
        needs = [n for n in test.needs if n in BUILT]
        line = ["NAME", name, "TIMEOUT", str(test.limit), "LABELS", *test.labels]
        line += ["NEEDS", *needs] if needs else []
        line += ["ARTIFACTS", artifacts] if artifacts else []
        print(" ".join(line + ["ARGS", *args]))


def main():
    if sys.argv[1:] == ["--list"]:
        print_list()
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--desktop", default="openbox", choices=desktops.DESKTOPS)
    parser.add_argument("--probe", help="reload_probe, for the desktop test")
    parser.add_argument("--wayland-browser", help="a native Wayland window as the browser")
    parser.add_argument("--scale", help="QT_SCALE_FACTOR for the program")
    parser.add_argument("--window-manager", help="late_frame_wm, for --desktop late-frame")
    parser.add_argument("--layout", choices=monitors.LAYOUTS,
                        help="two monitors, for the monitors test (desk.monitors)")
    parser.add_argument("--locales", help="the test locales' folder (LOCPATH), for locale")
    parser.add_argument("--case", help="which of a test's cases, for display-lost")
    parser.add_argument("--switches", type=int, default=RELOAD_SWITCHES,
                        help="switches to the browser, for reload-figures")
    args = parser.parse_args()
    for need in TESTS[args.test].needs:
        if getattr(args, need.replace("-", "_")) is None:
            parser.error(f"{args.test} needs --{need}")

    # A test told to stop still ends what it started (a killed one: see desk.session).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(f"{args.test}: terminated"))
    if args.window_manager:
        desktops.LateFrame.program = args.window_manager
    artifacts = os.path.join(args.artifacts, args.test, args.layout or "")
    logs = os.path.join(artifacts, "logs")
    os.makedirs(logs, exist_ok=True)
    for folder in (artifacts, logs):
        for old in os.listdir(folder):
            if old.endswith((".png", ".log", ".txt")):
                os.remove(os.path.join(folder, old))

    try:
        tools = dict(timer.TOOLS, **(screen_reader.TOOLS if args.test == "screen-reader" else {}))
        with Session(logs, args.desktop, tools=tools, accessibility=True,
                     monitors=monitors.LAYOUTS.get(args.layout)) as session:
            # The accessibility client finds the session's buses, and only them, here.
            os.environ.clear()
            os.environ.update(session.env)
            try:
                desk = Desk(session, args.program, artifacts,
                            args.wayland_browser if session.desktop.wayland else None, args.scale)
                TESTS[args.test].run(desk, args)
            except Exception:
                # What the screen showed when the test gave up; a rootless XWayland has no
                # screen of its own to show.
                try:
                    observe.Picture.of_window(observe.X(session.env)).save_png(
                        os.path.join(artifacts, "FAILED-screen.png"))
                except subprocess.CalledProcessError:
                    pass
                raise
    except Exception as error:
        expected = isinstance(error, (Failure, TimeoutError))
        report = str(error) if expected else traceback.format_exc()
        with open(os.path.join(artifacts, "FAILED.txt"), "w") as f:
            f.write(report)
        print(f"FAIL {args.test}: {report}\n(screenshots and logs: {artifacts})", file=sys.stderr)
        return 1
    print(f"PASS {args.test} (screenshots: {artifacts})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
