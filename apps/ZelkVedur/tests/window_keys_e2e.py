#!/usr/bin/python3
"""The desktop window driven as a user drives it: a real X server (Xvfb on a display number of its own),
keys sent through the X server with xdotool, the desktop clipboard read and written with xclip.

Cells are read back the way a user could: Ctrl+G to the name box, the reference, Return, Ctrl+C, and
the clipboard. Every wait is on a condition (the window mapped, the clipboard changed), bounded.

Usage: window_keys_e2e.py ZELKVEDUR_EXECUTABLE. Exit status 77 (skipped) when Xvfb, xdotool or xclip
is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT = 10.0


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def missing(*tools):
    """The first of the programs that is not installed, for the skip message; None when all are."""
    return next((tool for tool in tools if not shutil.which(tool)), None)


def end_app(app):
    """Ends an application that still runs: terminate, then kill when it does not go within 5 s."""
    if app and app.poll() is None:
        app.terminate()
        try:
            app.wait(timeout=5)
        except subprocess.TimeoutExpired:
            app.kill()


def start_xvfb():
    """Xvfb picks a free display itself and writes its number to the pipe (-displayfd)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + TIMEOUT
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline or server.poll() is not None:
            fail("Xvfb did not start")
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


class Desktop:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def run(self, *args, stdin=None):
        return subprocess.run(args, env=self.env, input=stdin, capture_output=True, timeout=TIMEOUT)

    def keys(self, *names):
        self.run("xdotool", "key", "--clearmodifiers", "--delay", "30", *names)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "30", text)

    def clipboard(self):
        result = self.run("xclip", "-selection", "clipboard", "-o")
        return result.stdout.decode() if result.returncode == 0 else None

    def set_clipboard(self, text):
        # xclip stays behind as the clipboard's owner until another program copies.
        subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=self.env, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).communicate(text.encode())
        self.wait(lambda: self.clipboard() == text, "the clipboard to take " + repr(text))

    def wait(self, condition, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        fail("timed out waiting for " + what)

    def go_to(self, reference):
        self.keys("ctrl+g")
        self.type(reference)
        self.keys("Return")

    def copy(self, what, *keys):
        """What Ctrl+C puts on the clipboard after the keys: a mark goes there first, so the wait ends
        when the copy has replaced it."""
        mark = "<nothing copied yet %f>" % time.monotonic()
        self.set_clipboard(mark)
        self.keys(*keys, "ctrl+c")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            text = self.clipboard()
            if text is not None and text != mark:
                return text
            time.sleep(0.05)
        fail("timed out waiting for a copy of " + what)

    def read(self, reference):
        """The displayed text of a range, through the name box and Ctrl+C."""
        self.keys("ctrl+g")
        self.type(reference)
        return self.copy(reference, "Return")


def expect(actual, wanted, step):
    if actual != wanted:
        fail("%s: got %r, wanted %r" % (step, actual, wanted))
    print("ok: " + step)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    server, display = start_xvfb()
    app = None
    try:
        d = Desktop(display)
        config = tempfile.mkdtemp(prefix="zelk-e2e-")
        # The keys are sent to a workbook window: no template chooser at launch.
        os.makedirs(os.path.join(config, "zelk-vedur", "defaults"))
        with open(os.path.join(config, "zelk-vedur", "defaults", "ZelkVedur.json"), "w") as f:
            f.write('{"showWelcome": false}')
        env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config)
        app = subprocess.Popen([sys.argv[1], "--size", "1000x640"], env=env, stdout=subprocess.DEVNULL)
        # A first start on a machine builds the font caches: give it longer than a key.
        d.wait(lambda: d.run("xdotool", "search", "--name", "Untitled").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "Untitled").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        # The window is up once a copy of an empty cell reaches the clipboard.
        expect(d.read("A1"), "", "an empty cell copies as empty text")

        # Tab moves the cell cursor and commits each entry; Return ends the row.
        d.go_to("A1")
        d.type("1")
        d.keys("Tab")
        d.type("2")
        d.keys("Tab")
        d.type("3")
        d.keys("Return")
        expect(d.read("A1:C1"), "1\t2\t3", "Tab through a row")

        # Ctrl+C put the cells on the desktop clipboard (read just now); Ctrl+V pastes them.
        d.go_to("A3")
        d.keys("ctrl+v")
        expect(d.read("A3:C3"), "1\t2\t3", "Ctrl+V of this window's copy")
        d.go_to("E3")
        d.keys("ctrl+z")
        expect(d.read("A3:C3"), "", "Ctrl+Z takes the paste back")
        d.keys("ctrl+shift+z")
        expect(d.read("A3"), "1", "Ctrl+Shift+Z does it again")

        # Text another program copied pastes as typed input.
        d.set_clipboard("x\t7")
        d.go_to("A5")
        d.keys("ctrl+v")
        expect(d.read("A5:B5"), "x\t7", "Ctrl+V of another program's text")

        # A completion accepted by key, then the formula finished and entered.
        d.go_to("D1")
        d.type("=AVERA")
        d.keys("Tab")
        d.type("A1:C1)")
        d.keys("Return")
        expect(d.read("D1"), "2", "a completion accepted with Tab")

        # A date is edited as it was typed, not as its serial number: F2 opens the cell's edit, and the
        # editor's own Ctrl+A and Ctrl+C copy its text.
        d.go_to("A7")
        d.type("2026-12-27")
        d.keys("Return")
        d.go_to("A7")
        expect(d.copy("the edit text of a date", "F2", "ctrl+a"), "2026-12-27", "a date cell's edit text")
        d.keys("Escape")

        # Ctrl+F gives the keyboard to the find field: the text searches instead of editing the cell.
        d.go_to("F9")
        d.keys("ctrl+f")
        d.type("x")
        expect(d.copy("the found cell", "Return", "Escape"), "x", "Ctrl+F and a search select the match")
        expect(d.read("F9"), "", "the search text did not go into the cell")
        return 0
    finally:
        if app:
            app.terminate()
            try:
                app.wait(timeout=5)
            except subprocess.TimeoutExpired:
                app.kill()
        server.terminate()
        server.wait(timeout=5)


if __name__ == "__main__":
    sys.exit(main())
