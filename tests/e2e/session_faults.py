# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of how the program ends and what a desktop session does to a running window:
the close while the sound server never answers, the display going away, the signals that end a
process, a session manager's logout, a registry file that is no file, twenty instances at once,
the sound server's restarts, and a monitor of another scale. Run by driver.py, which lists
them."""

import os
import signal
import socket
import stat
import subprocess
import threading
import time

import boxes
from desk import monitors, observe, timer
from desk.place import (SETTLED_S, centred_place, move_window, registry_file, stored_position,
                        wait_standing)
from desk.session import Failure, wait_for
from desk.timer import CLIENT_SIZE, ENDED, EXACT_PIXELS, check, prompt


class SilentServer:
    """A sound server that takes every connection and never answers on it."""

    def __init__(self, path):
        self.path = path
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            connection, _ = self.listener.accept()
            self.connections.append(connection)


def test_exit(desk, args):
    """The program ends when its window closes, whatever it waits for: here the sound server, which
    takes the connection and never answers. The close has stored the place all the same."""
    server = SilentServer(os.path.join(desk.session.root, "silent-sound-server"))
    desk.close_program()
    desk.program_env = {"PULSE_SERVER": "unix:" + server.path, "CANBERRA_DRIVER": "pulse"}
    desk.start_program()
    desk.wait("the program to call the sound server", lambda: server.connections, timeout=30)
    # A count-down whose beeps come while the server still has not answered.
    bells = desk.bells.count
    counting = desk.start_counting("6")
    desk.wait_view("the end", {"status": ENDED}, timeout=30)
    wait_for("a beep", lambda: desk.bells.count > bells, timeout=10)
    where = move_window(desk, 300, 200, tuple(counting.frame[:2]))
    desk.session.desktop.close(desk.x, desk.window)
    # Far longer than a close takes, far shorter than the sound library waits for its server.
    try:
        wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=10)
    except TimeoutError:
        raise Failure("10 s after its window was closed the program still runs: it waits for the "
                      "sound server, which never answers") from None
    check(desk.program.returncode == 0, f"tessiro ended with status {desk.program.returncode}")
    check(stored_position(desk) == where, f"closed at {where}, stored {stored_position(desk)}")


# The program's own line when the display goes: the one line on its standard error.
DISPLAY_GONE = "tessiro: the connection to the X display broke; the program ends"


def program_log(desk):
    with open(os.path.join(desk.session.logs, "tessiro.log"), encoding="utf-8",
              errors="replace") as f:
        return f.read()


def x_server(desk):
    return next(p for p in desk.session.procs if p.name in ("Xvfb", "Xorg"))


# How the X server goes: told to end, and killed outright.
DISPLAY_ENDS = [("SIGTERM", signal.SIGTERM), ("SIGKILL", signal.SIGKILL)]


def test_display_lost(desk, args):
    """The X server goes away under the moved window: the program ends with status 1 and one line
    on standard error, not with a signal, and the place the window had is stored as a close
    would store it. One X server per way it ends: the case's name is its signal."""
    name, sig = next(c for c in DISPLAY_ENDS if c[0] == args.case)
    where = move_window(desk, 300, 200, tuple(desk.x.frame(desk.window)[:2]))
    # The window manager's notice of the move has reached the program.
    desk.wait("the program to see the move", lambda: prompt(desk))
    time.sleep(0.5)
    before = program_log(desk)
    x_server(desk).send_signal(sig)
    try:
        wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=20)
    except TimeoutError:
        raise Failure(f"{name} to the X server: the program still runs 20 s later") from None
    status = desk.program.returncode
    if status < 0:
        raise Failure(f"{name} to the X server: the program died of signal "
                      f"{signal.Signals(-status).name}:\n{program_log(desk)[len(before):]}")
    said = program_log(desk)[len(before):].splitlines()
    print(f"{name} to the X server: status {status}, said {said}")
    check(status == 1, f"{name} to the X server: the program ended with status {status}, not 1")
    check(len(said) == 1 and said[0].startswith(DISPLAY_GONE),
          f"{name} to the X server: the program said {said}, not the one line {DISPLAY_GONE!r}")
    check(stored_position(desk) == where,
          f"the window stood at {where} when the display went, stored "
          f"{stored_position(desk)}")


