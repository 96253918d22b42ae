# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktops the end-to-end tests run on: X11 window managers on Xvfb, and Wayland compositors
run headless with XWayland.

Each desktop knows how to start on a session's private folder and environment, and when it is
ready; the session then has DISPLAY (and, on Wayland, WAYLAND_DISPLAY) for its clients. What a
desktop cannot do at all is said here too, so that a test reports it instead of failing.
"""

import os
import pwd
import shutil
import subprocess
import threading

# Desktops whose window manager cannot keep a window above the others.
NO_ABOVE = {
    "sway": "sway has no 'above' state for X11 windows: _NET_WM_STATE_ABOVE is not offered",
}
# Desktops that maximise a window on request whatever its hints say (no maximise function, a fixed
# size).
MAXIMIZES_ANYWAY = {
    "fluxbox": "fluxbox maximises a window on a _NET_WM_STATE request whatever its hints say",
}
# Desktops that put a new floating window where they like, whatever it asks for.
NO_PLACEMENT = {
    "sway": "sway centres every new floating X11 window, whatever position it asks for",
}


class Desktop:
    name = None
    wayland = False
    tools = {}  # command: Debian package
    # Whether Alt+F4 from xdotool closes a window: the window manager binds it, and sees the X
    # server's keys (a Wayland compositor does not see what XTest sends to XWayland).
    alt_f4 = False
    # Whether it sees only monitors that have an output of their own (not RandR's monitors alone,
    # as xrandr --setmonitor makes on Xvfb): two monitors then need Xorg's dummy driver.
    monitors_need_outputs = False
    # Whether the focus follows the pointer: it leaves the program before the user's click.
    follows_mouse = False
    # The processors its test counts as under ctest: a compositor that loads for seconds of CPU at
    # its start counts as two, so that no more of them start side by side than the cores can carry.
    processors = 1

    def __init__(self, session):
        self.session = session

    def start(self, env):
        """Starts the desktop; returns once it manages windows. May update env."""
        raise NotImplementedError

    def activate(self, x, window):
        """Brings an X window to the front with the focus, as a taskbar does."""
        x.run("xdotool", "windowactivate", str(window))

    def activate_command(self):
        """The same as a shell command, with the window as $1."""
        return 'xdotool windowactivate "$1"'

    def close(self, x, window):
        """Closes an X window as its title bar's close button does."""
        x.run("wmctrl", "-i", "-c", str(window))

    def focus_browser(self, browser):
        """The user clicks into the native Wayland page (a process of wayland_browser): where the
        compositor gives no way to click, the page maps itself anew, and takes the focus so."""
        browser.stdin.write(b"focus\n")
        browser.stdin.flush()


class XDesktop(Desktop):
    """A window manager on the session's Xvfb."""

    argv = None

    def start(self, env):
        self.session.start_x_server(env)
        self.session.spawn(self.name, self.command(env), env=env)
        self.session.wait_for_wm(self.name, env)

    def command(self, env):
        return self.argv


class Openbox(XDesktop):
    name = "openbox"
    tools = {"openbox": "openbox"}
    alt_f4 = True
    options = []

    def start(self, env):
        self.session.start_x_server(env)
        # openbox runs the start-up command once it manages the screen: windows mapped before
        # that may be left unmanaged.
        ready = os.path.join(self.session.root, "openbox-ready")
        self.session.spawn("openbox", ["openbox", "--sm-disable", *self.options,
                                       "--startup", f"touch {ready}"], env=env)
        self.session.wait_for_file("openbox to manage the screen", ready)


class OpenboxFollowMouse(Openbox):
    """openbox with the focus following the pointer, as many set it (its delay as it ships)."""
    name = "openbox.follow-mouse"
    follows_mouse = True

    def start(self, env):
        config = os.path.join(self.session.root, "openbox-rc.xml")
        with open("/etc/xdg/openbox/rc.xml") as f:
            text = f.read()
        with open(config, "w") as f:
            f.write(text.replace("<followMouse>no</followMouse>", "<followMouse>yes</followMouse>"))
        self.options = ["--config-file", config]
        super().start(env)


