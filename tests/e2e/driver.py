# SPDX-License-Identifier: GPL-3.0-or-later
"""The end-to-end tests' driver: the one list of the tests, from which ctest's entries are made, and
the run of one of them.

Each test runs the real program on a private desktop of the desk package (tests/desk: openbox on
Xvfb unless --desktop names another), with xlogo or a native Wayland window playing the browser,
and drives it with xdotool and XTest as a user would. What the window shows is read from outside
the process: texts and control states from the accessibility tree, colours from screenshots, the
frame from the window manager's properties, and the beeps from the X bell. Each stage's
screenshot and the session's logs are kept under --artifacts. The tests are in a module per
concern: window.py (the window and its workflow), placement.py (placement and monitors),
focus.py (the focus and the reload instant), boxes.py (the boxes and errors), screen_reader.py
(accessibility) and session_faults.py (the exit and what a desktop session does to the window).

usage: driver.py TEST --program PATH --artifacts DIR [OPTION...] (TEST: one of TESTS below)
       driver.py --list (the ctest entries, which tests/e2e/CMakeLists.txt adds)
"""

import argparse
import collections
import os
import signal
import subprocess
import sys
import traceback

import boxes
import focus
import placement
import screen_reader
import session_faults
import window
from desk import desktops, monitors, observe, timer
from desk.session import Failure, Session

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

# A test: its function, called with the desk and the command line; its time limit in seconds and
# its labels under ctest; the options it cannot run without; and its ctest entries, each its
# name, the driver's arguments after the test's name, and the folder of its artifacts under the
# build's ("": the top one). Without entries, it has the one entry e2e.NAME.
Test = collections.namedtuple("Test", "run limit labels needs entries",
                              defaults=(("e2e",), (), None))
DESKTOP, MONITORS = ("e2e", "desktop"), ("e2e", "desktop", "monitors")
PROBE = ("probe", "wayland-browser")
TESTS = {
    "window": Test(window.test_window, 120),
    "workflow": Test(window.test_workflow, 300),  # it waits out a 40 s count-down
    "position": Test(placement.test_position, 180),
    "about": Test(window.test_about, 120),
    "focus": Test(focus.test_focus, 120),
    "boxes": Test(boxes.test_boxes, 180),
    "dword-top": Test(boxes.test_dword_top, 120),
    "unsaved-close": Test(boxes.test_unsaved_close, 120),
    "accessibility": Test(screen_reader.test_accessibility, 180),
    # What Orca says.
    # Alone: Orca held up by a loaded machine would say a step's words in the next step.
    "screen-reader": Test(screen_reader.test_screen_reader, 180, ("e2e", "serial")),
    "exit": Test(session_faults.test_exit, 120),
    "locale": Test(window.test_locale, 180, needs=("locales",)),
    "desktop": Test(focus.test_desktop, 300, DESKTOP, PROBE, [
        *((f"e2e.desktop.{d}", ["--desktop", d], d) for d in MATRIX),
        *((f"e2e.desktop.{d}.scale2", ["--scale", "2", "--desktop", d], f"{d}-scale2")
          for d in SCALED)]),
    "reload": Test(focus.test_reload, 180, DESKTOP, PROBE,
                   [(f"e2e.reload.{d}", ["--desktop", d], f"reload-{d}") for d in RELOADS]),
    # A window manager of the tests' own that maps a new frame before it puts it in its place, as
    # kwin_wayland does now and then: the window must still open where it was closed.
    "late-frame": Test(placement.test_late_frame, 180, needs=("window-manager",), entries=[
        ("e2e.late-frame", ["--desktop", "late-frame"], "")]),
    "monitors": Test(placement.test_monitors, 300, MONITORS, ("layout",), [
        (f"e2e.monitors.{d}.{layout}", ["--desktop", d, "--layout", layout], d)
        for d in ON_TWO_MONITORS for layout in monitors.LAYOUTS]),
    # One X server per way it ends: the case's name is its signal.
    "display-lost": Test(session_faults.test_display_lost, 120, needs=("case",), entries=[
        (f"e2e.display-lost.{name}", ["--case", name], f"display-lost-{name}")
        for name, _ in session_faults.DISPLAY_ENDS]),
    "signals": Test(session_faults.test_signals, 180),
    "logout": Test(session_faults.test_logout, 180, entries=[
        ("e2e.logout", ["--desktop", "openbox.xsm"], "")]),
    "registry-not-a-file": Test(session_faults.test_registry_not_a_file, 180),
    "instances": Test(session_faults.test_instances, 240),
    "sound-server": Test(session_faults.test_sound_server, 180),
    "sound-server-gone": Test(session_faults.test_sound_server_gone, 360),
    "monitor-scale": Test(session_faults.test_monitor_scale, 120, needs=("layout",), entries=[
        ("e2e.monitor-scale", ["--layout", "primary-left"], "monitor-scale")]),
}
# The options whose values are files of the build, which CMake gives (tests/e2e/CMakeLists.txt).
BUILT = ("locales", "probe", "wayland-browser", "window-manager")


def ctest_entries():
    """Every ctest entry: its name, the test, the driver's arguments (the test first), and the
    folder of its artifacts under the build's."""
    for name, test in TESTS.items():
        for entry, args, artifacts in test.entries or [(f"e2e.{name}", [], "")]:
            yield entry, test, [name, *args], artifacts


def print_list():
    """The ctest entries, one a line, in the keywords that tests/e2e/CMakeLists.txt reads:
    NAME, TIMEOUT, LABELS, PROCESSORS (where its desktop counts as more than one), NEEDS (the
    built files, by option), ARTIFACTS (if not the top folder), then ARGS, the driver's arguments."""
    for name, test, args, artifacts in ctest_entries():
        needs = [n for n in test.needs if n in BUILT]
        line = ["NAME", name, "TIMEOUT", str(test.limit), "LABELS", *test.labels]
        if "--desktop" in args:
            desktop = desktops.DESKTOPS[args[args.index("--desktop") + 1]]
            line += ["PROCESSORS", str(desktop.processors)] if desktop.processors > 1 else []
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
                desk = timer.Desk(session, args.program, artifacts,
                                  args.wayland_browser if session.desktop.wayland else None,
                                  args.scale)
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
