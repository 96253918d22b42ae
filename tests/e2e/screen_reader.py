# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of what a screen reader sees, does and says.

test_accessibility reads the accessibility tree as a screen reader does: each window's role and
name, the actions the labels offer and their effect, the focus order, and the clock's
description before and after the end.

test_screen_reader is what a blind bidder hears: Orca, Debian's screen reader, on the private
desktop, and the program driven from the keyboard as the README says. What Orca says is read from
its debug file (its "SPEECH OUTPUT:" lines, with the instant of each), and so are the instants at
which the clock showed each second (the name changes it received). Each cue's utterance is also
spoken by espeak-ng into a file, to know how long it lasts.

Run by driver.py, which lists them and gives them the desk.
"""

import os
import re
import shlex
import subprocess
import time
import wave

from desk import observe, timer
from desk.session import Failure, wait_for
from desk.timer import CLOCK_LEFT, CLOCK_SINCE, CONTROLS, ENDED, TITLE, check

# The Debian packages of what test_screen_reader runs.
TOOLS = {"orca": "orca", "espeak-ng": "espeak-ng"}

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
    counting = desk.start_counting("8")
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


# -- what Orca says --------------------------------------------------------------------------------

TYPED_SECONDS = "30"
# The cues of the count-down: the second the clock shows, and what is said then.
CUES = [(20, "Time left 00:20"), (10, "Time left 00:10"), (5, "SUBMIT BID"),
        (0, "Auction Has Ended")]
# How late a cue may be said after its second shows.
CUE_LATENESS = 0.5
# The time left is asked for while the clock shows this or less (and no cue is near).
ASK_AT = 16
ERROR = "'abc' is not a valid floating point value"

LINE = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - (.*)$")
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?\s*\{")
CLOCK_SHOWS = re.compile(
    r"EVENT MANAGER: object:property-change:accessible-name for \[label \| (\d\d):(\d\d)\] "
    r"in \[application \| tessiro\]")


class Orca:
    """Orca on the session, its speech to no device (what it would say is in its debug file),
    without braille, and the desktop's screen reader switch on, as turning Orca on in a
    desktop's settings sets it: Qt's applications make their accessibility tree for it."""

    def __init__(self, session):
        self.session = session
        self.log = os.path.join(session.logs, "orca-debug.txt")
        self.proc = session.spawn("orca", ["orca", "--disable", "speech", "--disable", "braille",
                                           "--disable", "main-window", "--debug-file", self.log])
        screen_reader_switch(True)
        wait_for("Orca on the accessibility bus", self._registered, timeout=60)

    def _registered(self):
        check(self.proc.poll() is None, f"orca exited with status {self.proc.returncode}")
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clearCache()
        return any(app is not None and app.name == "orca" for app in desktop)

    def stop(self):
        """Ends Orca, which writes out its debug file; returns its lines."""
        self.proc.terminate()
        self.proc.wait(timeout=30)
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()


def screen_reader_switch(on):
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", on))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def parse(lines):
    """What Orca said, [(instant, text)], and what the clock showed, [(instant, seconds)], the
    instants in seconds of Orca's clock."""
    said, shown = [], []
    day = last = 0.0
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        instant = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3)) + day
        if instant < last - 3600:  # past midnight
            day += 86400
            instant += 86400
        last = instant
        spoken = SPOKEN.search(m.group(4))
        if spoken:
            said.append((instant, spoken.group(1)))
        clock = CLOCK_SHOWS.search(m.group(4))
        if clock:
            shown.append((instant, int(clock.group(1)) * 60 + int(clock.group(2))))
    return said, shown


def spoken_length(text, folder, name):
    """How long espeak-ng, Orca's voice, at its rate, takes to say the text: written to a file."""
    path = os.path.join(folder, f"{name}.wav")
    subprocess.run(["espeak-ng", "-w", path, text], check=True, capture_output=True, timeout=60)
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


class Steps:
    """The user's steps, each with the instant it began, to tell what Orca said at each."""

    def __init__(self):
        self.marks = []

    def begin(self, name):
        self.marks.append((name, time.time()))

    def table(self, said):
        """Each step beside what was said from its start to the next one's: rows of text."""
        rows = []
        # Orca's clock and this one are the machine's, read as local time of day.
        offset = time.mktime(time.localtime(self.marks[0][1])[:3] + (0, 0, 0, 0, 0, -1))
        for n, (name, start) in enumerate(self.marks):
            end = self.marks[n + 1][1] if n + 1 < len(self.marks) else float("inf")
            heard = [text for instant, text in said if start <= instant + offset < end]
            rows.append((name, heard))
        return rows


