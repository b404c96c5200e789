"""What the end-to-end runs of the window share: an X server of their own (Xvfb), a session bus of their
own, the application started on them (once more when it could not reach a server that answered), and a
desktop driven with xdotool as a user drives it (windows found by name, focus, keys, typing). Each run passes
its own `fail`, which reports in the run's name and ends it.

Run as a program, it starts a command on an X server of its own, the way the test programs that show windows
in their own process are run (see `run_on_own_display`):

    xdesktop.py [--screen WxHxD] [--dpi N] -- COMMAND ARGS...
"""

import ctypes
import glob
import os
import shutil
import socket
import subprocess
import sys
import threading
import time


def _answers(number, timeout=20):
    """Whether the X server of display `number` takes a client's connection within `timeout` seconds (its
    abstract socket, then its socket file, as the X client library tries them)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for address in ("\0/tmp/.X11-unix/X%d" % number, "/tmp/.X11-unix/X%d" % number):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                try:
                    probe.connect(address)
                    return True
                except OSError:
                    pass
        time.sleep(0.1)
    return False


def _start_one(screen, dpi):
    read_end, write_end = os.pipe()
    # -noreset: the server keeps its keyboard map (see _bind_typed_symbols) when its last client goes, as
    # between the probe below and the application's start, or between two launches of one run.
    command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen] + (["-dpi", str(dpi)] if dpi else []) + \
        ["-nolisten", "tcp", "-noreset"]
    server = subprocess.Popen(command, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline and server.poll() is None:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit() or not _answers(int(number)) or server.poll() is not None:
        server.kill()
        server.wait()
        return server, None
    return server, ":" + number.decode().strip()


def start_xvfb_display(screen="1600x1200x24", dpi=None):
    """Starts Xvfb on a display it picks itself (-displayfd), so that runs side by side never race for one,
    and waits until it takes a client's connection; a server that dies or never answers on a loaded machine
    is replaced by another. Answers the server and the display's name, or the server and None when none
    could be started."""
    for _ in range(3):
        server, display = _start_one(screen, dpi)
        if display and _bind_typed_symbols(display):
            return server, display
        if display:
            server.kill()
            server.wait()
    return server, None


# Characters the runs type that Xvfb's keyboard map lacks. xdotool types such a character by remapping a
# spare key just before pressing it and back just after, and a busy server can hand the press to the
# window after the map changed back, so the character is lost; bound to spare keys of their own for the
# whole run, they are typed like any letter.
TYPED_SYMBOLS = (0x20AC, 0x00A3, 0x00A5)  # EuroSign, sterling, yen


def _bind_typed_symbols(display):
    """Binds each of TYPED_SYMBOLS, unshifted and shifted, to a key that has no symbol on the server of
    `display`. Answers whether every one is bound."""
    try:
        x11 = ctypes.CDLL("libX11.so.6")
    except OSError:
        return False
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    for name in ("XSync",):
        getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return False
    try:
        low, high = ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(connection, ctypes.byref(low), ctypes.byref(high))
        per = ctypes.c_int()
        count = high.value - low.value + 1
        table = x11.XGetKeyboardMapping(connection, low.value, count, ctypes.byref(per))
        if not table:
            return False
        spare = [low.value + k for k in range(count)
                 if all(table[k * per.value + j] == 0 for j in range(per.value))]
        x11.XFree(table)
        # Where the map has a symbol at all, it is behind a third level (AltGr), which xdotool does not press.
        if len(spare) < len(TYPED_SYMBOLS):
            return False
        for keycode, symbol in zip(reversed(spare), TYPED_SYMBOLS):
            both = (ctypes.c_ulong * 2)(symbol, symbol)
            x11.XChangeKeyboardMapping(connection, keycode, 2, both, 1)
        x11.XSync(connection, 0)
        return True
    finally:
        x11.XCloseDisplay(connection)


def display_answers(display, timeout=20):
    """Whether the X server of `display` (":N") takes a client's connection within `timeout` seconds."""
    number = display.lstrip(":").split(".")[0]
    return number.isdigit() and _answers(int(number), timeout)


def start_x(env, fail, first=200):
    """Starts Xvfb (see start_xvfb_display) and sets DISPLAY in env. `first` is kept for callers that still
    name one."""
    server, display = start_xvfb_display()
    if not display:
        fail("no X server could be started")
    env["DISPLAY"] = display
    return server


