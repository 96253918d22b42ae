# SPDX-License-Identifier: GPL-3.0-or-later
"""Looking at the desktop from outside the program: window manager properties, screenshots,
the accessibility tree, and the X bell."""

import collections
import ctypes
import os
import re
import struct
import subprocess
import sys
import threading
import zlib

# -- the window manager ------------------------------------------------------------------------


class X:
    """The X server and its window manager, through xprop, xwininfo and xdotool."""

    def __init__(self, env):
        self.env = env

    def run(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True,
                              check=True, timeout=30).stdout

    def prop(self, name, window="root"):
        where = ["-root"] if window == "root" else ["-id", str(window)]
        return self.run("xprop", *where, name)

    def window_list(self, name, window="root"):
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", self.prop(name, window))]

    def atoms(self, name, window):
        out = self.prop(name, window)
        return set(re.findall(r"_NET_[A-Z_]+", out.split("=", 1)[1])) if "=" in out else set()

    def text(self, name, window):
        m = re.search(r'= "(.*)"$', self.prop(name, window).strip())
        return m.group(1) if m else None

    def cardinals(self, name, window):
        out = self.prop(name, window)
        return [int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[1])] if "=" in out else []

    def client_of_pid(self, pid):
        """The managed top-level window of a process, once the window manager has taken it."""
        for window in self.window_list("_NET_CLIENT_LIST"):
            if self.cardinals("_NET_WM_PID", window) == [pid]:
                return window
        return None

    def active_window(self):
        windows = self.window_list("_NET_ACTIVE_WINDOW")
        return windows[0] if windows else None

    def focus(self):
        """The window that has the X focus, or None where it is on no window (PointerRoot too)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            raise RuntimeError(f"cannot open the display {self.env['DISPLAY']}")
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        x11.XGetInputFocus(display, ctypes.byref(window), ctypes.byref(revert))
        x11.XCloseDisplay(display)
        return window.value if window.value > 1 else None

    def parent(self, window):
        out = self.run("xwininfo", "-children", "-id", str(window))
        return int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)

    def stacking(self):
        """Managed windows from bottom to top."""
        return self.window_list("_NET_CLIENT_LIST_STACKING")

    def geometry(self, window):
        """Client area on the screen: x, y, width, height."""
        out = self.run("xwininfo", "-id", str(window))
        field = {k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))
                 for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (field["Absolute upper-left X"], field["Absolute upper-left Y"], field["Width"],
                field["Height"])

    def frame(self, window, client=None):
        """The outer frame on the screen, title bar included: x, y, width, height. As the window
        manager says (_NET_FRAME_EXTENTS), or where it does not say, its frame window."""
        x, y, w, h = client or self.geometry(window)
        extents = self.cardinals("_NET_FRAME_EXTENTS", window)
        if extents:
            left, right, top, bottom = extents
            return x - left, y - top, w + left + right, h + top + bottom
        top_level = window
        while (parent := self.parent(top_level)) != self.root():
            top_level = parent
        return self.geometry(top_level) if top_level != window else (x, y, w, h)

    def root(self):
        if not hasattr(self, "_root"):
            out = self.run("xwininfo", "-root")
            self._root = int(re.search(r"Window id: (0x[0-9a-f]+)", out).group(1), 16)
        return self._root

    def size_hints(self, window):
        out = self.prop("WM_NORMAL_HINTS", window)
        hints = {}
        for kind in ("minimum", "maximum"):
            m = re.search(rf"program specified {kind} size: (\d+) by (\d+)", out)
            hints[kind] = (int(m.group(1)), int(m.group(2))) if m else None
        return hints

    def click(self, x, y, button=1, repeat=1):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "--repeat",
                 str(repeat), str(button))

    def alt_drag(self, start, end, button):
        self.run("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), "keydown", "alt",
                 "mousedown", str(button), "mousemove", "--sync", str(end[0]), str(end[1]),
                 "mouseup", str(button), "keyup", "alt")

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "30", text)


# -- screenshots -------------------------------------------------------------------------------

COLOURS = {
    "purple": (128, 0, 128),
    "blue": (0, 0, 255),
    "red": (255, 0, 0),
    "yellow": (255, 255, 0),
    "black": (0, 0, 0),
}


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, as far as a ZPixmap of the screen needs it."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
Z_PIXMAP = 2


class Picture:
    """An RGB image: the screen, a window as xwd dumped it, or a part of either."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def of_window(cls, x, window="root"):
        """What the window shows on the screen, its subwindows included."""
        where = ["-root"] if window == "root" else ["-id", str(window)]
        data = subprocess.run(["xwd", *where, "-silent"], env=x.env, capture_output=True,
                              check=True, timeout=30).stdout
        return cls.from_xwd(data)

    @classmethod
    def of_screen(cls, x):
        """The screen's pixels as the X server holds them. Not xwd -root: with windows of more
        than one colormap on the screen (every Qt window has its own), xwd puts the picture
        together window by window, and draws some windows black that the screen shows."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x11.XRootWindow.restype = ctypes.c_ulong
        x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Xlib's own handler ends the process on an error (no screen to read, under a rootless
        # XWayland): the capture fails instead.
        errors = []
        handler = X_ERROR_HANDLER(lambda display, event: errors.append(event) or 0)
        x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
        x11.XSetErrorHandler.restype = X_ERROR_HANDLER
        previous = x11.XSetErrorHandler(handler)
        display = x11.XOpenDisplay(x.env["DISPLAY"].encode())
        try:
            if not display:
                raise RuntimeError(f"cannot open the display {x.env['DISPLAY']}")
            screen = x11.XDefaultScreen(display)
            width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
            image = x11.XGetImage(display, x11.XRootWindow(display, screen), 0, 0, width, height,
                                  ctypes.c_ulong(-1).value, Z_PIXMAP)
            if not image or errors:
                raise RuntimeError("the X server gave no picture of the screen")
            try:
                head = image.contents
                data = ctypes.string_at(head.data, head.bytes_per_line * head.height)
                return cls.from_pixels(width, height, data, head.bytes_per_line,
                                       head.bits_per_pixel, head.byte_order,
                                       (head.red_mask, head.green_mask, head.blue_mask))
            finally:
                x11.XFree(ctypes.c_void_p(image.contents.data))
                x11.XFree(image)
        finally:
            if display:
                x11.XCloseDisplay(display)
            x11.XSetErrorHandler(previous)

    @classmethod
    def from_xwd(cls, data):
        (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
         blue_mask, _bits_per_rgb, _entries, ncolors) = struct.unpack(">20I", data[:80])
        if pixmap_format != 2:
            raise ValueError(f"unexpected xwd image: format {pixmap_format}")
        start = header_size + ncolors * 12
        return cls.from_pixels(width, height, data[start:], bytes_per_line, bits_per_pixel,
                               byte_order, (red_mask, green_mask, blue_mask))

    @classmethod
    def from_pixels(cls, width, height, data, bytes_per_line, bits_per_pixel, byte_order, masks):
        """From rows of pixels in the X server's ZPixmap layout."""
        if bits_per_pixel not in (24, 32):
            raise ValueError(f"unexpected image: {bits_per_pixel} bits per pixel")
        size = bits_per_pixel // 8
        # Depth 24 keeps each colour in a byte of its own: pick the bytes by slicing.
        offsets = []
        for mask in masks:
            shift = (mask & -mask).bit_length() - 1
            if mask >> shift != 0xFF or shift % 8:
                raise ValueError(f"unexpected colour mask {mask:#x}")
            offsets.append(shift // 8 if byte_order == 0 else size - 1 - shift // 8)
        rows = (row * bytes_per_line for row in range(height))
        pixels = b"".join(data[first:first + width * size] for first in rows)
        rgb = bytearray(width * height * 3)
        for channel, offset in enumerate(offsets):
            rgb[channel::3] = pixels[offset::size]
        return cls(width, height, bytes(rgb))

    def crop(self, x, y, width, height):
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, self.width), min(y + height, self.height)
        rows = [self.rgb[(r * self.width + x0) * 3:(r * self.width + x1) * 3]
                for r in range(y0, y1)]
        return Picture(max(x1 - x0, 0), max(y1 - y0, 0), b"".join(rows))

    def pixels(self):
        rgb = self.rgb
        return (tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3))

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[r * self.width * 3:(r + 1) * self.width * 3]
                       for r in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


