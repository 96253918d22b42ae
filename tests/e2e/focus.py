# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of the focus and the reload instant: no control keeps the focus after Start, and
coming back gives it to Reset; what must hold on every desktop of the matrix (the window centred,
fixed in size and above the browser, opening where it was closed, taking no reload from its own
about box, and the reload instant of reload_probe's count-downs); and the reload by the user's
hand in every way the focus can leave first. Run by driver.py, which lists them."""

import time

from desk import desktops
from desk.place import POSITIONS, centred_place, move_window, wait_standing
from desk.probe import CLICKS, PAGE, reload_ways, run_reload_probe
from desk.session import Failure, wait_for
from desk.timer import CLIENT_SIZE, RUNNING, STAGES, check, prompt


def test_focus(desk, args):
    """Start, disabled while it has the focus, leaves the window without a focused control: a
    Space or an Enter typed then reaches no control and the count goes on. Coming back to the
    window after a switch gives the focus to Reset, the first enabled control."""
    x = desk.x
    counting = desk.start_counting("59")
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


def activate_program(desk):
    """The way back to the timer window that every desktop takes: the window manager is asked to
    activate it, as a taskbar does."""
    desk.session.desktop.activate(desk.x, desk.window)
    wait_for("the timer window to become active", lambda: desk.x.active_window() == desk.window)


def unsupported(desk, what):
    """A check that this desktop cannot pass whatever the program does: said, not failed."""
    print(f"UNSUPPORTED on {desk.session.desktop.name}: {what}")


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