def format_table(rows):
    lines = ["| step | Orca says |", "|---|---|"]
    for name, heard in rows:
        text = " / ".join(f'"{t.strip()}"' for t in heard) if heard else "(nothing)"
        lines.append(f"| {name} | {text} |")
    return "\n".join(lines)


def about_texts(desk):
    """Every text line of the about box, as its accessibility tree has them."""
    box = observe.Controls(desk.program.pid, "About")
    desk.wait("the about box's tree", box.window, timeout=10)
    texts = [c["name"] for c in box.read(nested=True) if c["role"] == "label" and c["name"]]
    check(any(t.startswith("Version ") for t in texts), f"no version line among {texts}")
    return texts


def close_box(desk):
    box = desk.about_window()
    desk.x.key("Return")
    desk.wait("the box to close", lambda: box not in desk.x.window_list("_NET_CLIENT_LIST"),
              timeout=10)


def test_screen_reader(desk, args):
    """The README's keyboard flow with Orca listening: each prompt said as it changes, each cue
    of the count-down on its second and once, the time left on Orca's status-bar command, the
    about box read whole however it opens, and the error box as before."""
    x = desk.x
    steps = Steps()
    desk.close_program()
    orca = Orca(desk.session)
    # The program's accessibility is left to the screen reader to turn on.
    desk.program_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = None
    try:
        steps.begin("the window opens")
        desk.start_program()
        view = desk.wait_stage("Idle")

        # The about box through Orca's mouse emulation: flat review to the About label (the top
        # line, to its end), and Orca's left click there.
        steps.begin("the About box, opened by Orca's click on the About label (flat review)")
        for key in ("Insert+KP_Home", "Insert+KP_End", "KP_Divide"):
            x.key(key)
            time.sleep(0.3)
        desk.wait("the about box", desk.about_window, timeout=15)
        texts = about_texts(desk)
        time.sleep(1)
        steps.begin("Enter (OK)")
        close_box(desk)
        steps.begin("the About box, opened by a click")
        desk.click_control("about", view)
        desk.wait("the about box", desk.about_window, timeout=15)
        time.sleep(1.5)
        steps.begin("Enter (OK) ")
        close_box(desk)
        time.sleep(0.5)

        steps.begin("Space (Reset)")
        x.key("space")
        desk.wait_stage("AwaitingReload")
        time.sleep(0.5)
        steps.begin("the click on the page's reload (the reload instant)")
        desk.to_browser()
        time.sleep(0.5)
        steps.begin("back to the window")
        desk.to_program()
        desk.wait_stage("AwaitingTime")
        steps.begin("Tab, the minutes, Enter, the seconds, Enter")
        x.key("Tab")
        x.type("0")
        x.key("Return")
        x.type(TYPED_SECONDS)
        x.key("Return")
        desk.wait("Start to take the focus", lambda: desk.view()["start"]["focused"])
        time.sleep(0.3)
        steps.begin("Enter on Start")
        x.key("Return")
        steps.begin("the count-down")
        desk.wait("the clock to show the time to ask", lambda: desk.view().seconds_left() <= ASK_AT,
                  timeout=40)
        steps.begin("Orca+Enter (keypad) twice: the status bar")
        x.run("xdotool", "key", "--delay", "60", "Insert+KP_Enter", "Insert+KP_Enter")
        time.sleep(0.5)
        steps.begin("the count-down, on")
        desk.wait("the end", lambda: desk.view()["status"]["name"] == "Auction Has Ended",
                  timeout=40)
        desk.wait("the time since the end", lambda: desk.view().seconds_left() <= -2, timeout=10)

        # A note replaced before Orca has read it is read as the new one: the user's steps
        # come a second apart here, as a user's do.
        steps.begin("after the end: Tab, Space (Reset)")
        x.key("Tab", "space")
        desk.wait_stage("AwaitingReload")
        time.sleep(1)
        steps.begin("the reload, back")
        desk.to_browser()
        time.sleep(1)
        desk.to_program()
        desk.wait_stage("AwaitingTime")
        steps.begin("Tab, \"abc\" in the minutes, Enter, Enter, Enter (the error box)")
        x.key("Tab")
        x.type("abc")
        x.key("Return", "Return")
        desk.wait("Start to take the focus", lambda: desk.view()["start"]["focused"])
        x.key("Return")
        desk.wait("the error box", desk.about_window, timeout=10)
        time.sleep(1)
        steps.begin("Enter (OK on the error box)")
        close_box(desk)
        time.sleep(1)
    finally:
        lines = orca.stop()
    said, shown = parse(lines)
    rows = steps.table(said)
    table = format_table(rows)
    with open(os.path.join(desk.artifacts, "orca-says.md"), "w") as f:
        f.write(table + "\n")
    open(os.path.join(desk.artifacts, "orca-cues.txt"), "w").close()
    print(table)
    check_speech(rows, said, shown, texts, desk.artifacts)