def start_session_bus(env, fail):
    """A session bus of the run's own (dbus-daemon), its address set in env, so that the names a run's
    application holds never meet another run's; answers the daemon (end it with end_session)."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        bus.wait()
        fail("the private session bus did not start")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return bus


# What the X client library of Qt prints when it cannot reach the display it was given.
NO_DISPLAY = "could not connect to display"


class Launched:
    """A program started by `launch`, with the calls of subprocess.Popen that the runs use (poll, wait,
    terminate, kill, send_signal, pid, returncode). Its standard error is copied to `errors` (a file
    object: the run's own standard error unless told otherwise) and kept, for `output`. When the program
    ends because it could not connect to its display while that display's server answers (a loaded
    machine's server can refuse a client for a moment), it is started again, once; until that is
    decided it counts as running."""

    def __init__(self, command, env, errors, retries=1, **popen):
        self.command, self.env, self.errors, self.popen = command, env, errors, popen
        self.retries, self.stopping, self.lock = retries, False, threading.Lock()
        self.text = []
        self.done = threading.Event()
        self._start()

    def _start(self):
        process = subprocess.Popen(self.command, env=self.env, stderr=subprocess.PIPE, **self.popen)
        self.process = process
        threading.Thread(target=self._watch, args=(process,), daemon=True).start()

    def _watch(self, process):
        unreachable = False
        for raw in iter(process.stderr.readline, b""):
            line = raw.decode("utf-8", "replace")
            unreachable = unreachable or NO_DISPLAY in line
            with self.lock:
                self.text.append(line)
            if self.errors:
                try:
                    self.errors.write(line)
                    self.errors.flush()
                except (OSError, ValueError):
                    pass
        process.wait()
        process.stderr.close()
        with self.lock:
            again = unreachable and process.returncode != 0 and self.retries > 0 and not self.stopping
            if again:
                self.retries -= 1
        if again and display_answers(self.env.get("DISPLAY", "")):
            with self.lock:
                self.text.append("(started again: it could not connect to a display that answers)\n")
                if not self.stopping:
                    self._start()
                    return
        self.done.set()

    @property
    def pid(self):
        return self.process.pid

    @property
    def returncode(self):
        return self.process.returncode if self.done.is_set() else None

    def output(self):
        """What the program wrote on its standard error so far."""
        with self.lock:
            return "".join(self.text)

    def poll(self):
        return self.process.returncode if self.done.is_set() else None

    def wait(self, timeout=None):
        if not self.done.wait(timeout):
            raise subprocess.TimeoutExpired(self.command, timeout)
        return self.process.returncode

    def send_signal(self, number):
        with self.lock:
            self.stopping = True
            self.process.send_signal(number)

    def terminate(self):
        with self.lock:
            self.stopping = True
            self.process.terminate()

    def kill(self):
        with self.lock:
            self.stopping = True
            self.process.kill()


def launch(command, env, errors=sys.stderr, **popen):
    """Starts `command` (the application, or a program that shows windows) on the display of env, as
    Launched; the keyword arguments go to subprocess.Popen (cwd, stdout; not stderr: see Launched)."""
    return Launched(list(command), env, errors, **popen)


def run_on_own_display(command, screen="1400x1000x24", dpi=None):
    """Runs `command` on an X server of its own (start_xvfb_display) and answers its exit status; it is
    started again once when it could not connect to the server while the server answers. 77 (skipped)
    without Xvfb, 1 when no server could be started."""
    if not shutil.which("Xvfb"):
        print("xdesktop: Xvfb is not installed", file=sys.stderr)
        return 77
    server, display = start_xvfb_display(screen, dpi)
    if not display:
        print("xdesktop: no X server could be started", file=sys.stderr)
        return 1
    env = dict(os.environ, DISPLAY=display)
    program = None
    try:
        program = launch(command, env, stdin=None)
        return program.wait()
    except KeyboardInterrupt:
        return 130
    finally:
        if program and program.poll() is None:
            program.terminate()
        server.terminate()
        server.wait(timeout=10)


def start_in_a_workbook(config_home):
    """Writes the user defaults under `config_home` that start the window in a workbook, without the template
    chooser, so that a run's keys reach a grid."""
    folder = os.path.join(config_home, "zelk-vedur", "defaults")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ZelkVedur.json"), "w") as f:
        f.write('{"showWelcome": false}')


USER_FOLDERS = (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"))


def private_folders(scratch, env, keep=()):
    """Points HOME and the XDG folders of env, but those named in `keep`, at folders of their own in
    `scratch`, and forgets the session bus (a caller that wants one starts its own)."""
    for var, sub in USER_FOLDERS:
        if var not in keep:
            os.makedirs(os.path.join(scratch, sub), exist_ok=True)
            env[var] = os.path.join(scratch, sub)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)


def private_user(scratch, env):
    """Gives the run a user of its own in `scratch`: HOME and the XDG folders, the window starting in a
    workbook, Qt on X, and no session bus (a caller that wants one starts its own)."""
    private_folders(scratch, env)
    start_in_a_workbook(env["XDG_CONFIG_HOME"])
    env["QT_QPA_PLATFORM"] = "xcb"


def cell_text(tool, path, reference):
    """What `zelk-sheet eval` reads in the file's cell."""
    return subprocess.run([tool, "eval", path, reference], capture_output=True, text=True).stdout.strip()


def end_session(apps, server, scratch, buses=()):
    """Ends the run's programs (asked first, then killed after 5 s), its X server, its buses and its scratch
    folder."""
    for app in list(apps) + list(buses):
        if app and app.poll() is None:
            app.terminate()
            try:
                app.wait(timeout=5)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
    if server:
        server.terminate()
        server.wait(timeout=5)
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)