def open_error_box(desk):
    """An error box, from a Start with minutes that are no number."""
    desk.click_control("min", desk.take_reload())
    desk.x.key("ctrl+a")
    desk.x.type("abc")
    desk.click_control("start", desk.view())
    return desk.wait("the error box", desk.about_window)


def open_about_box(desk):
    desk.click_control("about", desk.view())
    return desk.wait("the about box", desk.about_window)


# Each signal that ends a process, and the box open when it comes.
SIGNALS = [
    (signal.SIGTERM, None),
    (signal.SIGINT, None),
    (signal.SIGHUP, None),
    (signal.SIGTERM, open_about_box),
    (signal.SIGINT, open_error_box),
]


def test_signals(desk, args):
    """SIGTERM, SIGINT and SIGHUP close the window as the window manager's close does: the close
    stores the place, an open box does not hold it, and the program ends with status 0."""
    frame = tuple(desk.x.frame(desk.window)[:2])
    for n, (sig, box) in enumerate(SIGNALS):
        what = sig.name + (f" with {box.__name__[5:].replace('_', ' ')} open" if box else "")
        frame = move_window(desk, 100 + 90 * n, 150 + 40 * n, frame)
        wait_standing(desk, frame, f"{what}: the move")
        if box:
            box(desk)
        sent = time.monotonic()
        desk.program.send_signal(sig)
        try:
            wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=10)
        except TimeoutError:
            raise Failure(f"{what}: the program still runs 10 s later") from None
        took = (time.monotonic() - sent) * 1000
        status = desk.program.returncode
        print(f"{what}: ended with status {status} {took:.0f} ms after the signal")
        check(status == 0, f"{what}: the program ended with status {status}, not 0")
        check(stored_position(desk) == frame,
              f"{what}: closed at {frame}, stored {stored_position(desk)}")
        desk.start_program()
        wait_standing(desk, frame, f"the start after {what}")


LOGOUTS = 3


def test_logout(desk, args):
    """Logouts through the session manager, on a desktop whose window manager is its client too
    and takes its frames down as the session ends: each stores the place the window had on the
    screen, and the next login opens it there, logout after logout."""
    desktop = desk.session.desktop
    frame = move_window(desk, 300, 200, tuple(desk.x.frame(desk.window)[:2]))
    wait_standing(desk, frame, "the move")
    for n in range(1, LOGOUTS + 1):
        sent = time.monotonic()
        desktop.logout()
        wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=10)
        took = (time.monotonic() - sent) * 1000
        stored = stored_position(desk)
        print(f"logout {n}: ended with status {desk.program.returncode} within {took:.0f} ms, "
              f"at {frame}, stored {stored}")
        check(desk.program.returncode == 0,
              f"logout {n}: the program ended with status {desk.program.returncode}")
        check(stored == frame, f"logout {n}: the window stood at {frame}, stored {stored}")
        desktop.login()
        desk.start_program()
        wait_standing(desk, frame, f"the login after logout {n}")


def make_fifo(path):
    os.mkfifo(path)


def make_device_link(path):
    os.symlink("/dev/zero", path)


def make_folder(path):
    os.mkdir(path)


# What stands where the registry file goes, and how to tell it is still that.
NOT_FILES = [
    ("symlink to /dev/zero", make_device_link,
     lambda p: os.path.islink(p) and os.readlink(p) == "/dev/zero"),
    ("FIFO", make_fifo, lambda p: stat.S_ISFIFO(os.lstat(p).st_mode)),
    ("folder", make_folder, lambda p: os.path.isdir(p) and not os.listdir(p)),
]


def fifo_is_empty(path):
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        return os.read(fd, 1) == b""
    finally:
        os.close(fd)


