# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of the boxes and the errors they report: the error box of each kind of entry
that is no number, typed and pasted, and the about box, each the timer window's dialog, its text
on the screen and never waiting out of sight; a Top stored as a REG_DWORD, and a close whose
position cannot be stored. Run by driver.py, which lists them."""

import os
import subprocess
import time

from desk import observe
from desk.place import registry_file, registry_text, wm_state
from desk.session import SCREEN_SIZE, Failure, wait_for
from desk.timer import check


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
    back = desk.take_reload()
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
