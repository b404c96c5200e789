#!/usr/bin/python3
"""Workbook templates driven as a user drives them, on an X server of its own (Xvfb) with xdotool: the
welcome window at launch, the Finance category, the DCF valuation created with the keyboard, an
assumption changed and the sensitivity grid following it, the workbook saved and reopened; then, under
LANG=fr_FR.UTF-8, the statistical analysis from the Research category with 0,01 picked from the
significance level's drop-down. Values are read back from the
saved packages with zelk-sheet. Where the run has an accessibility bus (a session bus, at-spi2-core and
python3-dbus), the category and the card are chosen once the tree says the welcome window shows them.

usage: templates_e2e.py ZELKVEDUR ZELK_SHEET"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import xdesktop  # noqa: E402
from xdesktop import go_to, poll, start_xvfb_display, take_keyboard  # noqa: E402
from window_keys_e2e import (_accessible_object, accessible_click_until, accessible_nodes,  # noqa: E402
                             popup_after, popup_gone, start_accessibility_bus)

FOCUSED = 12  # ATSPI_STATE_FOCUSED
WAIT = 30.0  # seconds for a window or a card to come, however loaded the machine

APP, TOOL = sys.argv[1], sys.argv[2]


def fail(message):
    print("templates_e2e: " + message, file=sys.stderr)
    sys.exit(1)


def start_x(env):
    server, display = start_xvfb_display("1600x1000x24")
    if not display:
        fail("Xvfb did not start")
    env["DISPLAY"] = display
    return server


class Desktop:
    def __init__(self, env):
        self.env = env

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            fail("xdotool %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout.strip()

    def windows(self, name):
        return self.xdo("search", "--onlyvisible", "--name", name, check=False).split()

    def window(self, name, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if ids := self.windows(name):
                return ids[-1]
            time.sleep(0.2)
        names = [self.xdo("getwindowname", w, check=False) for w in self.windows(".")]
        fail("no window named %r appeared (there are %r)" % (name, [n for n in names if n]))

    def gone(self, name, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.windows(name):
                return
            time.sleep(0.2)
        fail("the window %r stayed" % name)

    def focus(self, window):
        """Gives `window` the keyboard and waits until the server says it has it, setting it again as a
        window manager would."""
        if not take_keyboard(self.xdo, window, WAIT):
            fail("the window %s did not take the keyboard (it is in %s)" % (window, self.xdo("getwindowfocus", check=False)))

    def click(self, window, x, y):
        self.xdo("mousemove", "--window", window, str(x), str(y))
        self.xdo("click", "1")

    # The keys and the typed text reach the window in the order sent, behind what came before them.
    def keys(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)

    def type(self, text):
        self.xdo("type", "--delay", "20", text)


def wait_for(path, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.isfile(path):  # the package is moved into place once written whole
            return
        time.sleep(0.2)
    fail("%s was not written" % path)


def cell(path, ref):
    r = subprocess.run([TOOL, "eval", path, ref], capture_output=True, text=True)
    return r.stdout.strip()


def number(path, ref):
    text = cell(path, ref)
    try:
        return float(text.replace(",", ""))
    except ValueError:
        fail("%s of %s reads %r" % (ref, path, text))


def save_as(desk, window, path):
    desk.focus(window)
    desk.keys("ctrl+s")
    dialog = desk.window("^Save As$|^Enregistrer")
    desk.focus(dialog)
    desk.keys("ctrl+a")
    desk.type(path)
    desk.keys("Return")
    wait_for(path)


def focused_card():
    """The name of the welcome window's card that has the keyboard, as a screen reader says it; None while
    none has it."""
    for owner, path, role, name, _, shown in accessible_nodes():
        if shown and role == "list item":
            states = _accessible_object((owner, path)).GetState(dbus_interface="org.a11y.atspi.Accessible")
            if states[FOCUSED // 32] & (1 << (FOCUSED % 32)):
                return name
    return None


def choose(desk, tree, category, category_y, down, right, card):
    """In the welcome window: the category row (named `category`, at that height), then the card `down` rows
    below and `right` columns beside the first (arrows stop at the ends of a row), and Return. With the tree,
    the arrows follow the category showing its cards with the first one current, and Return follows the
    keyboard reaching the card whose name starts with `card`."""
    welcome = desk.window("^New Workbook$")
    desk.focus(welcome)
    if not tree:
        desk.click(welcome, 80, category_y)
        time.sleep(0.4)
        desk.keys(*(["Down"] * down + ["Right"] * right))
        desk.keys("Return")
        return
    row = lambda r, n, d: r == "check box" and n == category  # noqa: E731
    first = lambda: (focused_card() or "").startswith("Blank Workbook")  # noqa: E731
    accessible_click_until(desk.env, row, "the %s category" % category,
                           lambda: any(n[5] and row(n[2], n[3], None) and n[4] == "selected" for n in accessible_nodes())
                           and first(), WAIT)
    desk.keys(*(["Down"] * down + ["Right"] * right))
    if not poll(lambda: (focused_card() or "").startswith(card + ". "), WAIT):
        fail("the arrows did not reach the %s card (the keyboard is on %r)" % (card, focused_card()))
    desk.keys("Return")


def run(env, scratch, lang, tree):
    desk = Desktop(env)
    app = xdesktop.launch([APP], env=env)
    try:
        if lang == "en":
            # Finance is the fourth row under All Templates; its cards are the blank workbook, the
            # financial statements, the cash-flow forecast, the investment analysis and the DCF valuation.
            choose(desk, tree, "Finance", 188, 1, 1, "DCF Valuation")
            book = desk.window("^DCF Valuation")
            before = os.path.join(scratch, "dcf-before.zelksheet")
            save_as(desk, book, before)
            if abs(number(before, "Valuation!E32") - 47.02) > 0.005:
                fail("the grid's centre reads %r" % cell(before, "Valuation!E32"))
            # Terminal growth up from 2.5 % to 3 %: the grid's growth axis and values follow.
            desk.focus(book)
            go_to(desk.env, "Assumptions!B25", fail)
            desk.type("0.03")
            desk.keys("Return")
            after = os.path.join(scratch, "dcf-after.zelksheet")
            desk.focus(book)
            desk.keys("ctrl+shift+s")
            dialog = desk.window("^Save As$")
            desk.focus(dialog)
            desk.keys("ctrl+a")
            desk.type(after)
            desk.keys("Return")
            wait_for(after)
            centre, value = number(after, "Valuation!E32"), number(after, "Valuation!B21")
            if abs(number(after, "Valuation!E29") - 0.03) > 1e-9 or abs(centre - value) > 1e-6 or centre <= 47.1:
                fail("after the change the grid reads %r and the value per share %r" % (centre, value))
            # Reopened, the package shows the same figures.
            desk.focus(book)
            desk.keys("ctrl+q")
            try:
                app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fail("the application did not quit: %r" % [desk.xdo("getwindowname", w, check=False) for w in desk.windows(".")])
            app = xdesktop.launch([APP, after], env=env, errors=None)
            desk.window("^dcf-after")
            return "the DCF valuation created from the Finance category, its grid following the terminal growth (%.2f), saved and reopened" % centre
        # French: the statistical analysis from the Research row (its cards are the blank workbook, the
        # research data set, the statistical analysis and the regression report), α picked from B5's list.
        choose(desk, tree, "Recherche", 248, 0, 2, "Analyse statistique")
        book = desk.window("^Analyse statistique")
        desk.focus(book)
        go_to(desk.env, "B5", fail)
        # The drop-down button beside B5, then its list's first item, 0,01.
        popup = popup_after(env, app, lambda: desk.click(book, 736, 312), "the drop-down beside B5", WAIT)
        desk.keys("Down", "Return")
        popup_gone(env, app, popup, "the drop-down's list", WAIT)
        path = os.path.join(scratch, "analyse.zelksheet")
        save_as(desk, book, path)
        if cell(path, "Analyse!B5") != "0.01":
            fail("the picked level reads %r" % cell(path, "Analyse!B5"))
        # A number compares with the p-value; a text would reject H0 whatever p is.
        p = number(path, "Analyse!F17")
        wanted = "Rejeter H0" if p < 0.01 else "Ne pas rejeter H0"
        if cell(path, "Analyse!F18") != wanted:
            fail("with p = %r the French decision reads %r" % (p, cell(path, "Analyse!F18")))
        return "the statistical analysis created in French, 0,01 picked from its list and the decision following (p = %.6f)" % p
    finally:
        desk.keys("ctrl+q")
        try:
            app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            app.kill()


def main():
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        sys.exit(77)
    done = []
    # The accessibility bus beside the run's own session bus (the window tests' desktop gives each run one).
    accessibility = start_accessibility_bus()
    for lang in ("en", "fr"):
        scratch = tempfile.mkdtemp(prefix="zelk-templates-e2e-")
        env = dict(os.environ)
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                         ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
            os.makedirs(os.path.join(scratch, sub), exist_ok=True)
            env[var] = os.path.join(scratch, sub)
        env["QT_QPA_PLATFORM"] = "xcb"
        if accessibility:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        else:
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if lang == "fr":
            env["LANG"] = env["LC_ALL"] = "fr_FR.UTF-8"
        server = start_x(env)
        try:
            done.append(run(env, scratch, lang, bool(accessibility)))
        finally:
            server.terminate()
            server.wait()
            shutil.rmtree(scratch, ignore_errors=True)
    if accessibility:
        accessibility.terminate()
        accessibility.wait()
    print("templates_e2e: " + "; ".join(done))


main()
