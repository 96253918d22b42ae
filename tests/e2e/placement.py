# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of where the timer window stands: centred at the first start, then where it was
closed, start after start (also closed while minimised, and on a window manager that frames a new
window late), and on a desk of two monitors in each layout of desk.monitors. Run by driver.py,
which lists them."""

import re

from desk import monitors
from desk.place import (POSITIONS, centred_place, move_window, registry_text, stored_position,
                        wait_standing, wm_state)
from desk.session import Failure, wait_for
from desk.timer import check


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
