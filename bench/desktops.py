# SPDX-License-Identifier: GPL-3.0-or-later
"""The reload instant on every desktop of the end-to-end matrix: how long after the user's press
(XTest, from the probe's hand; the X server's FocusOut where the page is a native Wayland
window, whose presses the X server does not see) the program's StartTime lies, beside Qt's own
notice of the same loss. Each desktop runs on a private display of tests/desk, one
reload_figures.py each (tests/ on PYTHONPATH, as make bench sets it).

usage: desktops.py BUILD-DIR [--switches N] [--out FILE]
  BUILD-DIR holds tessiro and tests/e2e/{reload_probe,wayland_browser} (the gcc preset's build).
"""

import argparse
import os
import statistics
import subprocess
import sys

DESKTOPS = ["openbox", "xfwm4", "kwin_x11", "mutter", "fluxbox", "icewm", "i3", "sway",
            "mutter-wayland", "kwin_wayland"]
GOAL_MEDIAN_MS, GOAL_MAX_MS = 2.0, 10.0
HERE = os.path.dirname(os.path.abspath(__file__))


def measure(build, desktop, switches, artifacts):
    e2e = os.path.join(build, "tests", "e2e")
    out = subprocess.run(
        ["/usr/bin/python3", "-B", "-s", os.path.join(HERE, "reload_figures.py"),
         "--desktop", desktop, "--switches", str(switches),
         "--program", os.path.join(build, "tessiro"),
         "--probe", os.path.join(e2e, "reload_probe"),
         "--wayland-browser", os.path.join(e2e, "wayland_browser"),
         "--artifacts", os.path.join(artifacts, desktop)],
        capture_output=True, text=True, timeout=600)
    samples = {"reload": [], "qt": []}
    for line in out.stdout.splitlines():
        kind, _, value = line.partition(" ")
        if kind in samples:
            samples[kind].append(float(value.split()[0]))
    if out.returncode != 0 or not samples["reload"]:
        return None, out.stderr.strip().splitlines()[-1:] or ["no output"]
    return samples, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--switches", type=int, default=20)
    parser.add_argument("--out")
    args = parser.parse_args()
    artifacts = os.path.join(args.build, "bench", "desktops")
    rows = [f"Reload instant per desktop, ms after the press ({args.switches} switches "
            f"each; goal: median <= {GOAL_MEDIAN_MS:g}, max <= {GOAL_MAX_MS:g})",
            f"{'desktop':<16}{'median':>8}{'max':>8}{'Qt median':>11}  verdict"]
    failed = False
    for desktop in DESKTOPS:
        samples, error = measure(args.build, desktop, args.switches, artifacts)
        if samples is None:
            rows.append(f"{desktop:<16}  not measured: {error[0]}")
            failed = True
            continue
        late, qt = samples["reload"], samples["qt"]
        median, worst = statistics.median(late), max(late)
        ok = median <= GOAL_MEDIAN_MS and worst <= GOAL_MAX_MS
        qt_median = f"{statistics.median(qt):.1f}" if qt else "-"
        rows.append(f"{desktop:<16}{median:>8.1f}{worst:>8.1f}{qt_median:>11}  "
                    f"{'meets the goal' if ok else 'misses the goal'}")
    text = "\n".join(rows)
    print(text)
    if args.out:
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        with open(args.out, "w") as f:
            f.write(text + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
