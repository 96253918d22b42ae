# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs one command on a private desktop, for callers that are not written in Python.

usage: python3 -m desk.run --logs DIR [--desktop NAME] [--layout MONITORS] -- COMMAND [ARG...]

The command runs in the session's environment (DISPLAY, a fresh HOME, XDG_CONFIG_HOME and
XDG_RUNTIME_DIR, the session bus) with this one's standard input and output, and its exit status
is this one's. Everything the session started is ended on the way out.
"""

import argparse
import os
import signal
import subprocess
import sys

from desk import desktops, monitors
from desk.session import Session, SetupError


def main():
    parser = argparse.ArgumentParser(prog="python3 -m desk.run",
                                     description=__doc__.splitlines()[0])
    parser.add_argument("--logs", required=True, help="where the session's processes log")
    parser.add_argument("--desktop", default="openbox", choices=desktops.DESKTOPS)
    parser.add_argument("--layout", choices=monitors.LAYOUTS,
                        help="two monitors instead of one (desk.monitors)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")

    # Told to stop, it still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("desk.run: terminated"))
    os.makedirs(args.logs, exist_ok=True)
    try:
        with Session(args.logs, args.desktop,
                     monitors=monitors.LAYOUTS.get(args.layout)) as session:
            status = subprocess.run(command, env=session.env).returncode
    except SetupError as error:
        print(f"desk.run: {error}", file=sys.stderr)
        return 1
    # A command ended by a signal, as a shell reports it.
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