# How far, in RGB units, a glyph's pixel may lie off the way from background to colour, and how
# many such pixels make a text.
BLEND_TOLERANCE = 24
MIN_TEXT_PIXELS = 8


def ink(picture, exact_needed=0):
    """The named colour that a label's text is drawn in, or None where no text shows in one.

    Antialiasing blends a glyph's edges into the background, so a pixel counts for a colour when
    it lies on the way from the background to that colour, at least half way. Large text also has
    solid strokes: exact_needed asks for that many pixels of exactly the colour.
    """
    counts = collections.Counter(picture.pixels())
    if not counts:
        return None
    background = counts.most_common(1)[0][0]
    votes = dict.fromkeys(COLOURS, 0)
    exact = dict.fromkeys(COLOURS, 0)
    for pixel, n in counts.items():
        if pixel == background:
            continue
        q = [p - b for p, b in zip(pixel, background)]
        for name, colour in COLOURS.items():
            if pixel == colour:
                exact[name] += n
            d = [c - b for c, b in zip(colour, background)]
            dd = sum(v * v for v in d)
            if not dd:
                continue
            a = sum(qv * dv for qv, dv in zip(q, d)) / dd
            off = sum((qv - a * dv) ** 2 for qv, dv in zip(q, d)) ** 0.5
            if 0.5 <= a <= 1.05 and off <= BLEND_TOLERANCE:
                votes[name] += n
    name = max(votes, key=votes.get)
    if votes[name] < MIN_TEXT_PIXELS or exact[name] < exact_needed:
        return None
    return name