def test_registry_not_a_file(desk, args):
    """A device, a FIFO or a folder where the registry file goes is a file that cannot be read:
    one line on standard error says so, the window opens centred at once, and nothing is written
    through it; the close that cannot store says why in the error box, and the program ends."""
    x = desk.x
    path = registry_file(desk)
    for name, make, still in NOT_FILES:
        desk.close_program()
        os.remove(path)
        make(path)
        started = time.monotonic()
        desk.start_program()
        print(f"{name}: the window up {time.monotonic() - started:.1f} s after the start")
        _, _, fw, fh = x.frame(desk.window)
        wait_standing(desk, centred_place(fw, fh), f"the start with a {name}")
        said = [line for line in program_log(desk).splitlines() if "registry" in line]
        check(len(said) == 1 and "cannot be read" in said[0],
              f"with a {name} for the registry file the program said {said}, not one line that "
              "it cannot be read")
        desk.session.desktop.close(x, desk.window)
        box = desk.wait("the error box of the close", desk.about_window, timeout=30)
        boxes.read_box(desk, box, "Tessiro", "Failed to create key Config.", stop_icon=True)
        x.key("Return")
        wait_for("the program to end", lambda: desk.program.poll() is not None, timeout=10)
        check(desk.program.returncode == 0,
              f"tessiro ended with status {desk.program.returncode}")
        check(still(path), f"the {name} is no longer what it was")
        if name == "FIFO":
            check(fifo_is_empty(path), "the program wrote into the FIFO")
        if os.path.isdir(path) and not os.path.islink(path):
            os.rmdir(path)
        else:
            os.remove(path)
        desk.start_program()


INSTANCES = 20


def test_instances(desk, args):
    """Twenty instances started at once, on a desk with no stored place: every one opens centred
    and stays there."""
    x = desk.x
    desk.close_program()
    os.remove(registry_file(desk))
    env = dict(desk.session.env, QT_QPA_PLATFORM="xcb", CANBERRA_DRIVER="none")
    programs = [desk.session.spawn(f"tessiro-{n}", [desk.program_path], env=env)
                for n in range(INSTANCES)]

    def windows():
        for p in programs:
            check(p.poll() is None, f"{p.name} exited with status {p.returncode}")
        found = [x.client_of_pid(p.pid) for p in programs]
        return found if all(found) else None

    found = wait_for(f"{INSTANCES} windows", windows, timeout=120)
    shown = time.monotonic()
    # Placed once the window manager has framed each, and left there.
    time.sleep(SETTLED_S)
    frames = {w: x.frame(w) for w in found}
    off = {}
    for w, (fx, fy, fw, fh) in frames.items():
        want = centred_place(fw, fh)
        if (fx, fy) != want:
            off[hex(w)] = (fx - want[0], fy - want[1])
    print(f"{INSTANCES} instances: {INSTANCES - len(off)} centred, off by {sorted(off.values())}")
    desk.save_screen("instances")
    check(not off, f"{len(off)} of {INSTANCES} instances opened off the centre: {off}")
    deadline = shown + SETTLED_S + 1
    while time.monotonic() < deadline:
        for w, frame in frames.items():
            check(x.frame(w) == frame, f"{w:#x} moved from {frame[:2]} to {x.frame(w)[:2]}")
        time.sleep(0.2)
    for p in programs:
        p.terminate()
    for p in programs:
        p.wait(timeout=30)
        check(p.returncode == 0, f"{p.name} ended with status {p.returncode}")
    desk.start_program()