def report(artifacts, line):
    """A figure of the run: printed, and kept beside the table."""
    print(line)
    with open(os.path.join(artifacts, "orca-cues.txt"), "a") as f:
        f.write(line + "\n")


def in_row(rows, step):
    return next(heard for name, heard in rows if name == step)


def check_speech(rows, said, shown, about, artifacts):
    # The prompts, as they change.
    for step, prompt in (("Space (Reset)", "Click Lotmora Reload"),
                         ("the click on the page's reload (the reload instant)",
                          "Set Time, Click Start"),
                         ("after the end: Tab, Space (Reset)", "Click Lotmora Reload"),
                         ("the reload, back", "Set Time, Click Start")):
        heard = in_row(rows, step)
        check(any(prompt in text for text in heard),
              f"after {step}, Orca did not say {prompt!r}: it said {heard}")

    # Each cue on its second, once; said before the next one is due.
    started = next(instant for instant, text in said if "Start push button" in text)
    folder = os.path.join(artifacts, "speech")
    os.makedirs(folder, exist_ok=True)
    cue_said = []
    for second, cue in CUES:
        shows = [t for t, s in shown if s == second and t > started]
        check(shows, f"the clock never showed {second} s after Start (as Orca heard it)")
        times = [(t, text) for t, text in said if cue in text and t > started]
        check(len(times) == 1, f"Orca said {cue!r} {len(times)} times: {times}")
        late = times[0][0] - shows[0]
        report(artifacts, f"cue {cue!r}: said {late:+.3f} s after the clock showed {second} s: "
               f"{times[0][1]!r}")
        check(0 <= late <= CUE_LATENESS,
              f"{cue!r} was said {late:+.3f} s after the clock showed {second} s")
        cue_said.append(times[0])
    for n, (instant, text) in enumerate(cue_said[:-1]):
        length = spoken_length(text, folder, f"cue-{n}")
        gap = cue_said[n + 1][0] - instant
        report(artifacts, f"cue {text!r}: {length:.2f} s of speech, {gap:.2f} s before the next")
        check(length < gap, f"{text!r} lasts {length:.2f} s, and the next cue comes {gap:.2f} s on")

    # The time left on demand, as the clock shows it then.
    asked = in_row(rows, "Orca+Enter (keypad) twice: the status bar")
    status = [(t, text) for t, text in said if "statusbar" in text.replace(" ", "")]
    check(status and any(text in asked for _, text in status),
          f"Orca's status-bar command said {asked}, no status bar")
    instant, text = status[0]
    m = re.search(r"Time left (\d\d):(\d\d)", text)
    check(m, f"the status bar says {text!r}, not the time left")
    told = int(m.group(1)) * 60 + int(m.group(2))
    before = [s for t, s in shown if t <= instant]
    after = [s for t, s in shown if instant < t <= instant + 0.3]
    report(artifacts, f"status bar: {text!r} while the clock showed {before[-1:]} s")
    check(told in before[-1:] + after[:1],
          f"the status bar said {told} s while the clock showed {before[-1:]}")

    # The about box, whole, however it opened.
    for step in ("the About box, opened by Orca's click on the About label (flat review)",
                 "the About box, opened by a click"):
        heard = " ".join(in_row(rows, step))
        missing = [t for t in ["About"] + about if t not in heard]
        check(not missing, f"{step}: Orca did not say {missing}; it said {heard!r}")

    # The error box, as before.
    heard = " ".join(in_row(rows, "Tab, \"abc\" in the minutes, Enter, Enter, Enter (the error "
                                  "box)"))
    check("alert Tessiro" in heard and ERROR in heard,
          f"the error box was read as {heard!r}")
    if not said:
        raise Failure("Orca said nothing")
