# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of the timer window and its workflow: the frame as the window manager has it,
the layout, staying above the browser, the README's workflow from Reset to the count-down's end
with its cues and beeps, the about box over a running count-down, and the user's regional
settings. Run by driver.py, which lists them."""

import os
import re
import time

from desk import observe
from desk.place import centred_place
from desk.session import SCREEN_SIZE, Failure, wait_for
from desk.timer import (CLIENT_SIZE, CLOCK_LEFT, CLOCK_SINCE, CONTROLS, ENDED, EXACT_PIXELS,
                        RUNNING, STAGES, TITLE, check, clock_seconds, clock_text)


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


def blink_phases(desk, view, colour, span=1.0):
    """Pictures taken back to back, several to each phase of the blink: the first that shows
    the cue, and the first that does not. Only the X server is asked, so the pictures do
    not keep step with the program's ticks."""
    region = view.region("prompt")
    phases = {}
    deadline = time.monotonic() + span
    while len(phases) < 2 and time.monotonic() < deadline:
        picture = observe.Picture.of_window(desk.x, desk.frame_window)
        shown = observe.ink(picture.crop(*region), EXACT_PIXELS)
        check(shown in (colour, None), f"the blinking cue shows in {shown}")
        phases.setdefault(shown is not None, picture)
    return phases


def assert_switch_changes_nothing(desk, before, name):
    """Loses activation to the browser and comes back; the window must look the same."""
    desk.to_browser()
    away = desk.view()
    check(away.state() == before.state(),
          f"{name}: switching to the browser changed the window: {away.state()} "
          f"instead of {before.state()}")
    desk.to_program()

    def same():
        back = desk.view()
        return back if (back.state() == before.state() and
                        back.client_picture().rgb == before.client_picture().rgb) else None

    try:
        wait_for(f"{name}: the window to look as before the switch", same, timeout=15)
    except TimeoutError:
        desk.save(before, f"FAILED-{name}-before")
        desk.save(desk.view(), f"FAILED-{name}-after")
        raise Failure(f"{name}: after a switch to the browser and back the window looks "
                      f"different (screenshots FAILED-{name}-*.png)")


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
    assert_switch_changes_nothing(desk, desk.wait_stage("Idle"), "idle")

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
    assert_switch_changes_nothing(desk, back, "second-switch")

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
                phases = blink_phases(desk, view, colour)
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


def test_about(desk, args):
    """During a count-down the about box opens centred above the timer window, which goes on
    counting behind it; Enter closes it."""
    x = desk.x
    # Out of the middle, where the box opens, so that the screenshots show both.
    x.run("xdotool", "windowmove", "--sync", str(desk.window), "40", "60")
    back = desk.take_reload()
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
        back = desk.take_reload()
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