class SoundServer:
    """PipeWire as Debian runs it for a desktop: the daemon, its session manager and its PulseAudio
    server, in the session's runtime folder, with a sink that plays to nowhere. Counts the sounds
    played through it (its new sink inputs). Handed its sockets, as systemd's socket units do: the
    test listens on them, and each start of the servers takes them over (LISTEN_FDS), so that they
    stay open while the servers are gone and a client's connection waits for the next one."""

    # The servers' folders under the runtime folder, and the ones that take a socket over.
    SOCKETS = {"pipewire": "pipewire-0", "pipewire-pulse": "pulse/native"}
    generations = 0  # the servers started in this run, each one's logs apart

    def __init__(self, desk, handed=False):
        self.desk = desk
        self.played = 0
        self.procs = []
        self.sockets = {}
        if handed:
            runtime = desk.session.env["XDG_RUNTIME_DIR"]
            for name, path in self.SOCKETS.items():
                path = os.path.join(runtime, path)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if os.path.exists(path):
                    os.unlink(path)
                self.sockets[name] = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sockets[name].bind(path)
                self.sockets[name].listen(64)
        self.start()

    def spawn(self, name, n):
        if name not in self.sockets:
            return self.desk.session.spawn(f"{name}-{n}", [name])
        listening = self.sockets[name].fileno()

        def as_descriptor_3():
            os.dup2(listening, 3)
            os.set_inheritable(3, True)

        # The listening socket as descriptor 3 of the server, as systemd hands it over; the shell
        # gives the server its own process id, which it checks.
        return self.desk.session.spawn(
            f"{name}-{n}", ["sh", "-c", f"LISTEN_PID=$$ LISTEN_FDS=1 exec {name}"],
            close_fds=False, preexec_fn=as_descriptor_3)

    def start(self):
        SoundServer.generations += 1
        n = SoundServer.generations
        # The session manager gives up on a daemon that does not answer yet, and a killed one's
        # socket is left until the new daemon replaces it: the daemon first.
        self.procs = [self.spawn("pipewire", n)]
        wait_for("PipeWire", self._daemon_answers, timeout=30)
        self.procs += [self.spawn(name, n) for name in ("wireplumber", "pipewire-pulse")]
        wait_for("the PulseAudio server of PipeWire", lambda: self.pactl("info"), timeout=30)
        self.pactl("load-module", "module-null-sink", "sink_name=nowhere")
        self.pactl("set-default-sink", "nowhere")
        wait_for("the sink", lambda: "nowhere" in self.pactl("list", "short", "sinks"))
        self.subscription = self.desk.session.spawn_piped(f"pactl-subscribe-{n}",
                                                          ["pactl", "subscribe"])
        threading.Thread(target=self._follow, args=(self.subscription,), daemon=True).start()

    def _daemon_answers(self):
        path = os.path.join(self.desk.session.env["XDG_RUNTIME_DIR"], self.SOCKETS["pipewire"])
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(path)
            except OSError:
                return False
        return True

    def _follow(self, proc):
        for line in proc.stdout:
            if b"'new' on sink-input" in line:
                self.played += 1

    def pactl(self, *args):
        out = subprocess.run(["pactl", *args], env=self.desk.session.env, capture_output=True,
                             text=True, timeout=10)
        return out.stdout if out.returncode == 0 else None

    def stop(self):
        for proc in reversed(self.procs + [self.subscription]):
            proc.terminate()
            proc.wait(timeout=10)
        self._gone()

    def kill(self, remove_sockets=False):
        """Gone at once, as in a crash: its sockets are left dead (or held, when handed), or
        removed too."""
        for proc in self.procs:
            proc.kill()
        for proc in self.procs:
            proc.wait(timeout=10)
        self.subscription.terminate()
        self.subscription.wait(timeout=10)
        if remove_sockets:
            runtime = self.desk.session.env["XDG_RUNTIME_DIR"]
            for path in self.SOCKETS.values():
                os.unlink(os.path.join(runtime, path))
        self._gone()

    def _gone(self):
        # A handed socket takes a connection with no server behind it: pactl would wait.
        if not self.sockets:
            wait_for("the server to be gone", lambda: self.pactl("info") is None, timeout=10)

    def close(self):
        self.stop()
        for listening in self.sockets.values():
            listening.close()


