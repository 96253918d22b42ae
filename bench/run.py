#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""make bench: every benchmark of Tessiro, on a private X server, and one table of the figures.

usage: run.py BUILD_DIR [--out FILE]

Starts Xvfb on a free display from :100 up (never the user's) with openbox on it, gives the
programs a private settings folder (XDG_CONFIG_HOME), runtime folder and no session bus, runs the
drivers in BUILD_DIR/bench, and prints each figure as a median with its spread beside a baseline
measured in the same run. Everything it started is ended, and its folder removed, on the way out.
Benchmarks print: nothing here fails on a time.
"""

import argparse
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NEEDED = {"Xvfb": "xvfb", "openbox": "openbox", "xdotool": "xdotool", "xlogo": "x11-apps",
          "xprop": "x11-utils"}
SWITCHES = 50      # reload-instant samples
LAUNCHES = 10      # start-up launches of each, in turns
INSTANCES = 3      # processes of each for memory and CPU, side by side
CODE_REPETITIONS = 7


def die_with_us():
    # A driver killed outright must not leave its X server behind.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def log(text):
    print(text, file=sys.stderr, flush=True)


class Session:
    """A private X server with a window manager; leaving it ends both and removes the folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tessiro-bench-")
        self.procs = []
        self.env = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.__exit__()
            raise

    def start(self):
        display = self.start_x_server()
        runtime = os.path.join(self.root, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SESSION_MANAGER", "XAUTHORITY")}
        env.update(DISPLAY=":" + display, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                   # No session bus: nothing is started on demand, nothing outlives the run.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.root, "no-bus"))
        os.makedirs(env["XDG_CONFIG_HOME"])
        self.env = env
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           preexec_fn=die_with_us))
        deadline = time.monotonic() + 20
        while "window id" not in self.run_text(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]):
            if time.monotonic() > deadline:
                raise RuntimeError("openbox did not start")
            time.sleep(0.1)
        log(f"private display :{display} with openbox, folder {self.root}")
        return self

    def start_x_server(self):
        # From :100 up, past the displays that people and other tests use; -displayfd tells when
        # the server listens, and an empty answer that the number was taken after all.
        for number in range(100, 200):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            read_end, write_end = os.pipe()
            xvfb = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                 "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                preexec_fn=die_with_us)
            os.close(write_end)
            with os.fdopen(read_end) as answer:
                if answer.readline().strip() == str(number):
                    self.procs.append(xvfb)
                    return str(number)
            xvfb.wait()
        raise RuntimeError("no free display between :100 and :199 for Xvfb")

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def run_text(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout

    def config(self, name):
        """A settings folder of its own."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        return folder


def samples(text):
    """The "samples NAME v..." lines of a driver's output."""
    found = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == "samples":
            found[parts[1]] = [float(v) for v in parts[2:]]
    return found


def run_driver(session, argv, env=None):
    result = subprocess.run(argv, env=env or session.env, capture_output=True, text=True)
    report_errors(argv[0], result.returncode, result.stderr)
    return samples(result.stdout)


def report_errors(program, status, stderr):
    # The sound library complains of the X server's missing sound card at every beep.
    lines = [l for l in stderr.splitlines() if l.strip() and not l.startswith("ALSA lib")]
    if status != 0 or lines:
        log(f"{os.path.basename(program)} (exit status {status}): " + " / ".join(lines))


# ---- statistics ---------------------------------------------------------------------------------

def quantile(values, q):
    v = sorted(values)
    if not v:
        return float("nan")
    at = q * (len(v) - 1)
    low = int(at)
    high = min(low + 1, len(v) - 1)
    return v[low] + (v[high] - v[low]) * (at - low)


def median(values):
    return quantile(values, 0.5)


def spread(values):
    """The middle half, or the whole range for fewer than five values."""
    if len(values) < 5:
        return min(values), max(values)
    return quantile(values, 0.25), quantile(values, 0.75)


def fmt(x, digits):
    return "n/a" if x != x else f"{x:.{digits}f}"


def with_spread(values, digits=2):
    if not values:
        return "n/a"
    low, high = spread(values)
    return f"{fmt(median(values), digits)} [{fmt(low, digits)}–{fmt(high, digits)}]"


def verdict(ok, goal):
    return f"{goal}: {'met' if ok else 'missed'}"


# ---- the table ----------------------------------------------------------------------------------

class Table:
    def __init__(self):
        self.lines = []

    def section(self, title):
        self.lines.append(title)

    def row(self, figure, unit, n, ours, base, goal=""):
        self.lines.append(f"  {figure:<44} {unit:<6} {str(n):>4}  {ours:<26} {base:<26} {goal}")

    def note(self, text):
        self.lines.append(f"    ({text})")

    def text(self, header):
        rule = "-" * 140
        head = f"  {'figure':<44} {'unit':<6} {'n':>4}  {'Tessiro':<26} {'baseline':<26} goal"
        return "\n".join([header, rule, head, rule] + self.lines + [rule])


def reload_rows(t, s):
    ours, qt, waits = s.get("reload.tessiro", []), s.get("reload.qt", []), s.get("reload.runqueue", [])
    t.section("1 Reload-instant error: StartTime after the X FocusOut (baseline: Qt's own deactivation event)")
    if not ours:
        t.note("no switch was measured")
        return
    t.row("median [IQR]", "ms", len(ours), with_spread(ours), with_spread(qt),
          verdict(median(ours) <= 2, "median ≤ 2"))
    t.row("p95", "ms", "", fmt(quantile(ours, 0.95), 2), fmt(quantile(qt, 0.95), 2))
    t.row("max", "ms", "", fmt(max(ours), 2), fmt(max(qt), 2), verdict(max(ours) <= 10, "max ≤ 10"))
    quiet = [e for e, w in zip(ours, waits) if w < 1]
    t.row("max, switches the CPU did not delay", "ms", len(quiet),
          fmt(max(quiet), 2) if quiet else "n/a", "", "(run-queue wait < 1 ms)")
    t.row("run-queue wait in the switch, max", "ms", "", fmt(max(waits), 2) if waits else "n/a", "")


def tick_rows(t, a, b):
    t.section("2 Tick and display over a 61-s count-down "
              "(baseline: the same, ticked by a default coarse QTimer)")
    t.note("Start is pressed so that every tick falls due 2 ms before a second changes, the worst "
           "phase; a tick more than 100 ms late moves the phase")
    if not a.get("tick.interval") or not b.get("tick.interval"):
        t.note("the count-down was not measured")
        return
    dev = lambda s: [abs(v - 100) for v in s["tick.interval"]]
    t.row("tick interval, p50 [IQR]", "ms", len(a["tick.interval"]),
          with_spread(a["tick.interval"]), with_spread(b["tick.interval"]))
    t.row("|interval - 100|, p99", "ms", "", fmt(quantile(dev(a), 0.99), 2),
          fmt(quantile(dev(b), 0.99), 2), verdict(quantile(dev(a), 0.99) <= 3, "≤ 3"))
    t.row("|interval - 100|, max", "ms", "", fmt(max(dev(a)), 2), fmt(max(dev(b)), 2))
    quiet = [d for d, w in zip(dev(a), a["tick.interval_runqueue"]) if w < 1]
    t.row("|interval - 100| p99, CPU did not delay", "ms", len(quiet),
          fmt(quantile(quiet, 0.99), 2) if quiet else "n/a", "", "(run-queue wait < 1 ms)")
    lag_a, lag_b = a["tick.display_lag"], b["tick.display_lag"]
    t.row("display lag, p50 [IQR]", "ms", len(lag_a), with_spread(lag_a), with_spread(lag_b))
    t.row("display lag, max", "ms", "", fmt(max(lag_a), 2), fmt(max(lag_b), 2),
          verdict(max(lag_a) <= 105, "max ≤ 105"))
    quiet = [lag for lag, w in zip(lag_a, a["tick.runqueue"]) if w < 1]
    t.row("display lag max, CPU did not delay", "ms", len(quiet),
          fmt(max(quiet), 2) if quiet else "n/a", "", "(run-queue wait < 1 ms)")
    t.row("tick -> paint, p50 [IQR]", "ms", len(a["tick.tick_to_paint"]),
          with_spread(a["tick.tick_to_paint"]), with_spread(b["tick.tick_to_paint"]))
    t.row("tick -> paint, max", "ms", "", fmt(max(a["tick.tick_to_paint"]), 2),
          fmt(max(b["tick.tick_to_paint"]), 2))
    t.row("run-queue wait before the paint, max", "ms", "", fmt(max(a["tick.runqueue"]), 2),
          fmt(max(b["tick.runqueue"]), 2))
    beep_a, beep_b = a.get("tick.beep_lag", []), b.get("tick.beep_lag", [])
    if beep_a:
        t.row("beep lag, p50 [IQR]", "ms", len(beep_a), with_spread(beep_a), with_spread(beep_b))
        t.row("beep lag, max", "ms", "", fmt(max(beep_a), 2), fmt(max(beep_b), 2) if beep_b else "n/a")
        gap = a.get("tick.beep_minus_display", [])
        t.row("beep lag - display lag, same second", "ms", len(gap), with_spread(gap),
              with_spread(b.get("tick.beep_minus_display", [])),
              verdict(bool(gap) and max(gap) <= 2, "max ≤ +2"))


def weight_rows(t, s):
    t.section("3 Start-up and weight (baseline: a bare Qt 6 Widgets window of the same size)")
    ours, bare = s.get("startup.tessiro", []), s.get("startup.bare", [])
    if ours and bare:
        t.row("start-up, exec -> mapped at final place", "ms", len(ours), with_spread(ours, 1),
              with_spread(bare, 1))
        t.row("start-up ratio, launch by launch", "x", len(ours),
              with_spread([a / b for a, b in zip(ours, bare)]), "1",
              verdict(median([a / b for a, b in zip(ours, bare)]) <= 1.3, "≤ 1.3"))
        t.row("  CPU time up to then", "ms", "", with_spread(s["startup_cpu.tessiro"], 1),
              with_spread(s["startup_cpu.bare"], 1))
        t.row("  run-queue wait up to then", "ms", "", with_spread(s["startup_runqueue.tessiro"], 1),
              with_spread(s["startup_runqueue.bare"], 1))
        measured = s.get("startup.measured", [])
        if measured:
            t.row("  bare window, label sized before the map", "ms", len(measured),
                  "", with_spread(measured, 1),
                  f"(CPU {median(s['startup_cpu.measured']):.1f} ms; Tessiro / it: "
                  f"{median([a / b for a, b in zip(ours, measured)]):.2f} x)")
    else:
        t.note("start-up was not measured")
    for key, label in (("rss2", "resident memory 2 s after"), ("rss60", "resident memory 60 s after")):
        a, b = s.get(key + ".tessiro", []), s.get(key + ".bare", [])
        if a and b:
            t.row(label, "MB", len(a), with_spread(a, 1), with_spread(b, 1),
                  verdict(median(a) <= median(b) + 8, f"≤ {median(b) + 8:.1f} (bare + 8)"))
    for key, label, goal in (("cpu_idle", "CPU over 60 s idle", None),
                             ("cpu_count", "CPU over 60 s counting", 0.5)):
        a, b = s.get(key + ".tessiro", []), s.get(key + ".bare", [])
        if a and b:
            t.row(label, "% core", len(a), with_spread(a, 3), with_spread(b, 3),
                  verdict(median(a) <= goal, f"≤ {goal}") if goal else "")
    counting = s.get("counting.tessiro", [])
    if counting and min(counting) < 1:
        t.note(f"the count-down was not seen running in {counting.count(0)} of {len(counting)} "
               "timer windows; their counting CPU is idle CPU")


def code_rows(t, report):
    t.section(f"4 Code (Google Benchmark, {CODE_REPETITIONS} repetitions interleaved at random)")
    runs = {}
    for b in report.get("benchmarks", []):
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b)
    if not runs:
        t.note("the code benchmarks did not run")
        return
    per_call = lambda name: [r["real_time"] for r in runs.get(name, [])]
    pairs = (("CountdownTick", "LocalNow", "CountdownTick (baseline: LocalNow)"),
             ("ParseDuration", "CLibraryNumbers", "ParseDuration (baseline: strtold, strtol)"),
             ("VersionBlock/own", "WholeFile/own", "version block, own executable"),
             ("VersionBlock/pe100MB", "WholeFile/pe100MB", "version block, 100 MB PE file"))
    for ours, base, label in pairs:
        unit = "µs" if ours.startswith("Version") else "ns"
        scale = 1e-3 if unit == "µs" else 1
        a = [v * scale for v in per_call(ours)]
        b = [v * scale for v in per_call(base)]
        t.row(label, unit, len(a), with_spread(a, 2), with_spread(b, 2),
              "(baseline: reading the whole file)" if unit == "µs" else "")
        if unit == "µs":
            read = runs[ours][0].get("bytes_read", float("nan"))
            whole = runs[base][0].get("bytes_read", float("nan"))
            size = runs[ours][0].get("file_bytes", float("nan"))
            t.row("  bytes read per call", "B", "", f"{read:.0f} of {size:.0f}", f"{whole:.0f}",
                  "(rchar of /proc/self/io)")


