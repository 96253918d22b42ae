# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop: a session bus with the accessibility bus, and a desktop from desktops.py
(openbox on Xvfb unless told otherwise).

Everything runs under a fresh home and runtime folder and never touches the user's display or
buses. Every process started here, and every one the buses start on demand, carries a marker in
its environment, so that closing the session ends exactly those processes and no others.
"""

import importlib.util
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

from desk import desktops, monitors as monitor_layouts

MARKER = "TESSIRO_DESK_SESSION"

# What a session needs from the machine, with the Debian package that brings it; its users name
# theirs (Session's tools), and each desktop its own (desktops.py).
NEEDED = {
    "Xvfb": "xvfb",
    "xprop": "x11-utils",
    "dbus-daemon": "dbus-daemon",
    "setpriv": "util-linux",
}
AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The dummy driver's one device, with the modes of the layouts' monitors.
XORG_DUMMY_CONFIG = """Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "2560x1440" 146.25 2560 2680 2944 3328 1440 1443 1448 1468 -hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual {width} {height}
  EndSubSection
EndSection
"""
# The screen of a desk of one monitor, in pixels, and as Xvfb takes it.
SCREEN_SIZE = (1024, 768)
SCREEN = f"{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}x24"


class Failure(Exception):
    """A check that failed, or a process that died: waiting longer cannot help."""


class SetupError(Failure):
    pass


def wait_for(what, condition, timeout=30.0, interval=0.05):
    """Polls condition() until it returns something true and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Failure:
            raise
        except Exception as error:  # a probe that cannot answer yet is retried
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


def _dying_with_the_test(argv):
    # A test killed outright (a time limit) must not leave its X server behind.
    return ["setpriv", "--pdeathsig", "TERM", "--", *argv]


def missing_tools(desktop="openbox", tools=None, accessibility=False):
    """What is missing of a session's own needs, the desktop's and tools ({command: package})."""
    needed = dict(NEEDED, **desktops.DESKTOPS[desktop].tools, **(tools or {}))
    missing = [f"{tool} ({pkg})" for tool, pkg in needed.items() if not shutil.which(tool)]
    if accessibility and not os.access(AT_SPI_LAUNCHER, os.X_OK):
        missing.append(f"{AT_SPI_LAUNCHER} (at-spi2-core)")
    if accessibility and importlib.util.find_spec("pyatspi") is None:
        missing.append(f"pyatspi for {sys.executable} (python3-pyatspi)")
    return missing