class OpenboxSession(Openbox):
    """openbox as a client of Debian's session manager, xsm, which starts it; a logout ends the
    session (openbox first takes down its frames), and a login starts a new one."""
    name = "openbox.xsm"
    tools = dict(Openbox.tools, xsm="x11-session-utils")

    def start(self, env):
        self.session.start_x_server(env)
        self.env, self.logins = env, 0
        self.login()

    def login(self):
        """A new session, in a folder of its own so that xsm starts its startup file and offers
        no saved session; its clients find it through SESSION_MANAGER and its ICE authority."""
        from desk.session import wait_for  # which imports this module
        self.logins += 1
        home = os.path.join(self.session.root, f"xsm-{self.logins}")
        os.makedirs(home)
        ready, address = os.path.join(home, "openbox-ready"), os.path.join(home, "address")
        self.gone = os.path.join(home, "openbox-gone")
        script = os.path.join(home, "window-manager")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$SESSION_MANAGER" > {address}\n'
                    f'openbox --startup "touch {ready}"\ntouch {self.gone}\n')
        os.chmod(script, 0o755)
        with open(os.path.join(home, ".xsmstartup"), "w") as f:
            f.write(script + "\n")
        self.env["ICEAUTHORITY"] = os.path.join(home, "ICEauthority")
        self.xsm = self.session.spawn(f"xsm-{self.logins}", ["xsm"], env=dict(self.env, HOME=home))

        def up():
            self.session._check_alive(self.xsm)
            return os.path.exists(ready) and os.path.exists(address)
        wait_for("openbox to manage the screen in the new session", up, timeout=30)
        with open(address) as f:
            self.env["SESSION_MANAGER"] = f.read().strip()

    def logout(self):
        """xsm's shutdown on SIGTERM: every client saves, and is told to die."""
        from desk.session import wait_for
        self.xsm.terminate()
        self.xsm.wait(timeout=30)
        wait_for("openbox to end with the session", lambda: os.path.exists(self.gone), timeout=30)


class Xfwm4(XDesktop):
    name = "xfwm4"
    tools = {"xfwm4": "xfwm4"}
    monitors_need_outputs = True
    argv = ["xfwm4", "--compositor=off", "--sm-client-disable"]


class KWinX11(XDesktop):
    name = "kwin_x11"
    tools = {"kwin_x11": "kwin-x11"}
    processors = 2
    argv = ["kwin_x11", "--replace"]

    def start(self, env):
        # No compositing on Xvfb: it has no GPU, and kwin would render every frame in software.
        env.setdefault("KWIN_COMPOSE", "N")
        super().start(env)


class KWinX11FollowMouse(KWinX11):
    """kwin with its focus policy "Focus follows mouse", as KDE's settings offer it."""
    name = "kwin_x11.follow-mouse"
    follows_mouse = True

    def start(self, env):
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "kwinrc"), "a") as f:
            f.write("[Windows]\nFocusPolicy=FocusFollowsMouse\n")
        super().start(env)


class MutterX11(XDesktop):
    name = "mutter"
    tools = {"mutter": "mutter"}
    processors = 2
    argv = ["mutter", "--x11", "--replace", "--sm-disable"]


class Fluxbox(XDesktop):
    name = "fluxbox"
    tools = {"fluxbox": "fluxbox"}

    def command(self, env):
        # Its style sets a wallpaper, and where that fails (a loaded machine) it shows a message
        # box: leave the background alone.
        overlay = os.path.join(self.session.root, "fluxbox.overlay")
        init = os.path.join(self.session.root, "fluxbox.init")
        with open(overlay, "w") as f:
            f.write("background: none\n")
        with open(init, "w") as f:
            f.write(f"session.styleOverlay: {overlay}\n")
        return ["fluxbox", "-rc", init]


