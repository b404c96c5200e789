#!/usr/bin/python3
"""The desktop window driven as a user drives it: a real X server (Xvfb on a display number of its own),
keys sent through the X server with xdotool, the desktop clipboard read and written with xclip.

Cells are read back the way a user could: Ctrl+G (Go To), the reference, Return, Ctrl+C, and
the clipboard. The workspace bar's document status is read from the accessibility tree (AT-SPI, on a bus
of the run's own), as a screen reader reads it. Every wait is on a condition (the window mapped, the
clipboard changed), bounded.

Usage: window_keys_e2e.py ZELKVEDUR_EXECUTABLE. Exit status 77 (skipped) when Xvfb, xdotool or xclip
is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import xdesktop  # noqa: E402
from xdesktop import go_to, start_in_a_workbook, start_xvfb_display, wait_until  # noqa: E402

SKIP = 77
TIMEOUT = 10.0
# How long a wait for the keyboard's place may take: each look walks the window's accessibility tree, which
# a loaded machine answers slowly. Only a failing run waits this long.
FOCUS_TIMEOUT = 40.0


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


def wait_for_window(d, app, name, log_path, timeout=60):
    """The id of the application's first window whose title matches name. Fails at once when the
    application ended before showing it, and in either failure shows the end of its output (log_path)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = d.run("xdotool", "search", "--name", name).stdout.split()
        if found:
            return found[0].decode()
        if app.poll() is not None:
            break
        time.sleep(0.1)
    try:
        with open(log_path, errors="replace") as log:
            output = log.read()[-3000:]
    except OSError:
        output = ""
    state = "ended with status %s" % app.returncode if app.poll() is not None else "still runs"
    fail("no window named %r (the application %s); its output:\n%s" % (name, state, output))


def start_xvfb():
    """An X server of this run's own (see xdesktop.start_xvfb_display)."""
    server, display = start_xvfb_display("1280x1024x24")
    if not display:
        fail("Xvfb did not start")
    return server, display


class Desktop:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        # Whether the window driven publishes its tree on the accessibility bus, where the waits for the
        # keyboard's place read it.
        self.tree = False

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
        return wait_until(condition, what, fail, timeout)

    def go_to(self, reference, timeout=30):
        go_to(self.env, reference, fail, timeout)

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

    def read(self, reference, timeout=30):
        """The displayed text of a range, through the name box and Ctrl+C."""
        self.go_to(reference, timeout)
        return self.copy(reference)


    def html(self):
        result = self.run("xclip", "-selection", "clipboard", "-o", "-t", "text/html")
        return result.stdout.decode() if result.returncode == 0 else None

    def active_name(self):
        result = self.run("xdotool", "getwindowfocus", "getwindowname")
        return result.stdout.decode().strip() if result.returncode == 0 else ""

    def window_named(self, name):
        result = self.run("xdotool", "search", "--onlyvisible", "--name", name)
        return result.stdout.split()[0].decode() if result.returncode == 0 and result.stdout.split() else None

    def palette(self, query, pause=0.3, settle=0.0):
        """Runs the first command the palette finds for the query. With the window's tree on the accessibility
        bus (`self.tree`), the query is typed once the palette's field has the keyboard, and the run goes on
        once the keyboard has left it (the palette closed and the command ran). Without it, `pause` seconds
        stand for the palette opening and for it finding, and `settle` seconds for the command landing."""
        if not self.tree:
            self.keys("ctrl+k")
            time.sleep(pause)
            self.type(query)
            time.sleep(pause)
            self.keys("Return")
            if settle:
                time.sleep(settle)
            return
        self.keys("ctrl+k")
        seen = []
        if not xdesktop.poll(lambda: seen.append(accessible_focus()) or seen[-1] == PALETTE_FIELD, FOCUS_TIMEOUT):
            fail("timed out waiting for the palette's field to take the keyboard for %r (the keyboard is in %r)"
                 % (query, seen[-1] if seen else None))
        # The field finds as each key is typed, so Return, behind the query in the window's queue, runs the
        # first command found for all of it.
        self.type(query)
        self.keys("Return")
        self.wait(lambda: accessible_focus() != PALETTE_FIELD, "the palette to close for %r" % query, FOCUS_TIMEOUT)

    def keyboard_in(self, window, what):
        """Waits until the X window has the keyboard, handing it over as a window manager would when the
        program's own request for it was not granted."""
        def taken():
            if self.run("xdotool", "getwindowfocus").stdout.decode().strip() == window:
                return True
            self.run("xdotool", "windowfocus", "--sync", window)
            return False
        self.wait(taken, what + " to have the keyboard", FOCUS_TIMEOUT)

    def dialog(self, title, what):
        """The id of the window whose name matches `title`, once it is shown and has the keyboard."""
        window = self.wait(lambda: self.window_named(title), what)
        self.keyboard_in(window, what)
        return window

    def in_field(self, field, what, pause):
        """Waits until `field` ((role, name) on the accessibility bus) has the keyboard; without the tree,
        `pause` seconds stand for it."""
        if self.tree:
            self.wait(lambda: accessible_focus() == field, what + " to take the keyboard", FOCUS_TIMEOUT)
        else:
            time.sleep(pause)

    def out_of_field(self, field, what, pause):
        """Waits until the keyboard has left `field`; without the tree, `pause` seconds stand for it."""
        if self.tree:
            self.wait(lambda: accessible_focus() != field, what + " to close", FOCUS_TIMEOUT)
        else:
            time.sleep(pause)

    def menu(self, app, key, what):
        """Presses `key` until the application maps its popup (a menu takes the keys once shown); answers
        the popup's id."""
        return popup_after(self.env, app, lambda: self.keys(key), what)


