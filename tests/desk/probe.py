# SPDX-License-Identifier: GPL-3.0-or-later
"""reload_probe (tests/e2e/ReloadProbe.cpp) on a desk: the real forms in a program of its own, which
switches to the browser and back and times each reload and each second of the count-down it
starts. The end-to-end tests check its lines; the benchmarks print them."""

import os
import subprocess
import threading

from desk.session import Failure
from desk.timer import check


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


def reload_ways(desk, ways=CLICKS):
    """The probe's ways away on this desk: the hand where it can reach the page (an X window),
    else the desk's own way into the native Wayland page, measured against the FocusOut."""
    if desk.browser_window:
        return hand(*ways), len(ways), "press"
    return None, len(ways), "FocusOut"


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