class IceWM(XDesktop):
    name = "icewm"
    tools = {"icewm": "icewm"}
    argv = ["icewm"]


class I3(XDesktop):
    name = "i3"
    tools = {"i3": "i3-wm"}
    follows_mouse = True  # i3's default: focus_follows_mouse yes

    def command(self, env):
        # Without a configuration, i3 starts its configuration wizard.
        config = os.path.join(self.session.root, "i3.config")
        with open(config, "w") as f:
            f.write("font pango:DejaVu Sans 8\n")
        return ["i3", "-c", config]


class LateFrame(XDesktop):
    """late_frame_wm, a window manager of the tests' own (tests/e2e/LateFrameWm.cpp): it maps a new
    frame, its extents set, before it puts it in its place, as kwin_wayland does now and then."""
    name = "late-frame"
    program = "late_frame_wm"  # where the build put it, told by the test

    def command(self, env):
        return [self.program]


class BareX(Desktop):
    """Xvfb and no window manager: the focus stays wherever a client puts it, also on no window,
    as under XWayland while a native Wayland window has it."""
    name = "bare-x"

    def start(self, env):
        self.session.start_x_server(env)


X11_SOCKETS = "/tmp/.X11-unix"


class WaylandDesktop(Desktop):
    """A compositor run headless, with XWayland for X11 clients. The compositor starts a command
    of ours inside its session, which writes down the displays it was given."""

    wayland = True

    def start(self, env):
        # XWayland puts its socket there, and kwin's will not start where the folder is missing (a
        # fresh machine on which no X server has run yet); every X server makes it so.
        try:
            os.mkdir(X11_SOCKETS)
            os.chmod(X11_SOCKETS, 0o1777)
        except FileExistsError:
            pass
        folder = self.report_folder()
        self.ready = os.path.join(folder, "displays")
        script = os.path.join(folder, "report-displays")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n" + self.before_report() +
                    f'printf "%s\\n%s\\n%s\\n" "$WAYLAND_DISPLAY" "$DISPLAY" "$XAUTHORITY" '
                    f'> {self.ready}.tmp && mv {self.ready}.tmp {self.ready}\n'
                    "exec sleep infinity\n")
        os.chmod(script, 0o755)
        self.launch(env, script)
        self.session.wait_for_file(f"{self.name} to start", self.ready, timeout=60)
        with open(self.ready) as f:
            wayland, display, xauthority = (f.read().split("\n") + ["", "", ""])[:3]
        if not display:
            raise RuntimeError(f"{self.name} started no XWayland")
        # An absolute socket path: our clients keep a runtime folder of their own.
        if not os.path.isabs(wayland):
            wayland = os.path.join(self.runtime, wayland)
        env["WAYLAND_DISPLAY"] = wayland
        env["DISPLAY"] = display
        if xauthority:
            env["XAUTHORITY"] = xauthority
        self.session.display = display
        self.session.wait_for_wm(self.name, env)

    def report_folder(self):
        return self.session.root

    def before_report(self):
        return ""

    def launch(self, env, command):
        raise NotImplementedError


