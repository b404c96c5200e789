"""What the data feature's end-to-end runs share: an X server of their own, xdotool for keys and clicks
in a window's content, the clipboard through xclip, the file dialogs, and cells read back with
zelk-sheet. The scripts exit with 77 when Xvfb, xdotool or xclip is missing."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "apps", "ZelkVedur",
                                "tests"))
import xdesktop  # noqa: E402
from window_keys_e2e import PALETTE_FIELD, accessible_focus  # noqa: E402

WAIT = 40.0  # seconds for a window, a field or a pane to come, however loaded the machine

W, H = 1200, 800
TOOL = None


ON_FAIL = []


def fail(message):
    for hook in ON_FAIL:
        hook()
    print(os.path.basename(sys.argv[0]) + ": " + message, file=sys.stderr)
    sys.exit(1)


for tool in ("Xvfb", "xdotool", "xclip"):
    if not shutil.which(tool):
        print(os.path.basename(sys.argv[0]) + ": %s is not installed" % tool)
        sys.exit(77)


def start_x(env):
    """An X server of the run's own, as every window test starts one (xdesktop.start_x), DISPLAY set in env."""
    return xdesktop.start_x(env, fail)


def launch(command, env):
    """The application started on the run's display as every window test starts it (xdesktop.launch: once
    more when it could not reach a server that answered)."""
    return xdesktop.launch(command, env)


