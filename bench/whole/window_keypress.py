#!/usr/bin/python3
"""How long a key press takes to reach the screen: the desktop window against another spreadsheet's window
(LibreOffice Calc, or Gnumeric where LibreOffice has no window system plug-in), both open on the same
workbook, side by side on one Xvfb, measured in alternation.

  bench/whole/window_keypress.py [--build build/default] [--runs 30] [--rows 10000]
                                 [--peer libreoffice|gnumeric] [--keep DIR]

Each turn focuses one window, presses "a" on its active cell (A1 after opening, which starts an entry)
through XTEST and follows the screen through the Damage extension: the first damaged rectangle whose
pixels differ from what the screen showed is the moment the key press reached the screen ("first"); the
last change before 150 ms pass without one is the moment everything it drew was there ("settled").
Escape then ends the entry and the screen settles before the other window's turn. Prints the medians and
the 90th percentiles of both times for each program and their ratios.

The X client is written with ctypes over libX11, libXdamage and libXtst (no development headers needed).
Xvfb composites nothing: drawing lands in the screen's pixels, so a Damage object on the root window sees
every window's drawing and a changed pixel is a shown one.
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_open import end_group, make_workbook, peer_command, start_xvfb  # noqa: E402
from xdesktop import declare_screen_reading  # noqa: E402


def load(name):
    path = ctypes.util.find_library(name)
    for candidate in ([path] if path else []) + ["lib%s.so.1" % name, "lib%s.so.6" % name]:
        try:
            return ctypes.CDLL(candidate)
        except OSError:
            continue
    raise SystemExit("window_keypress: lib%s is not installed" % name)


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("area", XRectangle), ("geometry", XRectangle)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", XDamageNotifyEvent), ("pad", ctypes.c_long * 24)]


class Screen:
    """The X server's screen as one client sees it: key presses through XTEST, and a copy of its pixels kept
    current from the Damage extension's rectangles."""

    ZPixmap, AllPlanes = 2, ctypes.c_ulong(0xFFFFFFFF)

    def __init__(self, display):
        self.x = load("X11")
        self.damage = load("Xdamage")
        self.xtest = load("Xtst")
        x = declare_screen_reading(self.x)
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        for f in ("XFlush", "XPending", "XConnectionNumber"):
            getattr(x, f).argtypes = [ctypes.c_void_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        x.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(ctypes.c_int)]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = x.XOpenDisplay(display.encode())
        if not self.d:
            raise SystemExit("window_keypress: cannot open display " + display)
        event, error = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.d, ctypes.byref(event), ctypes.byref(error)):
            raise SystemExit("window_keypress: the X server has no Damage extension")
        self.notify = event.value  # XDamageNotify is the extension's first event
        self.root = x.XDefaultRootWindow(self.d)
        self.damage.XDamageCreate(self.d, self.root, 0)  # XDamageReportRawRectangles
        self.fd = x.XConnectionNumber(self.d)
        screen = x.XDefaultScreen(self.d)
        self.width, self.height = x.XDisplayWidth(self.d, screen), x.XDisplayHeight(self.d, screen)
        self.pixels = [bytearray(row) for row in self.grab(0, 0, self.width, self.height)[4]]

    def grab(self, x0, y0, w, h):
        """The pixels of a rectangle of the screen, cut to the screen: (x, y, w, h, rows) or None."""
        x1, y1 = min(x0 + w, self.width), min(y0 + h, self.height)
        x0, y0 = max(0, x0), max(0, y0)
        w, h = x1 - x0, y1 - y0
        if w <= 0 or h <= 0:
            return None
        image = self.x.XGetImage(self.d, self.root, x0, y0, w, h, self.AllPlanes, self.ZPixmap)
        if not image:
            return None
        bpl = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, bpl * h)
        self.x.XDestroyImage(image)
        return x0, y0, w, h, [data[r * bpl:r * bpl + 4 * w] for r in range(h)]

    def changed(self, x0, y0, w, h):
        """Reads a rectangle again: true when any of its pixels differ from the copy (which takes them)."""
        got = self.grab(x0, y0, w, h)
        if got is None:
            return False
        x0, y0, w, h, rows = got
        differs = False
        for r, row in enumerate(rows):
            kept = self.pixels[y0 + r]
            if kept[4 * x0:4 * (x0 + w)] != row:
                kept[4 * x0:4 * (x0 + w)] = row
                differs = True
        return differs

    def follow(self, since, quiet, limit):
        """Takes damage until `quiet` s pass without a change (or `limit` s in all): the times of the first and
        the last change after `since`, None when nothing changed."""
        first = last = None
        event = XEvent()
        while True:
            now = time.monotonic()
            end = since + limit if last is None else min(since + limit, last + quiet)
            if now >= end:
                return first, last
            if not self.x.XPending(self.d):
                select.select([self.fd], [], [], end - now)
                if not self.x.XPending(self.d):
                    continue
            self.x.XNextEvent(self.d, ctypes.byref(event))
            if event.type != self.notify:
                continue
            at = time.monotonic()
            a = event.damage.area
            if self.changed(a.x, a.y, a.width, a.height):
                first = at if first is None else first
                last = at

    def press(self, name):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.xtest.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x.XFlush(self.d)

    def focus(self, window):
        self.x.XRaiseWindow(self.d, window)
        self.x.XSetInputFocus(self.d, window, 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.d, 0)

    def turn(self, window, key="a", reset="Escape"):
        """One key press on `window`: (first, settled) in seconds, or None when the screen did not change."""
        self.focus(window)
        self.follow(time.monotonic(), 0.2, 2)  # what the focus drew, and any drawing still under way
        sent = time.monotonic()
        self.press(key)
        first, last = self.follow(sent, 0.15, 5)
        self.press(reset)
        self.follow(time.monotonic(), 0.2, 5)
        return None if first is None else (first - sent, last - sent)