def take_keyboard(xdo, window, timeout):
    """Gives `window` the keyboard through `xdo` (a caller's xdotool runner: xdo(*args, check=False) answers
    its output) and waits until the X server says the window has it, setting it again as a window manager
    would. Answers whether it holds within `timeout` seconds."""
    xdo("windowactivate", "--sync", window, check=False)

    def held():
        if xdo("getwindowfocus", check=False) == window:
            return True
        xdo("windowfocus", "--sync", window, check=False)
        return False
    return bool(poll(held, timeout))


def poll(condition, timeout, every=0.05):
    """Asks `condition` every `every` seconds until it answers something true, and answers that; None after
    `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(every)
    return None


def patience(timeout):
    """How long a wait for a state may last: `timeout`, or longer, until shortly before the test's own limit
    (ZELK_TEST_DEADLINE, in seconds since the epoch, set by the test's launcher, which ends a test that is
    still running then and prints where its threads waited). A wait guards only against a hang, and on a
    loaded machine a window can take much longer than its bound to reach a state."""
    try:
        left = float(os.environ["ZELK_TEST_DEADLINE"]) - time.time() - 30
    except (KeyError, ValueError):
        return timeout
    return max(timeout, left)


def wait_until(condition, what, fail, timeout=30, every=0.05):
    """As poll, failing with what it was waiting for once `patience(timeout)` has passed."""
    value = poll(condition, patience(timeout), every)
    if not value:
        fail("timed out waiting for " + what)
    return value


def go_to(env, reference, fail, timeout=30):
    """Ctrl+G in the window that has the keyboard, the reference typed once the Go To sheet has the keyboard,
    Return, and the wait until the sheet has given the keyboard back and is gone (its title is translated, so
    the sheet is told by the focus moving to a window of its own). On a loaded machine a key can reach the
    window before it is ready for it: as a user would, the shortcut is pressed again when no sheet came, and
    the reference typed again over what the field holds when the sheet stayed."""
    def xdo(*args):
        return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True).stdout.strip()

    def shown():
        return set(xdo("search", "--onlyvisible", "--name", "").split())

    def state():
        named = ", ".join("%s %r" % (w, xdo("getwindowname", w)) for w in sorted(shown()))
        return "the keyboard in %s; windows shown: %s" % (xdo("getwindowfocus") or "none", named or "none")

    def within(seconds, condition):
        return poll(condition, seconds)

    window = xdo("getwindowfocus")
    before = shown()

    def opened():
        focus = xdo("getwindowfocus")
        if focus and focus != window:
            return focus
        # With no window manager, nothing hands a new window the keyboard when the program's own request
        # for it is not granted: the sheet is given it as a window manager would.
        for new in shown() - before:
            if not xdo("getwindowname", new):
                continue  # a tooltip or a popup, not a sheet
            xdo("windowfocus", "--sync", new)
            if xdo("getwindowfocus") == new:
                return new
        return None

    deadline = time.monotonic() + timeout
    sheet = None
    while not sheet and time.monotonic() < deadline:
        if window:
            xdo("windowfocus", "--sync", window)
        xdo("key", "--clearmodifiers", "ctrl+g")
        sheet = within(min(5, max(0.1, deadline - time.monotonic())), opened)
    if not sheet:
        fail("timed out waiting for the Go To sheet (%s)" % state())

    def closed():
        return xdo("getwindowfocus") != sheet and sheet not in shown()

    while time.monotonic() < deadline:
        # The field's own text, if any reached it, is replaced by the reference.
        xdo("key", "--clearmodifiers", "ctrl+a")
        xdo("type", "--delay", "20", reference)
        xdo("key", "--clearmodifiers", "Return")
        if within(min(5, max(0.1, deadline - time.monotonic())), closed):
            return
        if sheet not in shown():
            break
        xdo("windowfocus", "--sync", sheet)
    if not within(1, closed):
        fail("timed out waiting for the Go To sheet to close (%s)" % state())


class Desktop:
    def __init__(self, env, fail):
        self.env = env
        self.fail = fail

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            self.fail("xdotool %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout.strip()

    def window(self, name, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            ids = self.xdo("search", "--onlyvisible", "--name", name, check=False).split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        self.fail("no window named %r appeared" % name)

    def gone(self, name, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.xdo("search", "--onlyvisible", "--name", name, check=False).split():
                return
            time.sleep(0.2)
        self.fail("the window %r stayed" % name)

    def focus(self, window, timeout=20):
        """Gives `window` the keyboard and waits until the server says it has it: the keys sent next reach
        it, behind its focus change in the program's queue. With no window manager the focus is set
        again, as one would, until it holds."""
        if not take_keyboard(self.xdo, window, timeout):
            self.fail("the window %s did not take the keyboard (it is in %s)"
                      % (window, self.xdo("getwindowfocus", check=False) or "none"))

    def keys(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.25)

    def type(self, text):
        self.xdo("type", "--delay", "20", text)
        time.sleep(0.2)

    def go_to(self, reference):
        go_to(self.env, reference, self.fail)

    def close_keeping_the_application(self, title):
        """Opens a new window (Ctrl+N) so that the application keeps running, then closes the window titled
        `title` with Ctrl+W; answers the new window."""
        self.focus(self.window(title))
        self.keys("ctrl+n")
        untitled = self.window("^Untitled")
        self.focus(self.window(title))
        self.keys("ctrl+w")
        self.gone(title)
        return untitled

    def file_dialog(self, title, path):
        """Types `path` into the file dialog titled `title` as a user does (the name field has the keyboard)
        and takes it with Return."""
        self.focus(self.window(title))
        self.keys("ctrl+a")
        self.type(path)
        self.keys("Return")


def libreoffice_command(folder):
    """The command that starts LibreOffice Calc with a profile of its own under `folder` (no first-start
    dialogs, no recovery, no tips), or None where it is not installed with a window system plug-in (the
    -nogui packages run headless only)."""
    soffice = shutil.which("soffice")
    if not soffice or not glob.glob(os.path.join(os.path.dirname(os.path.realpath(soffice)), "libvclplug_*")):
        return None
    profile = os.path.join(folder, "lo-profile")
    user = os.path.join(profile, "user")
    os.makedirs(user, exist_ok=True)
    settings = [
        ("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false"),
        ("/org.openoffice.Office.Common/Misc", "FirstRun", "false"),
        ("/org.openoffice.Setup/Office", "ooSetupLastVersion", "99.0"),
        ("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false"),
    ]
    with open(os.path.join(user, "registrymodifications.xcu"), "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                  'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n')
        for path, name, value in settings:
            out.write(f'<item oor:path="{path}"><prop oor:name="{name}" oor:op="fuse"><value>{value}</value>'
                      '</prop></item>\n')
        out.write("</oor:items>\n")
    return [soffice, "--calc", "--norestore", "--nologo", "--nolockcheck", "--nodefault",
            "-env:UserInstallation=file://" + profile]


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, as far as a reader of the screen's pixels needs it."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def declare_screen_reading(x):
    """Gives an Xlib loaded with ctypes the prototypes of the calls that open a display and read the root
    window's pixels (XOpenDisplay, XDefaultRootWindow, XGetImage, XDestroyImage, XCloseDisplay); answers it."""
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def main(arguments):
    screen, dpi = "1400x1000x24", None
    while arguments and arguments[0] != "--":
        option = arguments.pop(0)
        if option == "--screen" and arguments:
            screen = arguments.pop(0)
        elif option == "--dpi" and arguments:
            dpi = int(arguments.pop(0))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    return run_on_own_display(arguments[1:], screen, dpi)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