class Sway(WaylandDesktop):
    name = "sway"
    tools = {"sway": "sway", "Xwayland": "xwayland", "swaymsg": "sway",
             "xhost": "x11-xserver-utils"}
    USER = "nobody"  # sway refuses to run as root

    def report_folder(self):
        user = pwd.getpwnam(self.USER)
        self.runtime = os.path.join(self.session.root, "sway-runtime")
        os.makedirs(self.runtime, mode=0o700)
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        return self.runtime

    def before_report(self):
        # XWayland lets in only the user who runs the compositor.
        return f"xhost +SI:localuser:{pwd.getpwuid(os.getuid()).pw_name} >/dev/null\n"

    def launch(self, env, command):
        user = pwd.getpwnam(self.USER)
        config = os.path.join(self.session.root, "sway.config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1024x768\n"
                    "xwayland force\n"
                    f"exec {command}\n")
        os.chmod(self.session.root, 0o755)
        os.chmod(config, 0o644)
        sway_env = dict(env, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime,
                        WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman")
        sway_env.pop("DISPLAY", None)
        self.session.spawn("sway", ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                                    "--clear-groups", "--", "sway", "-c", config], env=sway_env)

    def ipc_socket(self):
        sockets = [s for s in os.listdir(self.runtime) if s.startswith("sway-ipc.")]
        return os.path.join(self.runtime, sockets[0])

    # sway takes no activation request from an X client: its own command does it.
    def activate(self, x, window):
        subprocess.run(["swaymsg", "-s", self.ipc_socket(), f"[id={window}] focus"],
                       capture_output=True, check=True, timeout=30)

    def activate_command(self):
        return f'swaymsg -s {self.ipc_socket()} "[id=$1] focus" >/dev/null'

    def close(self, x, window):
        subprocess.run(["swaymsg", "-s", self.ipc_socket(), f"[id={window}] kill"],
                       capture_output=True, check=True, timeout=30)


class MutterWayland(WaylandDesktop):
    name = "mutter-wayland"
    processors = 2
    tools = {"mutter": "mutter", "Xwayland": "xwayland"}

    def launch(self, env, command):
        self.runtime = env["XDG_RUNTIME_DIR"]
        self.session.spawn("mutter", ["mutter", "--wayland", "--headless", "--sm-disable",
                                      "--virtual-monitor", "1024x768",
                                      "--wayland-display", "wayland-tessiro", "--", command],
                           env=env)


    # mutter gives a newly mapped window no focus without the user's say: the user's click comes
    # through its remote desktop service, into the page's top-left corner.
    def focus_browser(self, browser):
        from gi.repository import GLib
        with self.lock:
            if self.pointer is None:
                self.pointer = self._remote_desktop()
            for method, args in (("NotifyPointerMotionRelative", ("(dd)", (-5000.0, -5000.0))),
                                 ("NotifyPointerMotionRelative", ("(dd)", (60.0, 100.0))),
                                 ("NotifyPointerButton", ("(ib)", (BTN_LEFT, True))),
                                 ("NotifyPointerButton", ("(ib)", (BTN_LEFT, False)))):
                self._call(self.pointer, "org.gnome.Mutter.RemoteDesktop.Session", method,
                           GLib.Variant(*args))

    lock = threading.Lock()
    pointer = None

    def _remote_desktop(self):
        from gi.repository import Gio
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.session.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        # The session lives as long as this connection.
        path = self._call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                          "CreateSession", None).unpack()[0]
        self._call(path, "org.gnome.Mutter.RemoteDesktop.Session", "Start", None)
        return path

    def _call(self, path, interface, method, args):
        from gi.repository import Gio
        return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args,
                                  None, Gio.DBusCallFlags.NONE, 10000, None)


BTN_LEFT = 272  # linux/input-event-codes.h


class KWinWayland(WaylandDesktop):
    name = "kwin_wayland"
    processors = 2
    tools = {"kwin_wayland": "kwin-wayland", "Xwayland": "xwayland"}

    def launch(self, env, command):
        self.runtime = env["XDG_RUNTIME_DIR"]
        # The installed binary carries a file capability that a sandbox may refuse to grant;
        # a copy carries none.
        binary = os.path.join(self.session.root, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)
        kwin_env = dict(env, KWIN_COMPOSE="Q")
        kwin_env.pop("DISPLAY", None)
        self.session.spawn("kwin_wayland", [binary, "--virtual", "--xwayland", "--width", "1024",
                                            "--height", "768", "--socket", "wayland-tessiro",
                                            "--no-lockscreen", "--no-global-shortcuts",
                                            command], env=kwin_env)


DESKTOPS = {d.name: d for d in (BareX, Openbox, OpenboxFollowMouse, OpenboxSession, Xfwm4,
                                KWinX11, KWinX11FollowMouse, MutterX11, Fluxbox, IceWM, I3, Sway,
                                MutterWayland, KWinWayland, LateFrame)}