def cpu_times():
    """The machine's CPU time so far, in ticks: all, and spent by no one (idle and I/O wait)."""
    with open("/proc/stat") as stat:
        fields = [int(v) for v in stat.readline().split()[1:]]
    return sum(fields[:8]), fields[3] + fields[4]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--out", help="also write the table here")
    args = parser.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "bench")
    program = os.path.join(os.path.abspath(args.build), "tessiro")
    missing = [f"{tool} ({pkg})" for tool, pkg in NEEDED.items() if not shutil.which(tool)]
    if missing:
        log("make bench needs: " + ", ".join(missing) + "; tools/install-deps installs them")
        return 1

    started = time.strftime("%Y-%m-%d %H:%M")
    load = os.getloadavg()[0]
    total0, idle0 = cpu_times()
    with Session() as session:
        log("1/4 code (Google Benchmark)")
        code_json = os.path.join(session.root, "code.json")
        subprocess.run([os.path.join(bench, "code_bench"), session.root,
                        "--benchmark_min_time=0.1", f"--benchmark_repetitions={CODE_REPETITIONS}",
                        "--benchmark_enable_random_interleaving=true",
                        f"--benchmark_out={code_json}", "--benchmark_out_format=json"],
                       env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        code = json.load(open(code_json)) if os.path.exists(code_json) else {}

        log(f"2/4 reload instant, {SWITCHES} switches")
        reload = run_driver(session, [os.path.join(bench, "deactivation_bench"), str(SWITCHES)])

        log(f"3/4 start-up ({LAUNCHES} launches of each, in turns), then memory and CPU "
            f"({INSTANCES} of each side by side, 2.5 min)")
        weight = run_driver(session, [os.path.join(bench, "startup_bench"), program,
                                      os.path.join(bench, "bare_window"),
                                      session.config("startup-bench"), str(LAUNCHES),
                                      str(INSTANCES)])

        # One after the other: side by side on one X server, each one's ticks waited for the
        # other's now and then.
        log("4/4 tick and display, a 61-s count-down with each timer")
        ticks = []
        for name, extra in (("tick-precise", []), ("tick-coarse", ["--coarse"])):
            env = dict(session.env, XDG_CONFIG_HOME=session.config(name))
            ticks.append(run_driver(session, [os.path.join(bench, "tick_bench")] + extra, env))

    table = Table()
    reload_rows(table, reload)
    tick_rows(table, *ticks)
    weight_rows(table, weight)
    code_rows(table, code)
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")),
               "unknown CPU")
    total1, idle1 = cpu_times()
    busy = 100 * (1 - (idle1 - idle0) / max(1, total1 - total0))
    header = (f"Tessiro benchmarks, {started}: {os.cpu_count()} x {cpu}; the machine's CPUs "
              f"{busy:.0f} % busy over the run (load average {load:.2f} before). Medians "
              "[spread: IQR, or the range for n < 5].")
    text = table.text(header)
    print(text)
    if args.out:
        with open(args.out, "w") as out:
            out.write(text + "\n")
        # The raw samples beside it, for a closer look.
        with open(os.path.splitext(args.out)[0] + ".json", "w") as raw:
            json.dump({"reload": reload, "tick.precise": ticks[0], "tick.coarse": ticks[1],
                       "weight": weight}, raw)
    return 0


if __name__ == "__main__":
    sys.exit(main())
