# SPDX-License-Identifier: GPL-3.0-or-later
"""The reload instant's samples on one desktop, for desktops.py: reload_probe (desk.probe) on a
private desktop of tests/desk, its user's hand clicking the page where the page is an X window,
else the desk's own way into the native Wayland page. Prints reload_probe's "reload" and "qt"
lines, one a sample; a run that fails says why on its last line of standard error.

usage: reload_figures.py --program PATH --probe PATH --wayland-browser PATH --artifacts DIR
                         [--desktop NAME] [--switches N]
"""

import argparse
import os
import signal
import sys

from desk import desktops, probe, timer
from desk.session import Failure, Session


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True, help="reload_probe")
    parser.add_argument("--wayland-browser", required=True,
                        help="a native Wayland window as the browser")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--desktop", default="openbox", choices=desktops.DESKTOPS)
    parser.add_argument("--switches", type=int, default=8, help="switches to the browser")
    args = parser.parse_args()

    # Told to stop, it still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("reload_figures: terminated"))
    logs = os.path.join(args.artifacts, "logs")
    os.makedirs(logs, exist_ok=True)
    try:
        with Session(logs, args.desktop, tools=timer.TOOLS, accessibility=True) as session:
            # The accessibility client, which finds the timer window, finds the session's buses.
            os.environ.clear()
            os.environ.update(session.env)
            desk = timer.Desk(session, args.program, args.artifacts,
                              args.wayland_browser if session.desktop.wayland else None)
            desk.close_program()
            away = probe.reload_ways(desk)[0]
            lines = probe.run_reload_probe(desk, args.probe, args.switches, away)
    except (Failure, TimeoutError) as error:
        print(f"reload_figures on {args.desktop}: {error}", file=sys.stderr)
        return 1
    for line in lines:
        if line.startswith(("reload", "qt")):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
