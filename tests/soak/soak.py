# SPDX-License-Identifier: GPL-3.0-or-later
"""A soak of the real program: a long run of Resets, reloads, Starts and about boxes.

Two copies run side by side, each on a private desktop of the end-to-end tests (Xvfb, openbox,
xlogo playing the browser), driven by xdotool as a user would: one under valgrind's massif, whose
heap is taken after every few rounds and printed as figures, and one built with the sanitizers,
which must end without a report. Each round ticks Reset, reloads (activates the browser), types a
time left and presses Start; every few rounds the count-down runs to its end with its cues and
beeps, and every few the about box is opened and closed.

usage: soak.py --massif PROGRAM --asan PROGRAM [--minutes N] --artifacts DIR
               [--lsan-suppressions FILE]
       soak.py --smoke PROGRAM --artifacts DIR

--smoke checks the soak itself: two rounds with the program as it is, one of them to the end of its
count-down, then the program crashes in the middle of a wait, which the soak must report at once as
the failure it is. A reload the program misses, or a beep it does not ring, fails a round.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import threading
import time

from desk import observe, timer
from desk.session import Failure, Session, SetupError, wait_for

ABOUT_TITLE = "About"
STATUS = timer.rectangle("status")  # purple while idle, blue counting, red ended
CAPTION = timer.rectangle("minutes")  # black once the entry is enabled, greyed before

FULL_COUNT_EVERY = 10  # rounds; that count-down runs to its end
FULL_COUNT = "25"  # seconds typed for it
ABOUT_EVERY = 3
SNAPSHOT_EVERY = 5
WARM_UP = 10  # rounds before the first heap figure that counts: caches, fonts, the about box
BEEPS = 10  # a count-down run to its end beeps at each second from 10 down to 1


class Driver(timer.Desk):
    """One program on one private desktop, and the hands that use it: a desk whose program runs
    without the accessibility tree, under valgrind or the sanitizers, and takes its time."""

    def __init__(self, name, session, argv, env, log):
        self.name, self.argv, self.env, self.log = name, argv, env, log
        self.counts = {"rounds": 0, "resets": 0, "starts": 0, "ended": 0, "about": 0, "beeps": 0}
        self.heap = []  # (round, seconds since the start, heap bytes, heap and its overhead)
        super().__init__(session, argv[-1], log)

    def start_program(self):
        self.program = self.session.spawn(self.name, self.argv, env=self.env)
        self.window = wait_for(f"{self.name}: the timer window",
                               lambda: self._client(self.program), 120)

    def ink(self, region, exact):
        picture = observe.Picture.of_window(self.x, self.window)
        return observe.ink(picture.crop(*region), exact)

    def wait_ink(self, what, region, inks, timeout=60):
        self.wait(f"{self.name}: {what}",
                  lambda: self.ink(region, 20 if region is STATUS else 0) in inks, timeout,
                  interval=0.1)

    def wait_status(self, what, inks, timeout=60):
        self.wait_ink(what, STATUS, inks, timeout)

    def round(self, full=None):
        """One round; full: its count-down runs to the end (every FULL_COUNT_EVERY-th if None)."""
        n = self.counts["rounds"] + 1
        if full is None:
            full = n % FULL_COUNT_EVERY == 0
        # Reset stops the count-down and waits for the reload.
        self.to_program(timeout=60)
        self.click_at(timer.spot("reset"))
        self.wait_status("Reset", {"purple"})
        self.counts["resets"] += 1
        # The reload: the browser becomes active; as a user reads the page, until the program has
        # taken the reload and enabled the entry. A reload it misses is a fault, not a retry.
        self.to_browser(timeout=60)
        try:
            self.wait_ink("the reload", CAPTION, {"black"}, timeout=15)
        except TimeoutError:
            shot = os.path.join(self.log, f"missed-reload-round-{n}.png")
            observe.Picture.of_window(self.x).save_png(shot)
            raise Failure(f"{self.name}: round {n}: the reload was missed (the browser active for "
                          f"15 s, the entry still disabled); the screen then: {shot}") from None
        self.to_program(timeout=60)
        # The time left, Enter from box to box, and Enter on Start.
        self.click_at(timer.spot("min"))
        self.x.key("ctrl+a")
        self.x.type("0")
        self.x.key("Return")
        # Long enough that the typing after the reload leaves more than ten seconds: ten beeps.
        self.x.type(FULL_COUNT if full else "40")
        bells = self.bells.count
        self.x.key("Return", "Return")
        self.wait_status("Start", {"blue"})
        self.counts["starts"] += 1
        if full:
            self.wait_status("the end of the count-down", {"red"}, timeout=120)
            self.counts["ended"] += 1
            self.check_beeps(n, bells)
        if n % ABOUT_EVERY == 0:
            self.about_box()
        self.counts["rounds"] = n

    def check_beeps(self, n, before):
        """One beep for each second from 10 down to 1: the last comes a second before the end,
        and any other would come within a second of it."""
        try:
            self.wait(f"{self.name}: {BEEPS} beeps", lambda: self.bells.count - before >= BEEPS,
                      timeout=10)
        except TimeoutError:
            pass
        time.sleep(1)
        beeps = self.bells.count - before
        if beeps != BEEPS:
            raise Failure(f"{self.name}: round {n}: {beeps} beeps over a count-down from "
                          f"{FULL_COUNT} s, expected {BEEPS}")
        self.counts["beeps"] += beeps

    def about_box(self):
        self.click_at(timer.spot("about"))
        box = self.wait(f"{self.name}: the about box", self._about_window, 60, interval=0.1)
        # Its OK button has the focus.
        self.wait(f"{self.name}: the about box to become active",
                  lambda: self.x.active_window() == box, 60)
        self.x.key("Return")
        self.wait(f"{self.name}: the about box to close", lambda: self._about_window() is None,
                  60)
        self.counts["about"] += 1

    def _about_window(self):
        box = self.about_window()
        return box if box and self.x.text("_NET_WM_NAME", box) == ABOUT_TITLE else None

    def close(self):
        self.to_program(timeout=60)
        self.x.key("alt+F4")
        wait_for(f"{self.name}: the program to end", lambda: self.program.poll() is not None, 120)
        return self.program.returncode


class Massif(Driver):
    def __init__(self, session, program, artifacts, start):
        self.out = os.path.join(artifacts, "massif.out")
        self.start = start
        # A low threshold keeps small sites in the tree: a slow growth is made of them.
        argv = ["valgrind", "--tool=massif", "--time-unit=ms", "--threshold=0.05",
                f"--massif-out-file={self.out}", program]
        super().__init__("massif", session, argv, program_env(session), artifacts)

    def snapshot(self, detailed=False):
        """The heap now; a detailed one keeps the allocation tree too, and gives its path."""
        path = os.path.join(self.log, f"heap-{self.counts['rounds']:04d}.massif")
        command = "detailed_snapshot" if detailed else "snapshot"
        subprocess.run(["vgdb", f"--pid={self.program.pid}", command, path], check=True,
                       capture_output=True, timeout=120)
        text = open(path).read()
        heap = int(re.search(r"mem_heap_B=(\d+)", text).group(1))
        extra = int(re.search(r"mem_heap_extra_B=(\d+)", text).group(1))
        self.heap.append((self.counts["rounds"], time.monotonic() - self.start, heap, heap + extra))
        return path


def allocation_sites(path):
    """Bytes held by each named function of a detailed massif snapshot, by its place in the tree
    (the first named function on the way from the allocation, and its callers)."""
    sites = {}
    stack = []
    for line in open(path).read().split("heap_tree=detailed", 1)[1].splitlines():
        m = re.match(r"( *)n\d+: (\d+) (?:0x[0-9A-F]+: )?(.*?)(?: \(.*\))?$", line)
        if not m:
            continue
        stack[len(m.group(1)):] = [m.group(3)]
        named = [f for f in stack[1:] if f != "???" and " places, all below " not in f]
        if named and named[-1] == stack[-1]:
            sites[" < ".join(named[:3])] = int(m.group(2))
    return sites


def grown_sites(early, late, count=5):
    a, b = allocation_sites(early), allocation_sites(late)
    grown = sorted(((b.get(k, 0) - a.get(k, 0), k) for k in b), reverse=True)
    # A site and its callers grow together: name each growth once, where it is most precise.
    shown = []
    for growth, site in grown:
        if growth < 1024 or any(site.startswith(s) or s.startswith(site) for _, s in shown):
            continue
        shown.append((growth, site))
    return shown[:count]


SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|"
                              r"SUMMARY: (Address|Undefined|Leak)")


def program_env(session, **extra):
    # No sound server answers on this desktop: every beep is the X bell, which is counted.
    return dict(session.env, QT_QPA_PLATFORM="xcb", CANBERRA_DRIVER="none", **extra)


def soak(driver, minutes, failures):
    try:
        deadline = time.monotonic() + minutes * 60
        massif = isinstance(driver, Massif)
        if massif:
            driver.snapshot()
        while time.monotonic() < deadline:
            driver.round()
            rounds = driver.counts["rounds"]
            if massif and rounds % SNAPSHOT_EVERY == 0:
                path = driver.snapshot(detailed=rounds == WARM_UP)
                if rounds == WARM_UP:
                    driver.early = path
        if massif:
            driver.late = driver.snapshot(detailed=True)
        driver.status = driver.close()
    except Exception as error:  # reported with the figures; the other run goes on
        failures.append(f"{driver.name}: {error}")
        driver.status = None
        try:
            shot = os.path.join(driver.log, "FAILED-screen.png")
            observe.Picture.of_window(driver.x).save_png(shot)
            failures.append(f"{driver.name}: the screen then: {shot}")
        except Exception:
            pass


def kib(n):
    return f"{n / 1024:,.1f} KiB"


def report_heap(massif):
    counted = [h for h in massif.heap if h[0] >= WARM_UP]
    print(f"\nmassif ({massif.counts['rounds']} rounds, heap after every {SNAPSHOT_EVERY}; "
          f"the first {WARM_UP} rounds are warm-up):")
    print(f"  {'round':>6} {'minute':>7} {'heap':>14} {'with overhead':>16}")
    for r, t, heap, total in massif.heap:
        print(f"  {r:>6} {t / 60:>7.1f} {kib(heap):>14} {kib(total):>16}")
    if len(counted) < 4:
        print("  too few figures after the warm-up to judge growth")
        return None
    heaps = [h[2] for h in counted]
    rounds = [h[0] for h in counted]
    slope = statistics.linear_regression(rounds, heaps).slope
    quarter = max(1, len(heaps) // 4)
    early, late = statistics.median(heaps[:quarter]), statistics.median(heaps[-quarter:])
    print(f"  after the warm-up: first {kib(heaps[0])}, last {kib(heaps[-1])}, "
          f"lowest {kib(min(heaps))}, highest {kib(max(heaps))}")
    print(f"  median of the first quarter {kib(early)}, of the last quarter {kib(late)}: "
          f"growth {kib(late - early)}")
    print(f"  least-squares slope {slope:+,.1f} bytes per round "
          f"({slope * (rounds[-1] - rounds[0]) / 1024:+,.1f} KiB over the run)")
    if getattr(massif, "early", None) and getattr(massif, "late", None):
        print(f"  where the heap grew from round {WARM_UP} to the end:")
        for growth, site in grown_sites(massif.early, massif.late):
            print(f"    {kib(growth):>12}  {site}")
    return late - early, slope


def smoke(program, artifacts):
    """A round whose count-down runs to its end and one that does not, with the checks of every
    round (the reload taken, the beeps counted); then a crash while the driver waits for the end of
    the count-down (a SIGKILL a second into the wait): the wait must end in a Failure naming the
    status, not a time-out."""
    with Session(artifacts, tools=timer.TOOLS) as session:
        driver = Driver("tessiro", session, [os.path.abspath(program)], program_env(session),
                        artifacts)
        try:
            driver.round(full=True)
            driver.round(full=False)
        except (Failure, TimeoutError) as error:
            print(f"FAIL smoke: {error}")
            return 1
        made = {k: driver.counts[k] for k in ("resets", "starts", "ended", "beeps")}
        if made != {"resets": 2, "starts": 2, "ended": 1, "beeps": BEEPS}:
            print(f"FAIL smoke: two rounds made {driver.counts}")
            return 1
        threading.Timer(1.0, driver.program.kill).start()
        try:
            driver.wait_status("the end of the count-down", {"red"}, timeout=120)
        except Failure as error:
            if "status -9" not in str(error):
                print(f"FAIL smoke: the crash was reported as {error!r}")
                return 1
            print(f"PASS smoke: two rounds, then the crash reported at once: {error}")
            return 0
        except TimeoutError as error:
            print(f"FAIL smoke: the crash was waited out as a time-out: {error}")
            return 1
    print("FAIL smoke: the count-down ended although the program was killed")
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--massif", help="the program, for valgrind")
    parser.add_argument("--asan", help="the program built with the sanitizers")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--lsan-suppressions")
    parser.add_argument("--smoke", metavar="PROGRAM", help="check the soak with this program")
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    if args.smoke:
        return smoke(args.smoke, args.artifacts)
    if not (args.massif and args.asan):
        parser.error("--massif and --asan are needed, or --smoke")
    for tool in ("valgrind", "vgdb"):
        if not subprocess.run(["which", tool], capture_output=True).returncode == 0:
            print(f"soak: {tool} is missing (Debian package valgrind)", file=sys.stderr)
            return 2

    failures = []
    start = time.monotonic()
    sessions = []
    try:
        logs = {}
        for name in ("massif", "asan"):
            logs[name] = os.path.join(args.artifacts, name)
            os.makedirs(logs[name], exist_ok=True)
            sessions.append(Session(logs[name], tools=timer.TOOLS).__enter__())
        massif = Massif(sessions[0], os.path.abspath(args.massif), logs["massif"], start)
        asan_env = {"ASAN_OPTIONS": "detect_leaks=1",
                    "UBSAN_OPTIONS": "print_stacktrace=1"}
        if args.lsan_suppressions:
            asan_env["LSAN_OPTIONS"] = f"suppressions={os.path.abspath(args.lsan_suppressions)}"
        asan = Driver("asan", sessions[1], [os.path.abspath(args.asan)],
                      program_env(sessions[1], **asan_env), logs["asan"])
        print(f"soak: {args.minutes:g} minutes on two private desktops; logs in {args.artifacts}",
              flush=True)
        threads = [threading.Thread(target=soak, args=(d, args.minutes, failures))
                   for d in (massif, asan)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    except (SetupError, TimeoutError, Failure) as error:
        print(f"soak: {error}", file=sys.stderr)
        return 1
    finally:
        for session in reversed(sessions):
            session.close()

    print(f"\nsoak: {(time.monotonic() - start) / 60:.1f} minutes")
    for d in (massif, asan):
        c = d.counts
        print(f"  {d.name}: {c['rounds']} rounds: {c['resets']} Resets, {c['starts']} Starts, "
              f"{c['ended']} count-downs to the end ({c['beeps']} beeps in them, "
              f"{d.bells.count} in all), {c['about']} about boxes; ended with status {d.status}")
    growth = report_heap(massif)

    asan_log = open(os.path.join(logs["asan"], "asan.log"), errors="replace").read()
    reports = [line for line in asan_log.splitlines() if SANITIZER_REPORT.search(line)]
    print(f"\nsanitizers: {len(reports)} report lines" +
          "".join(f"\n  {line}" for line in reports[:20]))

    ok = not failures and not reports and massif.status == 0 and asan.status == 0
    for failure in failures:
        print(f"FAILED: {failure}")
    if growth:
        grown, slope = growth
        # The same few actions over and over: a heap that has settled moves by a few caches'
        # worth and back. One that keeps climbing with the rounds grows without bound.
        grows = grown > 16 * 1024 and slope > 64
        verdict = "the heap GROWS with the rounds" if grows else "no growth beyond noise"
        print(f"\nverdict: {verdict} ({kib(grown)} from the first to the last quarter, "
              f"{slope:+,.0f} bytes per round)")
        ok = ok and not grows
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
