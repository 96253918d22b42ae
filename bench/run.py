#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""make bench: every benchmark of Tessiro, on a private X server, and one table of the figures.

usage: run.py BUILD_DIR [--out FILE] [--only PART,...]

Starts a private desktop of tests/desk (on PYTHONPATH): Xvfb on a free display with openbox on it,
a private home, settings folder (XDG_CONFIG_HOME) and runtime folder, and no session bus. Runs the
drivers in BUILD_DIR/bench on it, and prints each figure as a median with its spread beside a
baseline measured in the same run. The tick part runs a bare kernel timer beside the count-downs,
the machine's floor under their lags (bench/TimerFloor.cpp), and plays the beeps into a private
PulseAudio server with a null sink and records its monitor, for the beep as heard. The exit part
closes the program again and again with no bus and no sound server, with a sound server of its own,
and with a session bus and its accessibility bus, and times the window's going and the process's
end. Everything it started is ended, and its folder removed, on the way out; the logs of the
desktop's processes are kept in BUILD_DIR/bench/logs. The start-up is also given in its phases,
from the marks the programs write where they are asked to (platform/base/StartMarks.h) and the X
server's events; the part startup measures it alone once more (BENCH_LAUNCHES launches of each,
30 unless set). Benchmarks print: nothing here fails on a time.

A driver gives its raw figures on standard output, one line for each figure:

    samples NAME V1 V2 ...