class Desktop:
    def __init__(self, env, tree=False):
        """`tree`: the window publishes its accessibility tree (scratch_env kept the run's session bus
        beside an accessibility bus), so the palette is waited for on it."""
        self.env = env
        self.tree = tree
        self.origin = (0, 0)

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            fail("xdotool %s failed: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout.strip()

    def window(self, name, timeout=30):
        deadline = time.time() + xdesktop.patience(timeout)
        while time.time() < deadline:
            ids = self.xdo("search", "--onlyvisible", "--name", name, check=False).split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        fail("no window named %r appeared" % name)

    def gone(self, name, timeout=15):
        deadline = time.time() + xdesktop.patience(timeout)
        while time.time() < deadline:
            if not self.xdo("search", "--onlyvisible", "--name", name, check=False).split():
                return
            time.sleep(0.2)
        fail("the window %r stayed" % name)

    def focus(self, window):
        """Gives `window` the keyboard and waits until the server says it has it, setting it again as a
        window manager would: the keys sent next reach it."""
        if not xdesktop.take_keyboard(self.xdo, window, WAIT):
            fail("the window %s did not take the keyboard (it is in %s)" % (window, self.xdo("getwindowfocus", check=False)))

    def place(self, window):
        """Remembers where the window's content starts on the screen (below its menu bar)."""
        self.xdo("windowmove", "--sync", window, 0, 0, check=False)
        time.sleep(0.3)
        geometry = self.xdo("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in geometry.splitlines())
        x, y, height = int(values["X"]), int(values["Y"]), int(values["HEIGHT"])
        self.origin = (x, y + height - H)

    def click(self, x, y, button=1, *mods):
        ox, oy = self.origin
        self.xdo("mousemove", "--sync", ox + x, oy + y)
        time.sleep(0.1)
        for m in mods:
            self.xdo("keydown", m)
        self.xdo("click", button)
        for m in mods:
            self.xdo("keyup", m)
        time.sleep(0.4)

    def drag(self, x0, y0, x1, y1):
        ox, oy = self.origin
        self.xdo("mousemove", "--sync", ox + x0, oy + y0)
        self.xdo("mousedown", 1)
        for i in range(1, 11):
            self.xdo("mousemove", "--sync", ox + x0 + (x1 - x0) * i // 10, oy + y0 + (y1 - y0) * i // 10)
            time.sleep(0.05)
        self.xdo("mouseup", 1)
        time.sleep(0.8)

    def keys(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.3)

    def type(self, text):
        self.xdo("type", "--delay", "15", text)
        time.sleep(0.2)

    def palette(self, command):
        """Runs the first command the palette finds for `command`. With the tree, the query is typed once the
        palette's field has the keyboard (it finds as each key comes, so Return behind the query runs the
        first command for all of it), and the run goes on once the keyboard has left the field (the palette
        closed, the command ran); without it, fixed pauses stand for those."""
        self.keys("ctrl+k")
        if not self.tree:
            self.type(command)
            time.sleep(0.4)
            self.keys("Return")
            time.sleep(0.8)
            return
        seen = []
        if not xdesktop.poll(lambda: seen.append(accessible_focus()) or seen[-1] == PALETTE_FIELD, WAIT):
            fail("the palette's field did not take the keyboard for %r (the keyboard is in %r)"
                 % (command, seen[-1] if seen else None))
        self.type(command)
        self.keys("Return")
        if not xdesktop.poll(lambda: accessible_focus() != PALETTE_FIELD, WAIT):
            fail("the palette stayed open for %r" % command)

    def clipboard(self, expect_lines, timeout=15):
        deadline = time.time() + xdesktop.patience(timeout)
        text = ""
        while time.time() < deadline:
            r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True, text=True)
            text = r.stdout
            if text and len(text.split("\n")) == expect_lines:
                return text.split("\n")
            time.sleep(0.3)
        fail("the clipboard holds %d lines, not %d: %r" % (len(text.split("\n")), expect_lines, text[:200]))


def file_dialog(desk, title, path):
    dialog = desk.window(title)
    desk.focus(dialog)
    desk.keys("ctrl+a")
    desk.type(path)
    desk.keys("Return")


def saved_until(desk, window, package, reached):
    """Saves the window's workbook (Ctrl+S, to the package it was saved as) until the package read back gives
    what reached() checks: the work the window does after a command (a pipeline's rows, a pivot's totals)
    lands in the workbook when it is done, so each save holds what had landed by then."""
    def landed():
        desk.focus(window)
        desk.keys("ctrl+s")
        return xdesktop.poll(lambda: os.path.isfile(package) and reached(), 3, every=0.3)
    return bool(xdesktop.poll(landed, WAIT * 2, every=0))


def eval_cell(path, ref):
    r = subprocess.run([TOOL, "eval", path, ref], capture_output=True, text=True)
    return r.stdout.strip()


def scratch_env(scratch, accessibility=None):
    """An environment whose settings, state and support folders are all inside `scratch`, starting in a
    workbook window (no template chooser); with no session bus, unless `accessibility` (a bus from
    start_accessibility_bus, beside the run's own session bus) is given, where the window then publishes its
    accessibility tree."""
    env = dict(os.environ)
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        os.makedirs(os.path.join(scratch, sub), exist_ok=True)
        env[var] = os.path.join(scratch, sub)
    os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "zelk-vedur", "defaults"), exist_ok=True)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "zelk-vedur", "defaults", "ZelkVedur.json"), "w") as f:
        f.write('{"showWelcome": false}')
    env["ZELK_DIDUZ_SUPPORT_DIR"] = os.path.join(scratch, "support")
    env["QT_QPA_PLATFORM"] = "xcb"
    if accessibility:
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    else:
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env




def reopen_unapproved(desk, title, support, on_sheet=None):
    """Closes the saved window `title` (opening an empty one first), forgets every approval of linked data,
    reopens the package from File > Open Recent (a package is a folder, which the Open dialog would enter),
    approves its linked data in Review Linked Data..., and gives back the reopened window, focused."""
    desk.focus(desk.window(title))
    desk.keys("ctrl+n")
    other = desk.window("Untitled")
    desk.focus(desk.window(title))
    desk.keys("ctrl+w")
    desk.gone(title)
    shutil.rmtree(os.path.join(support, "Data"), ignore_errors=True)
    desk.focus(other)
    desk.keys("alt+f", "r", "Return")
    reopened = desk.window(title)
    desk.focus(reopened)
    desk.place(reopened)
    if not desk.tree:
        time.sleep(2)
    desk.palette("Review Linked Data")
    sheet = desk.window("^Linked Data$")
    if on_sheet:
        on_sheet()
    desk.focus(sheet)
    desk.keys("Return")
    desk.gone("^Linked Data$")
    time.sleep(5)  # the approved data read again: nothing on screen tells it is done
    desk.focus(reopened)
    return reopened