# The error box's stop icon, a red disc with a white cross at the style's 32 px: some 570 pixels
# of it are red. A text in red, or a rectangle left black, has far fewer.
STOP_RED, STOP_RED_PIXELS = ((160, 255), (0, 100), (0, 100)), 200


def stop_icon(picture):
    """Whether the picture holds the stop icon's red disc and its white cross."""
    red = white = 0
    for pixel in picture.pixels():
        if all(low <= v <= high for v, (low, high) in zip(pixel, STOP_RED)):
            red += 1
        elif min(pixel) >= 245:
            white += 1
    return red >= STOP_RED_PIXELS and white >= MIN_TEXT_PIXELS


# -- the X bell --------------------------------------------------------------------------------


class BellCounter:
    """Counts the bells that the X server rings, as XKB reports them to a listening client.

    The listener is a process of its own (xbell.py): Xlib ends the whole process that holds a
    connection when the server goes away, which the session's end does."""

    def __init__(self, session):
        listener = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xbell.py")
        self._proc = session.spawn_piped("xbell", [sys.executable, "-B", "-E", "-s", listener])
        self._lock = threading.Lock()
        self._count = 0
        self._ready = threading.Event()
        threading.Thread(target=self._follow, daemon=True).start()
        if not self._ready.wait(30):
            raise RuntimeError("the bell listener did not start")

    def _follow(self):
        for line in self._proc.stdout:
            if line.startswith(b"ready"):
                self._ready.set()
            elif line.startswith(b"bell"):
                with self._lock:
                    self._count += 1

    @property
    def count(self):
        with self._lock:
            return self._count


# -- the accessibility tree --------------------------------------------------------------------


class Controls:
    """The controls of one program's window as its accessibility tree shows them."""

    def __init__(self, pid, window_title):
        import pyatspi  # only here: importing it connects to the session's buses

        self._pyatspi = pyatspi
        self.pid = pid
        self.title = window_title
        self._window = None

    def _find_window(self):
        desktop = self._pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.get_process_id() != self.pid:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and window.name == self.title:
                    return window
        return None

    def window(self):
        if self._window is None:
            self._window = self._find_window()
        return self._window

    def accessibles(self, nested=False):
        """The window's controls as the tree has them, read afresh: those in panels too where
        nested is true."""
        window = self.window()
        if window is None:
            raise LookupError(f"no accessible window {self.title!r} of process {self.pid}")
        # Read afresh: only events keep a cached value current, and they need a main loop, which
        # this test does not run.
        window.clearCache()
        found = []
        pending = [window.getChildAtIndex(i) for i in range(window.childCount)]
        while pending:
            acc = pending.pop(0)
            acc.clearCache()
            if nested:
                pending += [acc.getChildAtIndex(i) for i in range(acc.childCount)]
            found.append(acc)
        return found

    def read(self, nested=False):
        """Every control: role, name, description, text, states and extents on the screen. Those
        in panels too where nested is true."""
        return [self.describe(acc) for acc in self.accessibles(nested)]

    def describe(self, acc):
        """One control: role, name, description, text, states and extents on the screen."""
        pyatspi = self._pyatspi
        states = acc.getState()
        text = None
        try:
            t = acc.queryText()
            text = t.getText(0, -1)
        except NotImplementedError:
            pass
        try:
            ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            extents = (ext.x, ext.y, ext.width, ext.height)
        except NotImplementedError:  # an object with no place on the screen (a notification)
            extents = None
        return {
            "role": acc.getRoleName(),
            "name": acc.name,
            "description": acc.description,
            "text": text,
            "enabled": states.contains(pyatspi.STATE_ENABLED),
            "checked": states.contains(pyatspi.STATE_CHECKED),
            "visible": states.contains(pyatspi.STATE_VISIBLE),
            "focused": states.contains(pyatspi.STATE_FOCUSED),
            "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
            "extents": extents,
        }

    @staticmethod
    def actions(acc):
        """The names of the actions that an object offers."""
        try:
            action = acc.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    @staticmethod
    def do_action(acc, name):
        """Performs an action of an object by its name, as a screen reader does; returns its
        answer."""
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if name not in names:
            raise LookupError(f"no action {name!r} among {names}")
        return action.doAction(names.index(name))


class AccessibleEvents:
    """The events of one kind that the accessibility tree sends, as a screen reader hears them:
    each one's source, by its role and description. They arrive while pump() is called."""

    def __init__(self, kind):
        import pyatspi  # only here: importing it connects to the session's buses
        from gi.repository import GLib

        self._pyatspi, self._context = pyatspi, GLib.MainContext.default()
        self.kind = kind
        self.heard = []
        pyatspi.Registry.registerEventListener(self._hear, kind)

    def _hear(self, event):
        event.source.clearCache()
        self.heard.append((event.source.getRoleName(), event.source.description))

    def pump(self):
        while self._context.pending():
            self._context.iteration(False)
        return self.heard

    def close(self):
        self._pyatspi.Registry.deregisterEventListener(self._hear, self.kind)