NAME a key without spaces (a part's own prefix, a dot, the figure: "reload.tessiro"), then each
sample as a number, in the unit its rows give it; any other line is ignored. PrintSamples in
bench/BenchSupport.h writes it. A new benchmark is one entry of PARTS: its function that runs
its drivers, the function that makes its rows of the table, and the drivers it needs.
"""

import argparse
import collections
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time
from array import array

from desk import session as desk_session

# What the drivers run on the desktop besides the session's own.
TOOLS = {"xdotool": "xdotool", "xlogo": "x11-apps"}
# The beep as heard: a sound server of our own, its recorder, and libcanberra's way to it.
HEARD_NEEDED = {"pulseaudio": "pulseaudio", "parec": "pulseaudio-utils", "pactl": "pulseaudio-utils"}
CANBERRA_PULSE = "/usr/lib/x86_64-linux-gnu/libcanberra-0.30/libcanberra-pulse.so"
SWITCHES = 50      # reload-instant samples
LAUNCHES = int(os.environ.get("BENCH_LAUNCHES", 30))      # start-up launches of each, in turns
INSTANCES = 3      # processes of each for memory and CPU, side by side
CODE_REPETITIONS = 7
EXIT_LAUNCHES = 10  # closes in each setup, every other one after a count-down that beeped

# The goals: (figure, key of its samples, statistic, limit). The statistic must not exceed the
# limit, a number or (key, offset): the median of that key's samples plus the offset.
GOALS = (
    ("reload-instant error", "reload.tessiro", "median", 2),
    ("reload-instant error", "reload.tessiro", "max", 10),
    ("|tick interval - 100|", "tick.interval_dev", "p99", 3),
    ("display lag, every phase of Start", "tick.display_lag", "max", 3),
    ("beep lag, every phase of Start", "tick.beep_lag", "max", 3),
    ("beep lag - display lag, same second", "tick.beep_minus_display", "max", 2),
    ("heard beep spacing, |spacing - 1 s|", "heard.spacing_dev", "max", 5),
    # On the first frame, which is what the user sees: the bare window maps before it loads a font
    # and paints its text some 13 ms later, so its map is no start's end.
    ("start-up to the first frame, ratio", "startup.frame_ratio", "median", 1.2),
    ("resident memory 2 s after", "rss2.tessiro", "median", ("rss2.bare", 8)),
    ("resident memory 60 s after", "rss60.tessiro", "median", ("rss60.bare", 8)),
    ("CPU over 60 s counting", "cpu_count.tessiro", "median", 0.24),
) + tuple(("window gone -> process ended", f"exit_after.{setup}{beeped}", "max", 100)
          for setup in ("quiet", "sound", "silent", "a11y") for beeped in ("", ".beeped"))


def log(text):
    print(text, file=sys.stderr, flush=True)


class Session(desk_session.Session):
    """A private desktop with openbox on a larger screen, and no session bus: nothing is started
    on demand, nothing outlives the run. The programs run on xcb."""

    def __init__(self, logs):
        super().__init__(logs, tools=TOOLS, screen="1280x1024x24", bus=False)

    def __enter__(self):
        super().__enter__()
        self.env["QT_QPA_PLATFORM"] = "xcb"
        log(f"private display {self.display} with openbox, folder {self.root}")
        return self

    def config(self, name):
        """A settings folder of its own."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        return folder


class Recorder:
    """A private PulseAudio server whose only sink is a null sink, with that sink's monitor
    recorded from start to stop. The programs reach it through client_env."""

    RATE = 48000
    THRESHOLD = 328  # 1 % of full scale; the null sink's silence is exact zeros

    def __init__(self, session, name="pulse"):
        self.folder = session.config(name)
        os.chmod(self.folder, 0o700)
        socket = os.path.join(self.folder, "native")
        self.client_env = {"PULSE_SERVER": "unix:" + socket, "CANBERRA_DRIVER": "pulse"}
        env = dict(session.env, HOME=self.folder, XDG_RUNTIME_DIR=self.folder,
                   PULSE_RUNTIME_PATH=self.folder, PULSE_STATE_PATH=os.path.join(self.folder, "state"))
        # As root, PulseAudio warns that it is meant for users and serves this socket all the same.
        # Its mixing thread runs real-time, as a desktop's does through RealtimeKit.
        server = session.spawn("pulseaudio", [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
             "--realtime=true", "--high-priority=true", "--disallow-module-loading",
             f"--load=module-null-sink sink_name=bench rate={self.RATE} channels=1",
             f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"], env=env)
        env = dict(session.env, **self.client_env)
        deadline = time.monotonic() + 10
        while subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode != 0:
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("pulseaudio did not start")
            time.sleep(0.1)
        self.recorder = session.spawn_piped(
            "parec", ["parec", "-d", "bench.monitor", "--raw", "--format=s16le",
                      f"--rate={self.RATE}", "--channels=1", "--latency-msec=5"], env=env)
        self.chunks, self.deliveries = [], []  # (CLOCK_MONOTONIC ms, samples delivered so far)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        # The monitor delivers nothing for its first second or two (here 1.9 s): a beep played
        # before would not be in the recording.
        while not self.deliveries:
            if self.recorder.poll() is not None or time.monotonic() > deadline + 10:
                raise RuntimeError("parec recorded nothing")
            time.sleep(0.05)

    def read(self):
        received = 0
        while chunk := os.read(self.recorder.stdout.fileno(), 1 << 16):
            self.deliveries.append((time.monotonic() * 1000, (received + len(chunk)) // 2))
            received += len(chunk)
            self.chunks.append(chunk)

    def stop(self):
        self.recorder.terminate()
        self.reader.join(5)
        self.samples = array("h")
        self.samples.frombytes(b"".join(self.chunks)[:sum(map(len, self.chunks)) // 2 * 2])
        # Sample 0 on the monotonic clock: the delivery that came soonest after its samples.
        self.start_ms = min(at - n * 1000 / self.RATE for at, n in self.deliveries) \
            if self.deliveries else float("nan")
        late = sorted(at - n * 1000 / self.RATE - self.start_ms for at, n in self.deliveries)
        self.delivery_spread = quantile(late, 0.5) if late else float("nan")

    def seconds(self):
        return len(self.samples) / self.RATE

    def delivery_note(self):
        return f"half of the deliveries within {self.delivery_spread:.1f} ms of it"

    def onsets(self):
        """The CLOCK_MONOTONIC ms of each sound that starts after 200 ms of silence."""
        found, quiet_since, block = [], 0, self.RATE // 1000
        v = self.samples
        for start in range(0, len(v), block):
            part = v[start:start + block]
            if max(part) < self.THRESHOLD and -min(part) < self.THRESHOLD:
                continue
            first = next(start + i for i, x in enumerate(part) if abs(x) >= self.THRESHOLD)
            if first - quiet_since >= self.RATE // 5:
                found.append(self.start_ms + first * 1000 / self.RATE)
            quiet_since = start + block
        return found


def heard_figures(s, recording):
    """Each requested beep's onset in the recording, from its request to 300 ms after; the
    spacing of onsets within one count-down, onset - crossing, and request -> onset."""
    onsets = recording.onsets()
    figures = {"heard.spacing": [], "heard.spacing_dev": [], "heard.request_spacing": [],
               "heard.onset_lag": [],
               "heard.path": [], "requested": 0, "heard": 0, "missed": []}
    last, of_phase = {}, collections.Counter()
    for at, crossing, phase in zip(s.get("tick.beep_at", []), s.get("tick.beep_crossing", []),
                                   s.get("tick.beep_phase", [])):
        figures["requested"] += 1
        of_phase[phase] += 1
        onset = next((o for o in onsets if at - 50 <= o <= at + 300), None)
        if onset is None:
            # Which beep of its count-down, and the nearest sound to it.
            nearest = min(onsets, key=lambda o: abs(o - at), default=float("nan"))
            figures["missed"].append((int(phase), of_phase[phase], nearest - at))
            last.pop(phase, None)
            continue
        figures["heard"] += 1
        figures["heard.onset_lag"].append(onset - crossing)
        figures["heard.path"].append(onset - at)
        if phase in last:
            figures["heard.spacing"].append(onset - last[phase][0])
            figures["heard.spacing_dev"].append(abs(onset - last[phase][0] - 1000))
            figures["heard.request_spacing"].append(at - last[phase][1])
        last[phase] = onset, at
    figures["heard.onsets"] = onsets
    return figures


def samples(text):
    """The "samples NAME v..." lines of a driver's output (the docstring above has the format)."""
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
    """The q-quantile, q in hundredths, interpolated between the sorted values."""
    if len(values) < 2:
        return values[0] if values else float("nan")
    return statistics.quantiles(values, n=100, method="inclusive")[round(q * 100) - 1]


def median(values):
    return statistics.median(values) if values else float("nan")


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


STATISTICS = {"median": median, "max": lambda v: max(v) if v else float("nan"),
              "p99": lambda v: quantile(v, 0.99)}


def verdict(s, key, statistic):
    """The goal that GOALS sets this key's statistic, and whether these samples meet it."""
    for _, goal_key, goal_statistic, limit in GOALS:
        if (goal_key, goal_statistic) == (key, statistic):
            if isinstance(limit, tuple):
                limit = median(s.get(limit[0], [])) + limit[1]
            value = STATISTICS[statistic](s.get(key, []))
            text = f"{statistic} ≤ {limit:g}"
            return f"{text}: {'met' if value <= limit else 'missed'}"
    raise KeyError(f"no goal for {key} {statistic}")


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
    t.section("1 Reload-instant error: StartTime after the user's press (baseline: Qt's own deactivation event)")
    if not ours:
        t.note("no switch was measured")
        return
    t.row("median [IQR]", "ms", len(ours), with_spread(ours), with_spread(qt),
          verdict(s, "reload.tessiro", "median"))
    t.row("p95", "ms", "", fmt(quantile(ours, 0.95), 2), fmt(quantile(qt, 0.95), 2))
    t.row("max", "ms", "", fmt(max(ours), 2), fmt(max(qt), 2), verdict(s, "reload.tessiro", "max"))
    quiet = [e for e, w in zip(ours, waits) if w < 1]
    t.row("max, switches the CPU did not delay", "ms", len(quiet),
          fmt(max(quiet), 2) if quiet else "n/a", "", "(run-queue wait < 1 ms)")
    t.row("run-queue wait in the switch, max", "ms", "", fmt(max(waits), 2) if waits else "n/a", "")
    outs = s.get("reload.focus_out", [])
    if outs:
        t.row("the X FocusOut after the press, median [IQR]", "ms", len(outs), with_spread(outs), "")


def phases(s, key):
    """The Start phases of a per-phase key (key.8, key.18, ...), in order."""
    return sorted(int(k.rsplit(".", 1)[1]) for k in s if k.startswith(key + ".") and
                  k.rsplit(".", 1)[1].isdigit())


def over_floor(lags, floor):
    """A lag's p50 and max, each less the floor's in the same run."""
    if not lags or not floor:
        return "n/a"
    return f"{median(lags) - median(floor):+.2f}, {max(lags) - max(floor):+.2f}"


def over_floor_row(t, name, ours, base, floor_ours, floor_base):
    if floor_ours:
        t.row(f"  {name} over the floor: p50, max", "ms", "", over_floor(ours, floor_ours),
              over_floor(base, floor_base))


def lag_rows(t, a, b, key, name, floor_a, floor_b, runqueue=None):
    """A lag's rows: p50 and max beside the baseline's, over the floor, its max where the CPU did
    not delay it (given the run-queue waits), after the first ms that shows it, and by phase."""
    ours, base = a[key], b.get(key, [])
    t.row(f"{name}, p50 [IQR]", "ms", len(ours), with_spread(ours), with_spread(base))
    t.row(f"{name}, max", "ms", "", fmt(max(ours), 2), fmt(max(base), 2) if base else "n/a",
          verdict(a, key, "max"))
    over_floor_row(t, name, ours, base, floor_a, floor_b)
    if runqueue is not None:
        quiet = [lag for lag, w in zip(ours, runqueue) if w < 1]
        t.row(f"{name} max, CPU did not delay", "ms", len(quiet),
              fmt(max(quiet), 2) if quiet else "n/a", "", "(run-queue wait < 1 ms)")
    shown = a.get(key + "_shown", [])
    if shown:
        t.row("  after the first ms that shows it: p50, max", "ms", len(shown),
              f"{fmt(median(shown), 2)}, {fmt(max(shown), 2)}", "",
              "(LocalNow counts whole ms)")
    for phase in phases(a, key):
        ours, base = a[f"{key}.{phase}"], b.get(f"{key}.{phase}", [])
        t.row(f"  Start {phase} ms after a change: p50, max", "ms", len(ours),
              f"{fmt(median(ours), 2)}, {fmt(max(ours), 2)}",
              f"{fmt(median(base), 2)}, {fmt(max(base), 2)}" if base else "n/a")


def tick_rows(t, a, b):
    t.section("2 Tick, display and beep, 11-s count-downs started in 10 phases of the tick "
              "(baseline: the same ticked as before, 100 ms from Start, not in phase)")
    t.note("Start is pressed 8, 18, ..., 98 ms after a second changes (modulo 100 ms); the "
           "baseline's ticks then fall that long after each change, and 2 ms before it at 98")
    if not a.get("tick.interval") or not b.get("tick.interval"):
        t.note("the count-downs were not measured")
        return
    for s in (a, b):
        s["tick.interval_dev"] = [abs(v - 100) for v in s["tick.interval"]]
    t.row("tick interval, p50 [IQR]", "ms", len(a["tick.interval"]),
          with_spread(a["tick.interval"]), with_spread(b["tick.interval"]))
    dev_a, dev_b = a["tick.interval_dev"], b["tick.interval_dev"]
    t.row("|interval - 100|, p99", "ms", "", fmt(quantile(dev_a, 0.99), 2),
          fmt(quantile(dev_b, 0.99), 2), verdict(a, "tick.interval_dev", "p99"))
    t.row("|interval - 100|, max", "ms", "", fmt(max(dev_a), 2), fmt(max(dev_b), 2))
    quiet = [d for d, w in zip(dev_a, a["tick.interval_runqueue"]) if w < 1]
    t.row("|interval - 100| p99, CPU did not delay", "ms", len(quiet),
          fmt(quantile(quiet, 0.99), 2) if quiet else "n/a", "", "(run-queue wait < 1 ms)")
    floor_a, floor_b = a.get("floor.late", []), b.get("floor.late", [])
    if floor_a:
        t.row("bare timer's lateness (floor), p50 [IQR]", "ms", len(floor_a),
              with_spread(floor_a), with_spread(floor_b))
        t.row("bare timer's lateness (floor), max", "ms", "", fmt(max(floor_a), 2),
              fmt(max(floor_b), 2) if floor_b else "n/a")
        t.note("the floor: a timerfd on the same 100-ms grid of CLOCK_BOOTTIME, no Qt, run beside "
               "each timer's count-downs over the same time; the rows 'over the floor' below are "
               "each lag less it (p50 less p50, max less max): what the program adds")
    else:
        t.note("the floor (a bare timer beside the count-downs) was not measured")
    lag_rows(t, a, b, "tick.display_lag", "display lag", floor_a, floor_b, a["tick.runqueue"])
    t.row("tick -> paint, p50 [IQR]", "ms", len(a["tick.tick_to_paint"]),
          with_spread(a["tick.tick_to_paint"]), with_spread(b["tick.tick_to_paint"]))
    t.row("tick -> paint, max", "ms", "", fmt(max(a["tick.tick_to_paint"]), 2),
          fmt(max(b["tick.tick_to_paint"]), 2))
    t.row("run-queue wait before the paint, max", "ms", "", fmt(max(a["tick.runqueue"]), 2),
          fmt(max(b["tick.runqueue"]), 2))
    if a.get("tick.beep_lag"):
        lag_rows(t, a, b, "tick.beep_lag", "beep lag", floor_a, floor_b)
        gap = a.get("tick.beep_minus_display", [])
        t.row("beep lag - display lag, same second", "ms", len(gap), with_spread(gap),
              with_spread(b.get("tick.beep_minus_display", [])),
              verdict(a, "tick.beep_minus_display", "max"))
    t.row("CPU of the driver while counting", "% core", len(a.get("tick.cpu", [])),
          with_spread(a.get("tick.cpu", []), 3), with_spread(b.get("tick.cpu", []), 3),
          "(its own logging included)")


def heard_rows(t, a, b, recording):
    t.section("3 The beep as heard: a PulseAudio null sink's monitor, recorded over the count-downs "
              "of 2 (baseline: those ticked as before)")
    if recording is None:
        t.note("not measured: the beep as heard needs pulseaudio and parec (pulseaudio, "
               "pulseaudio-utils) and libcanberra-pulse")
        return
    heard = [heard_figures(s, recording) for s in (a, b)]
    if not heard[0]["heard.spacing"]:
        t.note(f"no beep was found in the recording ({len(recording.onsets())} onsets in "
               f"{recording.seconds():.0f} s)")
        return
    a.update(heard[0])
    spacing_a, spacing_b = heard[0]["heard.spacing"], heard[1]["heard.spacing"]
    t.row("beeps requested / heard", "", "", f"{heard[0]['requested']} / {heard[0]['heard']}",
          f"{heard[1]['requested']} / {heard[1]['heard']}")
    for name, h in (("Tessiro", heard[0]), ("baseline", heard[1])):
        if h["missed"]:
            t.note(f"{name}, not heard: " + "; ".join(
                f"Start {phase} ms after a change, beep {k} of its count-down (nearest sound "
                f"{fmt(nearest, 0)} ms from its request)" for phase, k, nearest in h["missed"]))
    t.row("onset spacing, p50 [IQR]", "ms", len(spacing_a), with_spread(spacing_a),
          with_spread(spacing_b))
    t.row("onset spacing, min - max", "ms", "", f"{fmt(min(spacing_a), 2)} - {fmt(max(spacing_a), 2)}",
          f"{fmt(min(spacing_b), 2)} - {fmt(max(spacing_b), 2)}" if spacing_b else "n/a",
          verdict(a, "heard.spacing_dev", "max"))
    requests_a, requests_b = heard[0]["heard.request_spacing"], heard[1]["heard.request_spacing"]
    t.row("  the same beeps' requests, min - max", "ms", len(requests_a),
          f"{fmt(min(requests_a), 2)} - {fmt(max(requests_a), 2)}",
          f"{fmt(min(requests_b), 2)} - {fmt(max(requests_b), 2)}" if requests_b else "n/a")
    for key, label in (("heard.onset_lag", "onset - crossing"),
                       ("heard.path", "sound path: request -> onset")):
        ours, base = heard[0][key], heard[1][key]
        t.row(f"{label}, p50 [IQR]", "ms", len(ours), with_spread(ours), with_spread(base))
        t.row(f"{label}, max", "ms", "", fmt(max(ours), 2), fmt(max(base), 2) if base else "n/a")
    t.note(f"onsets are placed on the monotonic clock by the recorder's earliest delivery "
           f"({recording.delivery_note()}); the sink mixes up to the recorder's 5 ms ahead, so "
           "the two rows above may read that much early; the spacing does not depend on it")


# The marks of the start's phases (platform/base/StartMarks.h; the x- ones are the X server's
# events, seen by the benchmark): what each phase, ending at its mark, does.
PHASES = {
    "main": "exec -> main: loading, relocation, statics",
    "qt": "Qt and the platform plugin (QApplication)",
    "icon": "the main icon",
    "frame": "format settings, window frame: atoms, RandR, stand-in asked",
    "application": "focus watch, signals, display loss",
    "accessibility": "the accessibility factory",
    "palette": "a form's flags and palette",
    "form": "the main form built: controls, their fonts",
    "sized": "style, place, the labels sized to their fonts",
    "screen": "the RandR answer: the primary monitor",
    "extents": "the frame extents asked for, before map",
    "window": "the window made (the bare: and placed)",
    "asked": "made, its frame asked of the WM",
    "x-window": "its X window made",
    "shown": "show: placed, mapped (requested)",
    "x-framed": "framed and mapped by the window manager",
    "x-final": "mapped at its final place",
    "painted": "the first paint sent",
}


def phase_marks(s, kind):
    """A kind's marks, ordered by their median time from exec: {name: (at, cpu, wait)}, each a
    list over the launches (NaN where a launch missed the mark)."""
    prefix = f"startup_mark.{kind}."
    names = {k[len(prefix):].rsplit(".", 1)[0] for k in s if k.startswith(prefix)}
    marks = {n: tuple(s.get(f"{prefix}{n}.{f}", []) for f in ("at", "cpu", "wait")) for n in names}
    finite = lambda v: [x for x in v if x == x]
    rank = list(PHASES)
    order = lambda m: (median(finite(m[1][0])), rank.index(m[0]) if m[0] in rank else len(rank))
    return dict(sorted(marks.items(), key=order))


def phase_deltas(marks, name, before):
    """Launch by launch, the mark's wall, CPU and wait less those of the mark before (exec: 0)."""
    deltas = []
    for i in range(3):
        now = marks[name][i]
        prev = marks[before][i] if before else [0.0] * len(now)
        deltas.append([a - b for a, b in zip(now, prev) if a == a and b == b])
    return deltas


def phase_text(deltas):
    wall, cpu, wait = (median(d) for d in deltas)
    return f"{fmt(wall, 2)} / {fmt(cpu, 2)} / {fmt(wait, 2)}"


def phase_rows(t, s):
    """The start's phases, Tessiro's beside the bare window's: a phase both mark is a stage, from
    the stage before; Tessiro's own marks within it are indented, each from the mark before."""
    ours, bare, measured = (phase_marks(s, k) for k in ("tessiro", "bare", "measured"))
    if not ours or not bare:
        return
    t.section("4a Start-up phases, medians of the launches above: wall / CPU / run-queue "
              "wait (the main thread's), ms, each phase up to its mark")
    stages = [n for n in ours if n in bare]
    last_stage = last_ours = None
    for name in ours:
        label = f"{name}: {PHASES.get(name, name)}"
        if name not in bare:
            t.row(f"  {label}"[:44], "ms", len(marks_of(ours, name)),
                  phase_text(phase_deltas(ours, name, last_ours)), "")
            last_ours = name
            continue
        # The bare's stage from its own previous stage, whatever it marked in between.
        previous = stages[stages.index(name) - 1] if stages.index(name) else None
        note = ""
        if name in measured:
            note = "label-sizing bare: " + phase_text(phase_deltas(measured, name, previous))
        t.row(label[:44], "ms", len(marks_of(ours, name)),
              phase_text(phase_deltas(ours, name, last_stage)),
              phase_text(phase_deltas(bare, name, previous)), note)
        last_stage = last_ours = name
    t.note("a phase ends at its mark; an indented one is Tessiro's alone, within the stage below "
           "it; x- marks are the X server's events as the benchmark reads them")


def marks_of(marks, name):
    return [x for x in marks[name][0] if x == x]


def weight_rows(t, s):
    t.section("4 Start-up and weight (baseline: a bare Qt 6 Widgets window of the same size)")
    ours, bare = s.get("startup.tessiro", []), s.get("startup.bare", [])
    if ours and bare:
        s["startup.ratio"] = [a / b for a, b in zip(ours, bare)]
        t.row("start-up, exec -> mapped at final place", "ms", len(ours), with_spread(ours, 1),
              with_spread(bare, 1))
        t.row("start-up ratio, launch by launch", "x", len(ours),
              with_spread(s["startup.ratio"]), "1", "(the bare maps before its fonts load)")
        painted = [(a, b) for a, b in zip(s.get("startup_mark.tessiro.painted.at", []),
                                          s.get("startup_mark.bare.painted.at", []))
                   if a == a and b == b]
        if painted:
            s["startup.frame_ratio"] = [a / b for a, b in painted]
            t.row("start-up, exec -> first frame painted", "ms", len(painted),
                  with_spread([a for a, _ in painted], 1), with_spread([b for _, b in painted], 1))
            t.row("first-frame ratio, launch by launch", "x", len(painted),
                  with_spread(s["startup.frame_ratio"]), "1",
                  verdict(s, "startup.frame_ratio", "median"))
        t.row("  exec -> window made (before its show)", "ms", "",
              with_spread(s["startup_created.tessiro"], 1), with_spread(s["startup_created.bare"], 1))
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
    phase_rows(t, s)
    for key, label in (("rss2", "resident memory 2 s after"), ("rss60", "resident memory 60 s after")):
        a, b = s.get(key + ".tessiro", []), s.get(key + ".bare", [])
        if a and b:
            t.row(label, "MB", len(a), with_spread(a, 1), with_spread(b, 1),
                  verdict(s, key + ".tessiro", "median") + " (bare + 8)")
    for key, label in (("cpu_idle", "CPU over 60 s idle"), ("cpu_count", "CPU over 60 s counting")):
        a, b = s.get(key + ".tessiro", []), s.get(key + ".bare", [])
        if a and b:
            t.row(label, "% core", len(a), with_spread(a, 3), with_spread(b, 3),
                  verdict(s, key + ".tessiro", "median") if key == "cpu_count" else "")
    counting = s.get("counting.tessiro", [])
    if counting and min(counting) < 1:
        t.note(f"the count-down was not seen running in {counting.count(0)} of {len(counting)} "
               "timer windows; their counting CPU is idle CPU")


EXIT_SETUPS = (("quiet", "no bus, no sound server"),
               ("sound", "a sound server"),
               ("silent", "a silent sound server (never answers)"),
               ("a11y", "the accessibility bus"))


def exit_rows(t, s):
    t.section("6 The close: window gone -> process ended (baseline: close request -> window gone), "
              f"{EXIT_LAUNCHES // 2} closes of each")
    if not any(k.startswith("exit_after.") for k in s):
        t.note("the close was not measured")
        return
    for setup, label in EXIT_SETUPS:
        for beeped, when in (("", ""), (".beeped", ", after beeps")):
            key = f"{setup}{beeped}"
            after, gone = s.get(f"exit_after.{key}", []), s.get(f"exit_gone.{key}", [])
            if not after:
                t.row(f"{label}{when}"[:44], "ms", 0, "n/a", "n/a")
                continue
            t.row(f"{label}{when}"[:44], "ms", len(after),
                  f"{with_spread(after, 1)}, max {fmt(max(after), 1)}", with_spread(gone, 1),
                  verdict(s, f"exit_after.{key}", "max"))


def exit_setups(session):
    """The settings in which the close is measured, made in the session: a sound server of its
    own, and a session bus whose accessibility bus the program uses."""
    setups = {"quiet": dict(session.env)}
    if heard_available():
        setups["sound"] = dict(session.env, **Recorder(session, "pulse-exit").client_env)
    # A socket that takes every connection and never answers on it.
    silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    silent.bind(os.path.join(session.config("silent-sound-server"), "native"))
    silent.listen(8)
    def hold():
        held = []
        while True:
            held.append(silent.accept())
    threading.Thread(target=hold, daemon=True).start()
    setups["silent"] = dict(session.env, PULSE_SERVER="unix:" + silent.getsockname(),
                            CANBERRA_DRIVER="pulse")
    logs = os.path.join(session.logs, "dbus-daemon-exit.log")
    session.spawn("dbus-daemon-exit", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address=1"])
    deadline = time.monotonic() + 20
    address = ""
    while not address.startswith("unix:") and time.monotonic() < deadline:
        time.sleep(0.05)
        with open(logs) as f:
            address = f.readline().strip()
    if address.startswith("unix:"):
        setups["a11y"] = dict(session.env, DBUS_SESSION_BUS_ADDRESS=address,
                              QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    return setups


def code_rows(t, report):
    t.section(f"5 Code (Google Benchmark, {CODE_REPETITIONS} repetitions interleaved at random)")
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
    # The position store in a new process each time, as at a start; the close after its show.
    store = lambda name: [r["real_time"] * 1e-6 for r in runs.get(name + "/manual_time", [])]
    own_open = store("RegistryOpen/own")
    for size, label in (("own", "its own key only"), ("4MB", "4 MB"), ("50MB", "50 MB")):
        whole = [r["real_time"] * 1e-6 for r in runs.get(f"WholeFile/registry{size}", [])]
        for step in ("Open", "Close"):
            ours = store(f"Registry{step}/{size}")
            goal = "(baseline: reading the whole file)"
            if size == "50MB" and step == "Open" and ours and own_open:
                over = median(ours) - median(own_open)
                goal = f"{over:.0f} ms over its own key only; goal ≤ 1000: " + \
                    ("met" if over <= 1000 else "missed")
            t.row(f"registry {step.lower()}, {label}", "ms", len(ours), with_spread(ours, 3),
                  with_spread(whole, 3), goal)
    t.note("open: the store opened, Top and Left read; close: Top and Left written, the store "
           "freed; each in a new process, the close after an open")


def cpu_times():
    """The machine's CPU time so far, in ticks: all, and spent by no one (idle and I/O wait)."""
    with open("/proc/stat") as stat:
        fields = [int(v) for v in stat.readline().split()[1:]]
    return sum(fields[:8]), fields[3] + fields[4]


def heard_available():
    return all(shutil.which(tool) for tool in HEARD_NEEDED) and os.path.exists(CANBERRA_PULSE)


# ---- the parts ----------------------------------------------------------------------------------

class Run:
    """What a part's run is given: the desktop, the build's bench folder and the program."""

    def __init__(self, session, bench, program):
        self.session, self.bench, self.program = session, bench, program

    def driver(self, name):
        return os.path.join(self.bench, name)


def run_code(r):
    log("code (Google Benchmark)")
    code_json = os.path.join(r.session.root, "code.json")
    subprocess.run([r.driver("code_bench"), r.session.root,
                    "--benchmark_min_time=0.1", f"--benchmark_repetitions={CODE_REPETITIONS}",
                    "--benchmark_enable_random_interleaving=true",
                    f"--benchmark_out={code_json}", "--benchmark_out_format=json"],
                   env=r.session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return json.load(open(code_json)) if os.path.exists(code_json) else {}


def run_reload(r):
    log(f"reload instant, {SWITCHES} switches")
    return run_driver(r.session, [r.driver("deactivation_bench"), str(SWITCHES)])


def run_weight(r):
    log(f"start-up ({LAUNCHES} launches of each, in turns), then memory and CPU "
        f"({INSTANCES} of each side by side, 2.5 min)")
    return run_driver(r.session, [r.driver("startup_bench"), r.program, r.driver("bare_window"),
                                  r.session.config("startup-bench"), str(LAUNCHES),
                                  str(INSTANCES)])


def run_startup(r):
    """The start-up alone, without the weight's minutes: a second look in the same run."""
    log(f"start-up ({LAUNCHES} launches of each, in turns)")
    return run_driver(r.session, [r.driver("startup_bench"), r.program, r.driver("bare_window"),
                                  r.session.config("startup-bench-again"), str(LAUNCHES), "0"])


def run_tick(r):
    """The two timers' samples, and the recording of their beeps (None without a sound server)."""
    # One after the other: side by side on one X server, each one's ticks waited for the
    # other's now and then. Both beep into the one recording.
    log("tick, display and beep, 10 count-downs of 11 s with each timer (4 min)")
    session, ticks, recording = r.session, [{}, {}], None
    if heard_available():
        recording = Recorder(session)
    else:
        log("the beep as heard needs " + ", ".join(sorted(set(HEARD_NEEDED.values()))) +
            " and libcanberra-pulse")
    for i, (name, extra) in enumerate((("tick-phased", []), ("tick-baseline", ["--baseline"]))):
        env = dict(session.env, XDG_CONFIG_HOME=session.config(name),
                   **(recording.client_env if recording else {}))
        # The floor beside it, over the same time.
        floor = session.spawn_piped("timer_floor", [r.driver("timer_floor")])
        ticks[i] = run_driver(session, [r.driver("tick_bench")] + extra, env)
        floor.terminate()
        ticks[i].update(samples(floor.communicate(timeout=30)[0].decode()))
    if recording:
        recording.stop()
    return ticks, recording


def tick_and_heard_rows(t, result):
    (phased, baseline), recording = result
    tick_rows(t, phased, baseline)
    heard_rows(t, phased, baseline, recording)


def run_exit(r):
    log(f"the close, {EXIT_LAUNCHES} in each setup")
    exits = {}
    for setup, env in exit_setups(r.session).items():
        exits.update(run_driver(r.session, [
            r.driver("startup_bench"), "--exit", r.program, r.driver("bare_window"),
            r.session.config("exit-" + setup), str(EXIT_LAUNCHES), setup], env))
    return exits


# Each part: the function that runs its drivers on the desktop and returns its samples, the one
# that makes its rows of the table from them, the drivers it needs in BUILD_DIR/bench, and its
# raw samples as the --out file's JSON keeps them. Run and printed in this order.
Part = collections.namedtuple("Part", "run rows drivers raw")
PARTS = {
    "reload": Part(run_reload, reload_rows, ("deactivation_bench",), lambda s: {"reload": s}),
    "tick": Part(run_tick, tick_and_heard_rows, ("tick_bench", "timer_floor"),
                 lambda s: {"tick.phased": s[0][0], "tick.baseline": s[0][1]}),
    "weight": Part(run_weight, weight_rows, ("startup_bench", "bare_window"),
                   lambda s: {"weight": s}),
    "startup": Part(run_startup, weight_rows, ("startup_bench", "bare_window"),
                    lambda s: {"startup": s}),
    "code": Part(run_code, code_rows, ("code_bench",), lambda s: {}),
    "exit": Part(run_exit, exit_rows, ("startup_bench", "bare_window"), lambda s: {"exit": s}),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--out", help="also write the table here")
    parser.add_argument("--only", default=",".join(p for p in PARTS if p != "startup"),
                        help="the parts to run, of " + ", ".join(PARTS) +
                        " (default: all but startup, which weight measures first)")
    args = parser.parse_args()
    parts = args.only.split(",")
    if not parts or any(p not in PARTS for p in parts):
        parser.error("--only takes parts of " + ", ".join(PARTS))
    parts = [p for p in PARTS if p in parts]
    bench = os.path.join(os.path.abspath(args.build), "bench")
    program = os.path.join(os.path.abspath(args.build), "tessiro")
    missing = desk_session.missing_tools(tools=TOOLS)
    if missing:
        log("make bench needs: " + ", ".join(missing) + "; tools/install-deps installs them")
        return 1
    absent = sorted({d for p in parts for d in PARTS[p].drivers
                     if not os.access(os.path.join(bench, d), os.X_OK)})
    if absent:
        log(f"not built in {bench}: " + ", ".join(absent) + " (the TESSIRO_BENCH option)")
        return 1

    started = time.strftime("%Y-%m-%d %H:%M")
    load = os.getloadavg()[0]
    total0, idle0 = cpu_times()
    results = {}
    logs = os.path.join(bench, "logs")
    os.makedirs(logs, exist_ok=True)
    with Session(logs) as session:
        for name in parts:
            results[name] = PARTS[name].run(Run(session, bench, program))

    table = Table()
    for name in parts:
        PARTS[name].rows(table, results[name])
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
        raw = {}
        for name in parts:
            raw.update(PARTS[name].raw(results[name]))
        with open(os.path.splitext(args.out)[0] + ".json", "w") as f:
            json.dump(raw, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