class Session:
    """Use as a context manager; leaving it ends every process of the session.

    tools: the commands its users run on it, {command: Debian package}; accessibility: they read
    the accessibility tree; screen: Xvfb's; bus: a session bus, or an address where none answers,
    so that nothing is started on demand; monitors: RandR monitors (desk.monitors) on an Xvfb
    screen that holds them, set before the desktop starts.
    """

    def __init__(self, logs, desktop="openbox", tools=None, accessibility=False, screen=SCREEN,
                 bus=True, monitors=None):
        self.logs = logs
        self.desktop = desktops.DESKTOPS[desktop](self)
        self.tools, self.accessibility = tools, accessibility
        self.monitors = monitors
        if monitors:
            screen = monitor_layouts.screen(monitors)
            self.tools = dict(tools or {}, xrandr="x11-xserver-utils")
            if self.desktop.monitors_need_outputs:
                self.tools.update(Xorg="xserver-xorg-core")
        self.screen, self.bus = screen, bus
        self.procs = []
        self.token = uuid.uuid4().hex
        self.root = tempfile.mkdtemp(prefix="tessiro-desk-")
        self.display = None
        self.env = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- start-up ------------------------------------------------------------------------------

    def _base_env(self):
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(home, mode=0o700)
        os.makedirs(runtime, mode=0o700)
        keep = ("PATH", "TZ", "TERM")
        env = {k: v for k, v in os.environ.items() if k in keep}
        env.update({
            MARKER: self.token,
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            # The clock reads "nn:ss" and the minutes take "." in this locale.
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        return env

    def spawn(self, name, argv, env=None, **kwargs):
        log = open(os.path.join(self.logs, f"{name}.log"), "wb")
        proc = subprocess.Popen(_dying_with_the_test(argv), env=env or self.env,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                **kwargs)
        log.close()
        proc.name = name
        self.procs.append(proc)
        return proc

    def spawn_fed(self, name, argv):
        """A helper that the test tells what to do on its standard input."""
        log = open(os.path.join(self.logs, f"{name}.log"), "wb")
        proc = subprocess.Popen(_dying_with_the_test(argv), env=self.env, stdin=subprocess.PIPE,
                                stdout=log, stderr=subprocess.STDOUT)
        log.close()
        proc.name = name
        self.procs.append(proc)
        return proc

    def spawn_piped(self, name, argv, env=None):
        """A helper whose standard output the test reads."""
        proc = subprocess.Popen(_dying_with_the_test(argv), env=env or self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        proc.name = name
        self.procs.append(proc)
        return proc

    def _check_alive(self, proc):
        if proc.poll() is not None:
            raise SetupError(f"{proc.name} exited with status {proc.returncode}; "
                             f"see {os.path.join(self.logs, proc.name + '.log')}")

    def _start(self):
        missing = missing_tools(self.desktop.name, self.tools, self.accessibility)
        if missing:
            raise SetupError("missing: " + ", ".join(missing) +
                             "; install tools/debian-packages.txt (tools/install-deps)")
        env = self._base_env()

        if self.bus:
            # A private session bus; it starts the accessibility bus launcher on demand.
            bus = self.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork",
                                             "--nopidfile", "--print-address=1"], env=env)
            bus.stdout_path = os.path.join(self.logs, "dbus-daemon.log")
            address = wait_for("the session bus address", lambda: self._bus_address(bus), 20)
        else:
            address = "unix:path=" + os.path.join(self.root, "no-bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = address

        self.desktop.start(env)
        self.env = env

    def start_x_server(self, env):
        """Xvfb, or Xorg with the dummy driver where the desktop wants monitors with outputs."""
        if self.monitors and self.desktop.monitors_need_outputs:
            self._start_display("Xorg", self._xorg_argv(), env)
            self._set_outputs(env)
            return
        self._start_display("Xvfb", ["Xvfb", "-screen", "0", self.screen, "-nolisten", "tcp",
                                     "-noreset"], env)
        if self.monitors:
            self._set_monitors(env)

    def _start_display(self, name, argv, env):
        # -displayfd lets the server pick a free display number, so parallel tests never meet.
        read_fd, write_fd = os.pipe()
        server = self.spawn(name, argv[:1] + ["-displayfd", str(write_fd)] + argv[1:], env=env,
                            pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd, "rb") as pipe:
            ready = select.select([pipe], [], [], 60)[0]
            number = pipe.readline().strip() if ready else b""
        if not number:
            self._check_alive(server)
            raise SetupError(f"{name} reported no display number")
        self.display = ":" + number.decode()
        env["DISPLAY"] = self.display

    def _set_monitors(self, env):
        for command in monitor_layouts.commands(self.monitors):
            self._xrandr(env, *command[1:])
        self._check_monitors(env)

    def _xorg_argv(self):
        """Xorg with the dummy driver, a framebuffer that holds every monitor, and the modes of
        the layouts' monitors. It must take no virtual terminal of the machine's: it shares the
        one it was started on and never switches."""
        width, height = self.screen.split("x")[:2]
        config = os.path.join(self.root, "xorg.conf")
        with open(config, "w") as f:
            f.write(XORG_DUMMY_CONFIG.format(width=width, height=height))
        empty = os.path.join(self.root, "xorg.conf.d")
        os.makedirs(empty, exist_ok=True)
        return ["Xorg", "-config", config, "-configdir", empty, "-noreset", "-nolisten", "tcp",
                "-sharevts", "-novtswitch", "-logfile", os.path.join(self.logs, "Xorg.0.log")]

    def _set_outputs(self, env):
        """Each monitor on an output of the dummy driver's."""
        args = ["--fb", self.screen.rsplit("x", 1)[0]]
        for n, m in enumerate(self.monitors):
            mode = f"{m.width}x{m.height}"
            if n:
                self._xrandr(env, "--addmode", f"DUMMY{n}", mode)
            args += ["--output", f"DUMMY{n}", "--mode", mode, "--pos", f"{m.x}x{m.y}"]
            if m.primary:
                args.append("--primary")
        self._xrandr(env, *args)
        self._check_monitors(env, named=False)

    def _xrandr(self, env, *args):
        subprocess.run(["xrandr", *args], env=env, capture_output=True, check=True, timeout=30)

    def _check_monitors(self, env, named=True):
        listed = subprocess.run(["xrandr", "--listmonitors"], env=env, capture_output=True,
                                text=True, check=True, timeout=30).stdout
        def key(m):
            return m[1:] if not named else m
        found = sorted(map(key, monitor_layouts.parse_list(listed)))
        if found != sorted(map(key, self.monitors)):
            raise SetupError(f"the X server's monitors are not those asked for:\n{listed}")

    def wait_for_file(self, what, path, timeout=30):
        wait_for(what, lambda: self._alive_and(lambda: os.path.exists(path)), timeout)

    def wait_for_wm(self, name, env, timeout=60):
        """Until the window manager has announced itself on the root window (EWMH)."""
        def announced():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                 capture_output=True, text=True, timeout=10).stdout
            return "window id #" in out
        wait_for(f"{name} to manage the screen", lambda: self._alive_and(announced), timeout)

    def _bus_address(self, bus):
        self._check_alive(bus)
        with open(bus.stdout_path) as f:
            line = f.readline().strip()
        return line if line.startswith("unix:") else None

    def _alive_and(self, condition):
        for proc in self.procs:
            self._check_alive(proc)
        return condition()

    # -- shut-down -----------------------------------------------------------------------------

    def _marked_pids(self):
        pids = []
        needle = f"{MARKER}={self.token}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if needle in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                continue
        return pids

    def close(self):
        # Clients first, the X server last, so that nothing complains of a lost display.
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        # What the buses started on demand (the accessibility bus and its registry).
        for sig, grace in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
            pids = self._marked_pids()
            if not pids:
                break
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline and self._marked_pids():
                time.sleep(0.05)
        shutil.rmtree(self.root, ignore_errors=True)