def start_with_sound(desk):
    """The program as a desktop starts it: its sound library picks its own way to the sound."""
    env = dict(desk.session.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    desk.program = desk.session.spawn("tessiro", [desk.program_path], env=env)
    desk.find_window()


def count_down_through(desk, server, what):
    """A count-down whose every beep goes through the sound server, none to the X bell."""
    played, bells = server.played, desk.bells.count
    # A beep for each second from the first one shown down to 1, and perhaps one for a second
    # shown before the view was read.
    # Long enough for a loaded machine to read the window once before its beeps begin.
    beeps = desk.start_counting("8", desk.view()).seconds_left()
    desk.wait_view(f"{what}: the end", {"status": ENDED}, timeout=30)
    # The last beep's sound is announced a moment after it.
    wait_for(f"{what}: {beeps} beeps", lambda: server.played - played +
             desk.bells.count - bells >= beeps, timeout=10)
    time.sleep(0.5)
    through, rung = server.played - played, desk.bells.count - bells
    print(f"{what}: {through} beeps through the sound server, {rung} on the X bell")
    check(through >= beeps and rung == 0, f"{what}: of {beeps} or more beeps {through} went "
          f"through the sound server and {rung} to the X bell")


def test_sound_server(desk, args):
    """The beeps go through the sound server; after it restarts, and after it starts only once the
    program runs, the next count-down's beeps go through it again, none to the X bell."""
    desk.close_program()
    server = SoundServer(desk)
    start_with_sound(desk)
    count_down_through(desk, server, "the first count-down")
    server.stop()
    server.start()
    count_down_through(desk, server, "after the server's restart")
    desk.close_program()
    server.stop()
    start_with_sound(desk)
    server.start()
    count_down_through(desk, server, "the server started after the program")


# How the sound server goes in a count-down: killed with its sockets left dead, or removed; or
# killed with its sockets held open by the one that handed them over, as systemd's socket units
# do, which the program's new connection then waits on until the server is back.
SERVER_GONE = [("its sockets left dead", False, False), ("its sockets removed", False, True),
               ("its sockets handed over and held", True, False)]


def test_sound_server_gone(desk, args):
    """The sound server killed during a count-down: every beep after it rings the X bell, none is
    lost; the server back, the next count-down's beeps go through it again, none to the X bell."""
    desk.close_program()
    start_with_sound(desk)
    for what, handed, remove_sockets in SERVER_GONE:
        server = SoundServer(desk, handed)
        played, bells = server.played, desk.bells.count
        beeps = desk.start_counting("8", desk.view()).seconds_left()
        wait_for(f"{what}: a beep through the sound server", lambda: server.played > played,
                 timeout=20)
        # Between two beeps, so that none is on its way through the server as it goes.
        time.sleep(0.3)
        server.kill(remove_sockets)
        through = server.played - played
        desk.wait_view(f"{what}: the end", {"status": ENDED}, timeout=30)
        wait_for(f"{what}: {beeps} beeps", lambda: through + desk.bells.count - bells >= beeps,
                 timeout=10)
        time.sleep(0.5)
        rung = desk.bells.count - bells
        print(f"killed, {what}: {through} beeps through the sound server, then {rung} on the "
              "X bell")
        check(rung >= 1 and through + rung >= beeps,
              f"killed, {what}: of {beeps} or more beeps {through} went through the sound server "
              f"before and {rung} to the X bell after")
        server.start()
        count_down_through(desk, server, f"killed, {what}, the server back")
        server.close()


# Two monitors side by side, the primary at scale 1, the other at 2, as KDE Plasma sets it on X11.
SCALES = "1;2"
# The large captions of the idle window and their colours, which the screenshot must show.
LARGE_CAPTIONS = [("status", "purple"), ("clock", "black"), ("prompt", "blue")]


def test_monitor_scale(desk, args):
    """Moved onto the monitor of scale 2 the window takes that monitor's size at once, the window
    manager's fixed-size hints with it, and shows its whole layout; moved back, it is as before."""
    x = desk.x
    desk.close_program()
    desk.program_env = {"QT_SCREEN_SCALE_FACTORS": SCALES}
    desk.start_program()
    left, right = monitors.LAYOUTS[args.layout]
    frame = tuple(x.frame(desk.window)[:2])
    for monitor, scale in ((right, 2), (left, 1), (right, 2)):
        frame = move_window(desk, monitor.x + 300, monitor.y + 200, frame)
        want = tuple(round(v * scale) for v in CLIENT_SIZE)

        def fitted():
            size, hints = x.geometry(desk.window)[2:], x.size_hints(desk.window)
            return size == want and hints["minimum"] == want and hints["maximum"] == want

        try:
            desk.wait(f"the window at {want} on {monitor.name}", fitted, timeout=5)
        except TimeoutError:
            desk.save_screen(f"FAILED-scale-{monitor.name}")
            raise Failure(f"on {monitor.name} at scale {scale} the client area is "
                          f"{x.geometry(desk.window)[2:]}, its hints "
                          f"{x.size_hints(desk.window)}, not {want}") from None
        # What the screen shows where the layout puts the large captions, at this scale; the
        # screen reader's places are Qt's, which it does not scale per monitor.
        view = desk.view()
        picture = view.client_picture()
        for key, colour in LARGE_CAPTIONS:
            _, _, (left, top), size = timer.CONTROLS[key]
            size = size or timer.LAYOUT_SIZES[key]
            region = [round(v * scale) for v in (left, top, *size)]
            shown = observe.ink(picture.crop(*region), EXACT_PIXELS)
            if shown != colour:
                desk.save(view, f"FAILED-scale-{scale}-on-{monitor.name}")
                raise Failure(f"on {monitor.name} at scale {scale} the {key} shows {shown}, not "
                              f"{colour}, at {region} of the client area")
        desk.save(view, f"scale-{scale}-on-{monitor.name}")
        print(f"on {monitor.name} at scale {scale}: client area {want}, the layout inside it")