def write_currency_workbook(path):
    """A one-cell XLSX: 1.5 in A1 under the built-in currency format 7, "$#,##0.00_);($#,##0.00)", whose
    "_)" keeps room after a positive amount."""
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>',
        "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
        '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
        '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="7" applyNumberFormat="1"/></cellXfs></styleSheet>',
        "xl/worksheets/sheet1.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<sheetData><row r="1"><c r="A1" s="1"><v>1.5</v></c></row></sheetData></worksheet>',
    }
    with zipfile.ZipFile(path, "w") as z:
        for name, text in parts.items():
            z.writestr(name, text)


# Amounts and quantities typed into H1…: what each shows, the value stored and the number format it gets.
# A typed currency symbol stays the one shown, before or after the amount; a whole number and a fraction
# is a quantity, kept as the text typed, never a date.
TYPED = [
    # input, shown, value, format
    ("\u20ac4", "\u20ac4.00", 4, '"\u20ac"#,##0.00'),
    ("4 \u20ac", "4.00 \u20ac", 4, '#,##0.00" \u20ac"'),
    ("\u00a34", "\u00a34.00", 4, '"\u00a3"#,##0.00'),
    ("\u00a5100", "\u00a5100.00", 100, '"\u00a5"#,##0.00'),
    ("\u20ac1,234.50", "\u20ac1,234.50", 1234.5, '"\u20ac"#,##0.00'),
    ("$4", "$4.00", 4, '"$"#,##0.00'),
    ("3 1/2", "3 1/2", "3 1/2", "General"),
    ("1 1/4", "1 1/4", "1 1/4", "General"),
]


def saved_facts(path, scratch, sheet_name):
    """Sheet names, whether B12 of the named sheet is bold, its frozen corner, and the (value, number
    format) of H1… for the typed inputs, as openpyxl reads the workbook converted by the zelk-sheet beside
    the application."""
    import openpyxl
    copy = os.path.join(scratch, "facts.xlsx")
    subprocess.run([os.path.join(os.path.dirname(sys.argv[1]), "zelk-sheet"), "convert", path, copy], check=True,
                   stdout=subprocess.DEVNULL, timeout=60)
    book = openpyxl.load_workbook(copy)
    sheet = book[sheet_name]
    typed = [(sheet.cell(row=i + 1, column=8).value, sheet.cell(row=i + 1, column=8).number_format)
             for i in range(len(TYPED))]
    return book.sheetnames, bool(sheet["B12"].font.b), sheet.freeze_panes, typed


def expect(actual, wanted, step):
    if actual != wanted:
        fail("%s: got %r, wanted %r" % (step, actual, wanted))
    print("ok: " + step)


AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def start_accessibility_bus():
    """The accessibility bus beside the run's session bus, where the window publishes its accessibility
    tree; None, and the scenes that read the tree are skipped, without a session bus, the bus launcher
    or the Python D-Bus module."""
    try:
        import dbus  # noqa: F401
    except ImportError:
        return None
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not os.access(AT_SPI_BUS_LAUNCHER, os.X_OK):
        return None
    return subprocess.Popen([AT_SPI_BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


class AccessibleRun:
    """The desktop of a window test read over the accessibility bus: the bus beside the run's session bus,
    an X server with a Desktop on it, a settings folder with which the program opens in a workbook, and the
    program's environment (accessibility always on). end() ends the program started on it, then the bus
    and the server."""

    def __init__(self, accessibility, server, desktop, folder):
        self.accessibility, self.server, self.desktop, self.folder = accessibility, server, desktop, folder
        desktop.tree = True
        self.env = dict(desktop.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=folder, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def end(self, app=None):
        end_app(app)
        end_app(self.accessibility)
        self.server.terminate()
        self.server.wait(timeout=5)


def start_accessible_run(prefix, *tools):
    """An AccessibleRun whose settings folder's name starts with prefix, or None once it has said why the
    test is skipped (one of the tools, or the accessibility bus, is missing)."""
    if tool := missing(*tools):
        print("skipped: %s is not installed" % tool)
        return None
    accessibility = start_accessibility_bus()
    if not accessibility:
        print("skipped: no accessibility bus (dbus-run-session, at-spi2-core, python3-dbus)")
        return None
    server, display = start_xvfb()
    try:
        desktop = Desktop(display)
        folder = tempfile.mkdtemp(prefix=prefix)
        start_in_a_workbook(folder)
    except BaseException:
        end_app(accessibility)
        server.terminate()
        server.wait(timeout=5)
        raise
    return AccessibleRun(accessibility, server, desktop, folder)


def accessibility_bus_address():
    import dbus
    bus = dbus.SessionBus()
    return str(bus.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus"))


def accessible_nodes():
    """Every element of the accessibility trees of the running applications, as a screen reader reaches
    it, the cells of tables left out: (owner, path, role name, name, description, whether it is showing)."""
    import dbus
    tree = _accessibility_bus()
    showing = 25  # ATSPI_STATE_SHOWING
    found = []
    seen = set()  # an application is reached from its own root and from the desktop's

    def walk(owner, path, depth):
        if (owner, path) in seen:
            return
        seen.add((owner, path))
        node = tree.get_object(owner, path, introspect=False)
        props = dbus.Interface(node, "org.freedesktop.DBus.Properties")
        states = node.GetState(dbus_interface="org.a11y.atspi.Accessible")
        found.append((owner, path, str(node.GetRoleName(dbus_interface="org.a11y.atspi.Accessible")),
                      str(props.Get("org.a11y.atspi.Accessible", "Name")),
                      str(props.Get("org.a11y.atspi.Accessible", "Description")),
                      bool(states[showing // 32] & (1 << (showing % 32)))))
        # The grid's cells are not walked: there are many, and none is looked for here.
        if depth < 40 and found[-1][2] != "table":
            for child_owner, child_path in node.GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
                walk(str(child_owner), str(child_path), depth + 1)

    # The run's own connection is on the bus too; asked, it would answer nothing until the call's timeout,
    # as nothing here reads its messages.
    for owner in tree.list_names():
        if owner.startswith(":") and owner != tree.get_unique_name():
            try:
                walk(str(owner), "/org/a11y/atspi/accessible/root", 0)
            except dbus.DBusException:
                pass  # the bus itself, the registry, or an application that went
    return found


def grid_table():
    """The grid as a screen reader's table: (rows, columns, the name of the cell in row 1, column C, its row
    and column), or None while no table is published."""
    import dbus
    tree = _accessibility_bus()
    for owner, path, role, name, _, _ in accessible_nodes():
        if role != "table" or not name.endswith("spreadsheet grid"):
            continue
        table = dbus.Interface(tree.get_object(owner, path, introspect=False), "org.a11y.atspi.Table")
        props = dbus.Interface(tree.get_object(owner, path, introspect=False), "org.freedesktop.DBus.Properties")
        rows = int(props.Get("org.a11y.atspi.Table", "NRows"))
        columns = int(props.Get("org.a11y.atspi.Table", "NColumns"))
        cell_owner, cell_path = table.GetAccessibleAt(0, 2)
        cell = tree.get_object(str(cell_owner), str(cell_path), introspect=False)
        cell_props = dbus.Interface(cell, "org.freedesktop.DBus.Properties")
        index = table.GetIndexAt(0, 2)
        return (rows, columns, str(cell_props.Get("org.a11y.atspi.Accessible", "Name")), int(table.GetRowAtIndex(index)),
                int(table.GetColumnAtIndex(index)))
    return None


def accessible_statements(name):
    """The descriptions of the shown elements called `name`: what a screen reader says after the name."""
    return [n[4] for n in accessible_nodes() if n[3] == name and n[5]]


# The role and name of the command palette's field on the accessibility bus.
PALETTE_FIELD = ("text", "Command Palette")
# The field a sheet's tab turns into for its new name, and a file dialog's file name field.
RENAME_FIELD = ("text", "Sheet name")
FILE_NAME_FIELD = ("text", "File name:")


def accessible_focus():
    """(role, name) of the shown element that has the keyboard, as a screen reader follows the focus; None
    while no shown element has it. Only shown elements are walked, and no table's cells."""
    import dbus
    tree = _accessibility_bus()
    focused, showing = 12, 25  # ATSPI_STATE_FOCUSED, ATSPI_STATE_SHOWING

    def walk(owner, path, depth, parent_focused=False):
        node = tree.get_object(owner, path, introspect=False)
        states = node.GetState(dbus_interface="org.a11y.atspi.Accessible")

        def has(state):
            return bool(states[state // 32] & (1 << (state % 32)))
        if depth and not has(showing):
            return None
        role = str(node.GetRoleName(dbus_interface="org.a11y.atspi.Accessible"))
        # The toolkit marks the current tab of every tab bar focused, the keyboard being there or not: a page
        # tab has the keyboard only while its tab bar has it.
        if depth and has(focused) and role not in ("frame", "window", "dialog") \
                and (role != "page tab" or parent_focused):
            name = dbus.Interface(node, "org.freedesktop.DBus.Properties").Get("org.a11y.atspi.Accessible", "Name")
            return role, str(name)
        if role == "table" or depth >= 40:
            return None
        for child_owner, child_path in node.GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
            found = walk(str(child_owner), str(child_path), depth + 1, has(focused))
            if found:
                return found
        return None

    # The applications registered with the desktop's root: a connection that is no application (a monitor, a
    # reader's own) would answer nothing until the call's timeout.
    desktop = tree.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)
    for owner, path in desktop.GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
        try:
            found = walk(str(owner), str(path), 0)
        except dbus.DBusException:
            continue  # an application that went
        if found:
            return found
    return None


def accessible_element(test, what, timeout=TIMEOUT):
    """The first shown element for which test(role, name, description) holds, as (owner, path, role, name,
    description), waited for (a pane may still be building); fails naming `what` when none comes."""
    deadline = time.monotonic() + timeout
    shown = []
    while time.monotonic() < deadline:
        shown = [n for n in accessible_nodes() if n[5]]
        for owner, path, role, name, description, _ in shown:
            if test(role, name, description):
                return owner, path, role, name, description
        time.sleep(0.3)
    fail("no shown element on the accessibility bus is %s (of the %d shown: %s)"
         % (what, len(shown), "; ".join("%s %r %r" % (n[2], n[3], n[4]) for n in shown if n[3] or n[4])[:3000]))


_accessibility_connection = []


def _accessibility_bus():
    """One connection to the accessibility bus kept for the run: a call sent without waiting for its answer
    is not lost with a connection closed under it, and the bus never lists connections of the run's that
    nothing reads."""
    import dbus
    if not _accessibility_connection:
        _accessibility_connection.append(dbus.bus.BusConnection(accessibility_bus_address()))
    return _accessibility_connection[0]


def _accessible_object(element):
    """The element's object on the run's connection."""
    return _accessibility_bus().get_object(element[0], element[1], introspect=False)


def accessible_text(element):
    """The whole text of an element that holds text (an entry, a text box), as a screen reader reads it."""
    return str(_accessible_object(element).GetText(0, -1, dbus_interface="org.a11y.atspi.Text"))


def accessible_children(element):
    """The element's children as a screen reader reaches them: (owner, path, role name, name, description)."""
    import dbus
    out = []
    for owner, path in _accessible_object(element).GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
        node = _accessibility_bus().get_object(str(owner), str(path), introspect=False)
        props = dbus.Interface(node, "org.freedesktop.DBus.Properties")
        out.append((str(owner), str(path), str(node.GetRoleName(dbus_interface="org.a11y.atspi.Accessible")),
                    str(props.Get("org.a11y.atspi.Accessible", "Name")),
                    str(props.Get("org.a11y.atspi.Accessible", "Description"))))
    return out


def accessible_state(element, number):
    """Whether the element is in the AT-SPI state of that number (ATSPI_STATE_CHECKED is 4, ENABLED 8)."""
    states = _accessible_object(element).GetState(dbus_interface="org.a11y.atspi.Accessible")
    return bool(states[number // 32] & (1 << (number % 32)))


def accessible_press(element):
    """The element's first action (a button's press, a check box's toggle), as a screen reader's user
    triggers it."""
    # Not waited for: a button that opens a modal dialog answers only once the dialog closes.
    _accessible_object(element).DoAction(0, dbus_interface="org.a11y.atspi.Action", ignore_reply=True)
    time.sleep(0.5)


def accessible_click(env, element):
    """A click in the middle of the element, where the accessibility tree places it on the screen."""
    import dbus
    x, y, w, h = _accessible_object(element).GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component")
    subprocess.run(["xdotool", "mousemove", str(int(x + w // 2)), str(int(y + h // 2)), "click", "1"], env=env,
                   capture_output=True, timeout=TIMEOUT)
    time.sleep(0.5)


def accessible_click_until(env, test, what, reached, timeout=TIMEOUT):
    """A click on the shown element for which test(role, name, description) holds, where the tree places
    it, then a wait for reached() to give what the click brings; a click lost on a loaded machine (sent
    before the control took its place, or before the window took the pointer) is sent once more. Returns
    what reached() gave; fails naming `what` when neither click brings it."""
    for _ in range(2):
        accessible_click(env, accessible_element(test, what, timeout))
        deadline = time.monotonic() + timeout / 2
        while time.monotonic() < deadline:
            value = reached()
            if value:
                return value
            time.sleep(0.2)
    shown = [n for n in accessible_nodes() if n[5]]
    fail("a click on %s, sent twice, did not bring what it should (of the %d shown: %s)"
         % (what, len(shown), "; ".join("%s %r %r" % (n[2], n[3], n[4]) for n in shown if n[3] or n[4])[:3000]))


def visible_windows(env, app):
    """The ids of the application's mapped X windows, its popups (menus, popovers) among them: a popup is
    no part of the accessibility tree."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], env=env,
                            capture_output=True, text=True, timeout=TIMEOUT)
    return set(result.stdout.split())


def popup_after(env, app, click, what, timeout=TIMEOUT):
    """Sends click() until the application maps a window more (the popup the click opens), at most twice;
    returns the new window's id."""
    before = visible_windows(env, app)
    for _ in range(2):
        click()
        deadline = time.monotonic() + timeout / 2
        while time.monotonic() < deadline:
            if new := visible_windows(env, app) - before:
                return new.pop()
            time.sleep(0.2)
    fail("a click on %s, sent twice, opened nothing" % what)


def popup_gone(env, app, popup, what, timeout=TIMEOUT):
    """Waits until the popup is unmapped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if popup not in visible_windows(env, app):
            return
        time.sleep(0.2)
    fail("%s stayed open" % what)


def accessible_shown(test):
    """Whether an element for which test(role, name, description) holds is shown."""
    return any(n[5] and test(n[2], n[3], n[4]) for n in accessible_nodes())


def accessible_choose(env, app, combo, keys, chosen, what, timeout=TIMEOUT):
    """A combo box's item picked as a hand picks it: a click where the tree places the box (until its list
    opens), then keys() in the open list, once more when the box does not then show what chosen(role, name,
    description) tests for (a picker says its current item after its name)."""
    for _ in range(2):
        popup = popup_after(env, app, lambda: accessible_click(env, accessible_element(combo, what, timeout)), what,
                            timeout)
        keys()
        popup_gone(env, app, popup, "the list of " + what, timeout)
        deadline = time.monotonic() + timeout / 2
        while time.monotonic() < deadline:
            if accessible_shown(chosen):
                return
            time.sleep(0.2)
    fail("%s, picked twice, does not show the item picked" % what)


class AccessibilityEvents:
    """The object events the applications send on the accessibility bus, as a screen reader receives
    them: the registry is told that someone listens (applications send only the events listened for),
    and dbus-monitor records them."""

    EVENTS = ("object:property-change:accessible-name", "object:state-changed:showing")

    def __init__(self):
        import dbus
        address = accessibility_bus_address()
        self.log = tempfile.TemporaryFile()
        # Besides the events, the applications' questions to the registry of who listens, and the answers.
        self.monitor = subprocess.Popen(
            ["dbus-monitor", "--address", address, "type='signal',interface='org.a11y.atspi.Event.Object'",
             "type='method_call',interface='org.a11y.atspi.Registry',member='GetRegisteredEvents'",
             "type='method_return'"],
            stdout=self.log, stderr=subprocess.DEVNULL)
        self.tree = dbus.bus.BusConnection(address)
        # The monitor is on the bus once it records the answer to a call of this connection.
        wait_until(lambda: self.tree.list_names() and self._returns(self.tree.get_unique_name()),
                   "dbus-monitor to record", fail)
        registry = self.tree.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry")
        for event in self.EVENTS:
            registry.RegisterEvent(event, dbus.Array([], signature="s"), "",
                                   dbus_interface="org.a11y.atspi.Registry")

    def _headers(self):
        self.log.seek(0)
        return [dict(f.split("=", 1) for f in line.split() if "=" in f) | {"kind": line.split()[0]}
                for line in self.log.read().decode(errors="replace").splitlines()
                if line.startswith(("signal ", "method call ", "method return "))]

    def _returns(self, destination):
        return [h.get("reply_serial") for h in self._headers() if h["kind"] == "method"
                and "reply_serial" in h and h.get("destination") == destination]

    def heard(self):
        """Whether an application has asked the registry who listens once for each event registered and
        had its answer: an application sends only the events it was told someone listens for, and it asks
        (and waits for the answer) before it reads any more input."""
        headers = self._headers()
        calls = [(h.get("sender"), h.get("serial", "").rstrip(";")) for h in headers
                 if h["kind"] == "method" and h.get("member") == "GetRegisteredEvents"]
        answered = {(h.get("destination"), h.get("reply_serial")) for h in headers if "reply_serial" in h}
        callers = {sender for sender, _ in calls}
        return any(sum(1 for s, serial in calls if s == caller and (caller, serial) in answered) >= len(self.EVENTS)
                   for caller in callers)

    def signals(self):
        """(member, detail, object path) of each event recorded so far."""
        self.log.seek(0)
        out = []
        member = None
        for line in self.log.read().decode(errors="replace").splitlines():
            line = line.strip()
            if line.startswith("signal "):
                fields = dict(f.split("=", 1) for f in line.split()[1:] if "=" in f)
                member = (fields.get("member"), fields.get("path", "").rstrip(";"))
                detail = None
            elif line.startswith(("method call ", "method return ", "error ")):
                member = None
            elif member and line.startswith("string ") and detail is None:
                detail = line[len("string "):].strip('"')
                out.append((member[0], detail, member[1]))
        return out

    def close(self):
        end_app(self.monitor)
        self.log.close()
        # Left open, the connection would stay on the bus, where a reader of the trees would ask it too.
        self.tree.close()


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
    config = None
    accessibility = start_accessibility_bus()
    try:
        d = Desktop(display)
        d.tree = bool(accessibility)
        config = tempfile.mkdtemp(prefix="zelk-e2e-")
        # The keys are sent to a workbook window: no template chooser at launch.
        start_in_a_workbook(config)
        env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config, HOME=config)
        if accessibility:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        app = xdesktop.launch([sys.argv[1], "--size", "1000x640"], env=env, stdout=subprocess.DEVNULL)
        # A first start on a machine builds the font caches: give it longer than a key.
        d.wait(lambda: d.run("xdotool", "search", "--name", "Untitled").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "Untitled").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        # The window is up once a copy of an empty cell reaches the clipboard; a first start on a loaded
        # machine may still be building its caches when the Go To sheet is asked for.
        expect(d.read("A1", 90), "", "an empty cell copies as empty text")

        # The workspace bar of a workbook never saved says so, as its screen reader reads it.
        if accessibility:
            # While the window comes up, the bar being replaced may still be listed beside the new one for a
            # moment: what a screen reader finds is the one bar left.
            expect(d.wait(lambda: (lambda found: found if len(found) == 1 else None)(accessible_statements("Document")),
                          "the workspace bar's document status"),
                   ["Untitled, Not saved yet"], "a new workbook's status reads \"Not saved yet\"")
        else:
            print("skipped: the status texts (no accessibility bus: dbus-run-session, at-spi2-core, python3-dbus)")

        # Tab moves the cell cursor and commits each entry; Return ends the row.
        d.go_to("A1")
        d.type("1")
        d.keys("Tab")
        d.type("2")
        d.keys("Tab")
        d.type("3")
        d.keys("Return")
        expect(d.read("A1:C1"), "1\t2\t3", "Tab through a row")
        # The text on the clipboard has every row and column of the block, the empty ones at its end too.
        expect(d.read("A1:D2"), "1\t2\t3\t\n\t\t\t", "a copy keeps the empty cells at the end of the block")
        # A screen reader reads the grid as a table of the used range, and each cell with its place.
        if accessibility:
            table = d.wait(grid_table, "the grid's table on the accessibility bus")
            expect(table[:3], (1, 3, "C1"), "the grid's table: one row, three columns, cell C1 by its place")
            expect(table[3:], (0, 2), "cell C1 tells its row and column")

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

        # A search that finds nothing is announced to the screen reader: the window's notification
        # element takes the text, and the bus carries its name change and its showing.
        if accessibility:
            events = AccessibilityEvents()
            try:
                d.wait(events.heard, "the window to ask the registry who listens", FOCUS_TIMEOUT)
                d.keys("ctrl+f")
                d.type("nothing like it")
                d.keys("Return")
                notices = d.wait(lambda: [n for n in accessible_nodes()
                                          if n[2] == "notification" and n[5] and n[3] == "No results"],
                                 "the announcement element named \"No results\"")
                print("ok: a search without results is announced")
                path = notices[0][1]
                wanted = {("PropertyChange", "accessible-name"), ("StateChanged", "showing")}
                d.wait(lambda: wanted <= {(m, x) for (m, x, p) in events.signals() if p == path},
                       "the announcement's name change and showing on the bus")
                print("ok: the announcement reaches the bus as a name change and a showing notification")
                d.keys("Escape")
            finally:
                events.close()

        # A row typed with Tab: Return goes to the next row in the column where the Tabs started, so the
        # rows stack up under each other instead of stepping right.
        d.go_to("B12")
        for row in (("Item", "Qty", "Price", "Date"), ("Apple", "3", "1.5", "x")):
            for i, text in enumerate(row):
                d.type(text)
                d.keys("Tab" if i + 1 < len(row) else "Return")
        d.type("end")
        d.keys("Return")
        expect(d.read("B12:E14"), "Item\tQty\tPrice\tDate\nApple\t3\t1.5\tx\nend\t\t\t",
               "Return after Tabs goes back to the first column")

        # Typed amounts keep the currency symbol typed; mixed numbers stay as typed. The values and the
        # formats are read from the saved workbook below.
        # The currency symbols are on keys of their own on this server (xdesktop.TYPED_SYMBOLS), so xdotool
        # types them without remapping a key.
        for i, (typed, shown, _, _) in enumerate(TYPED):
            d.go_to("H%d" % (i + 1))
            d.type(typed)
            d.keys("Return")
        for i, (typed, shown, _, _) in enumerate(TYPED):
            expect(d.read("H%d" % (i + 1)), shown, "typed %r shows %r" % (typed, shown))

        # The command palette finds menu commands by their menu's words: Insert ▸ Rows by "insert row".
        d.go_to("B12")
        d.palette("insert row")
        expect(d.read("B12:B13"), "\nItem", "the palette's \"insert row\" inserts a row above")
        d.palette("undo")
        expect(d.read("B12"), "Item", "the palette's \"undo\" takes it back")

        # "add sheet" is Insert ▸ Sheet (a new, empty sheet) by its menu's words; "move sheet" moves it left of
        # the first, and never deletes.
        d.palette("add sheet")
        expect(d.read("B12"), "", "the palette's \"add sheet\" adds a sheet and shows it")
        d.palette("move sheet")
        d.palette("go to sheet sheet1")
        expect(d.read("B12"), "Item", "the palette's \"go to sheet\" goes back to the first sheet")

        # Bold, Freeze Panes, Rename and Save found by those words; the saved file shows each.
        d.go_to("B12")
        d.palette("bold")
        d.palette("freeze")
        d.palette("rename")  # the sheet's tab turns into a field holding its name
        d.in_field(RENAME_FIELD, "the sheet's name field", 0.5)
        d.keys("ctrl+a")
        d.type("Fruit")
        d.keys("Return")
        d.out_of_field(RENAME_FIELD, "the sheet's name field", 0.3)
        saved = os.path.join(config, "fruit.zelksheet")
        d.palette("save")
        d.dialog("^Save As$", "the Save As dialog")
        d.in_field(FILE_NAME_FIELD, "the Save As dialog's file name", 0.5)
        d.type(saved)
        d.keys("Return")
        # A workbook is written beside its place and moved there whole, so once it is there it can be read.
        d.wait(lambda: os.path.exists(saved), "the saved workbook", 30)
        names, bold, frozen, typed = saved_facts(saved, config, "Fruit")
        expect((names, bold, frozen), (["Sheet2", "Fruit"], True, "B12"),
               "the palette's move sheet, bold, freeze, rename and save")
        print("typed input        value        format")
        for (text, _, value, format), (got_value, got_format) in zip(TYPED, typed):
            print("%-18r %-12r %r" % (text, got_value, got_format))
        expect(typed, [(value, format) for (_, _, value, format) in TYPED], "the typed inputs' values and formats")
        if accessibility:
            expect(d.wait(lambda: [t for t in accessible_statements("Document") if t.startswith("fruit")],
                          "the saved workbook's status"),
                   ["fruit, Saved, " + saved], "once saved, the status names the file")
        window = d.wait(lambda: d.window_named("fruit"), "the window named after its file")
        d.run("xdotool", "windowfocus", "--sync", window)

        # Save As with a name of another format writes that format, after its report of what the format
        # cannot hold (nothing here); the window keeps naming the file it is saved in.
        as_xlsx = os.path.join(config, "fruit.xlsx")
        d.palette("save as")
        d.dialog("^Save As$", "the Save As dialog")
        d.in_field(FILE_NAME_FIELD, "the Save As dialog's file name", 0.5)
        d.type(as_xlsx)
        d.keys("Return")
        d.wait(lambda: os.path.exists(as_xlsx), "the workbook saved as XLSX", 30)
        import openpyxl
        expect(openpyxl.load_workbook(as_xlsx).sheetnames, ["Sheet2", "Fruit"], "Save As fruit.xlsx writes an XLSX workbook")
        expect(os.path.exists(as_xlsx + ".zelksheet"), False, "and no fruit.xlsx.zelksheet")
        if accessibility:
            expect(d.wait(lambda: [t for t in accessible_statements("Document") if t.startswith("fruit")],
                          "the status after Save As XLSX"),
                   ["fruit, Saved, " + saved], "the status still names the file the workbook is saved in")
        d.run("xdotool", "windowfocus", "--sync", window)

        # Settings is a window of its own that Escape and Ctrl+W close.
        for key in ("Escape", "ctrl+w"):
            d.keys("ctrl+comma")
            d.wait(lambda: d.window_named("^Settings$"), "the Settings window")
            settings = d.window_named("^Settings$")
            d.run("xdotool", "windowfocus", "--sync", settings)
            d.keys(key)
            d.wait(lambda: d.window_named("^Settings$") is None, "Settings to close with " + key)
            print("ok: Settings closes with " + key)
            d.run("xdotool", "windowfocus", "--sync", window)

        # An amount copied to another program without the room its format keeps after it.
        os.makedirs(os.path.join(config, "books"))
        book = os.path.join(config, "books", "currency.xlsx")
        write_currency_workbook(book)
        d.keys("ctrl+o")
        d.dialog("^Open", "the Open dialog")
        d.in_field(FILE_NAME_FIELD, "the Open dialog's file name", 0.5)
        d.type(book)
        d.keys("Return")
        d.wait(lambda: d.window_named("currency"), "the currency workbook's window", 30)
        currency = d.window_named("currency")
        d.run("xdotool", "windowfocus", "--sync", currency)
        expect(d.read("A1"), "$1.50", "a copied amount has no trailing space")
        expect(">$1.50</td>" in (d.html() or ""), True, "nor has its HTML cell")

        # The Window menu lists both workbooks after its own items (Minimize, Zoom, Bring All to Front),
        # the one in front first; choosing the other brings its window to the front. Opened by its key,
        # the menu starts on Minimize, so the other workbook is four items down.
        for downs, name in ((4, "fruit"), (4, "currency")):
            menu = d.menu(app, "alt+w", "the Window menu")
            d.keys(*(["Down"] * downs), "Return")
            popup_gone(d.env, app, menu, "the Window menu")
            d.wait(lambda: name in d.active_name(), "Window \u25B8 " + name + " to activate its window")
            print("ok: the Window menu lists and activates " + name)

        # An export from the palette proposes the file beside the workbook, not in the working folder.
        d.run("xdotool", "windowactivate", "--sync", currency)
        d.run("xdotool", "windowfocus", "--sync", currency)
        d.palette("export pdf active")
        d.dialog("^Export PDF", "the Export PDF dialog")
        d.in_field(FILE_NAME_FIELD, "the Export PDF dialog's file name", 0.5)
        d.keys("Return")
        d.wait(lambda: os.path.exists(os.path.join(config, "books", "currency.pdf")), "the PDF beside the workbook", 30)
        print("ok: the export dialog starts in the workbook's folder")
        return 0
    finally:
        if app:
            app.terminate()
            try:
                app.wait(timeout=5)
            except subprocess.TimeoutExpired:
                app.kill()
        end_app(accessibility)
        server.terminate()
        server.wait(timeout=5)
        if config:
            shutil.rmtree(config, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