def find_window(env, name, timeout=120):
    out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], env=env, check=True,
                         capture_output=True, text=True, timeout=timeout).stdout.split()
    return int(out[-1])


def place(env, window, x, y, w, h):
    subprocess.run(["xdotool", "windowmove", str(window), str(x), str(y)], env=env, check=True)
    subprocess.run(["xdotool", "windowsize", str(window), str(w), str(h)], env=env, check=True)


def summary(label, times):
    firsts = sorted(t[0] for t in times)
    settled = sorted(t[1] for t in times)
    p90 = lambda v: v[min(len(v) - 1, int(round(0.9 * (len(v) - 1))))]  # noqa: E731
    print("%-16s first median %5.1f ms  p90 %5.1f ms   settled median %5.1f ms  p90 %5.1f ms  (%d turns)" %
          (label, 1000 * statistics.median(firsts), 1000 * p90(firsts), 1000 * statistics.median(settled),
           1000 * p90(settled), len(times)))
    return statistics.median(firsts), statistics.median(settled)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--rows", type=int, default=10_000)
    parser.add_argument("--peer", choices=("libreoffice", "gnumeric"))
    parser.add_argument("--keep")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"window_keypress: {tool} is not installed (scripts/setup)")
            return 1
    folder = args.keep or tempfile.mkdtemp(prefix="zelk-window-keypress-")
    os.makedirs(folder, exist_ok=True)
    xlsx = make_workbook(args.build, folder, args.rows)
    server, display = start_xvfb("2600x1100x24")
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(folder, "config"))
    apps = []
    try:
        windows = {}
        apps.append(subprocess.Popen([os.path.join(args.build, "bin/ZelkVedur"), xlsx], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        windows["ZelkVedur"] = find_window(env, "^" + os.path.splitext(os.path.basename(xlsx))[0])
        place(env, windows["ZelkVedur"], 0, 0, 1280, 1000)
        peer_name, peer = peer_command(args.peer or "libreoffice", folder)
        if not peer and not args.peer:
            peer_name, peer = peer_command("gnumeric", folder)
        if peer:
            apps.append(subprocess.Popen(peer + [xlsx], env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True))
            windows[peer_name] = find_window(env, os.path.basename(xlsx))
            place(env, windows[peer_name], 1310, 0, 1280, 1000)
        time.sleep(3)  # both settle: first paints, fonts, idle work
        screen = Screen(display)
        times = {name: [] for name in windows}
        for name, window in windows.items():  # a warm-up turn each: first entries load what they need
            screen.turn(window)
        for _ in range(args.runs):
            for name, window in windows.items():
                t = screen.turn(window)
                if t is None:
                    print(f"{name}: the key press did not change the screen within 5 s")
                else:
                    times[name].append(t)
        medians = {name: summary(name, t) for name, t in times.items() if t}
        if peer_name in medians and "ZelkVedur" in medians:
            ours, theirs = medians["ZelkVedur"], medians[peer_name]
            print("ratio ZelkVedur / %s: first %.2f, settled %.2f" % (peer_name, ours[0] / theirs[0], ours[1] / theirs[1]))
        elif not peer:
            print(f"{peer_name} cannot open a window here (scripts/setup --peers): no ratio")
    finally:
        for app in apps:
            end_group(app)
        server.terminate()
        server.wait()
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
