#!/usr/bin/python3
"""Charts driven as a user drives them, on an X server of its own (Xvfb) with xdotool keys and clicks:
select a block, Ctrl+Alt+K and Return to insert the suggested chart, a title and a series colour (typed
in the palette's hex entry) set in the inspector and the colour undone and redone, Ctrl+Alt+2 for a line
chart given a logarithmic value axis and a series on the secondary axis in the inspector's Axes tab, the
viewer from the command palette with arrow keys stepping to a point whose cell the what-if slider then
drives, a zoom rectangle, and a PNG exported at a chosen size, a two-panel figure built in the figure studio,
saved and exported as PDF, the workbook saved as a package, closed and reopened, every chart exported from
Tools, and the workbook exported to XLSX with its charts as chart parts. The inspector's controls are
found through the accessibility tree (AT-SPI, on a bus of the run's own) and clicked where the tree places
them, each click waited out by what it brings. Results are checked in the files written. With
--libreoffice the XLSX is also read by LibreOffice headless, its cells and its charts. Exit status 77
(skipped) when Xvfb or xdotool is missing, or the accessibility bus cannot be had.

usage: charts_e2e.py ZELKVEDUR ZELK_SHEET [--libreoffice] [--keep DIR]"""

import base64
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "apps", "ZelkVedur",
                                "tests"))
from window_keys_e2e import (PALETTE_FIELD, _accessible_object, accessible_choose, accessible_click,  # noqa: E402
                             accessible_click_until, accessible_element, accessible_focus, accessible_shown,
                             accessible_text, end_app, popup_after, popup_gone, start_accessibility_bus)
import xdesktop  # noqa: E402

APP, TOOL = sys.argv[1], sys.argv[2]
LIBREOFFICE = "--libreoffice" in sys.argv[3:]
KEEP = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
WAIT = 30.0  # seconds for a pane or a control to come, however loaded the machine
SALES = "Month,North,South\nJan,10,7\nFeb,14,9\nMar,12,11\nApr,18,10\nMay,16,13\nJun,21,15\n"


def fail(message):
    print("charts_e2e: " + message, file=sys.stderr)
    sys.exit(1)


def start_x(env):
    """An X server of the run's own, as every window test starts one (xdesktop.start_x)."""
    return xdesktop.start_x(env, fail)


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

    def window(self, name, timeout=20):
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
        window manager would: the keys sent next reach it."""
        if not xdesktop.take_keyboard(self.xdo, window, WAIT):
            fail("the window %s did not take the keyboard (it is in %s)" % (window, self.xdo("getwindowfocus", check=False)))

    def keys(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.3)

    def type(self, text):
        self.xdo("type", "--delay", "20", text)
        time.sleep(0.2)


def whole(path):
    """Whether the file at `path` has been written to its end: a PNG through its IEND chunk, a PDF through its
    %%EOF, a ZIP package with its central directory; any other file once it is not empty."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    if path.endswith(".png"):
        return data.endswith(b"IEND\xaeB`\x82")
    if path.endswith(".pdf"):
        return b"%%EOF" in data[-1024:]
    if path.endswith((".zelksheet", ".xlsx", ".ods")):
        return zipfile.is_zipfile(path)
    return bool(data)


def wait_for(path, timeout=WAIT):
    """Waits until a file matching `path` is there and written to its end."""
    if not xdesktop.poll(lambda: (found := glob.glob(path)) and all(whole(f) for f in found), timeout):
        fail("%s was not written" % path)


def file_dialog(desk, title, path):
    desk.focus(desk.window(title))
    desk.keys("ctrl+a")
    desk.type(path)
    desk.keys("Return")


def palette(desk, command):
    """Runs the first command the palette finds for `command`: typed once the palette's field has the
    keyboard (it finds as each key comes, so Return behind the query runs the first command for all of it);
    the run goes on once the keyboard has left the field (the palette closed, the command ran)."""
    desk.keys("ctrl+k")
    seen = []
    if not xdesktop.poll(lambda: seen.append(accessible_focus()) or seen[-1] == PALETTE_FIELD, WAIT):
        fail("the palette's field did not take the keyboard for %r (the keyboard is in %r)"
             % (command, seen[-1] if seen else None))
    desk.type(command)
    desk.keys("Return")
    if not xdesktop.poll(lambda: accessible_focus() != PALETTE_FIELD, WAIT):
        fail("the palette stayed open for %r" % command)


def json_parts(package):
    """The JSON parts of the workbook file, decoded, in the order of their names."""
    parts = []
    with zipfile.ZipFile(package) as z:
        for name in sorted(z.namelist()):
            if not name.endswith(".json"):
                continue
            try:
                parts.append(json.loads(z.read(name).decode("utf-8")))
            except (ValueError, UnicodeDecodeError):
                continue
    return parts


def sheet_objects(package):
    found = []
    for data in json_parts(package):
        if isinstance(data, dict) and isinstance(data.get("objects"), list):
            found += [o for o in data["objects"] if isinstance(o, dict)]
    return found


def objects(package):
    """(kind, name) of every object of every sheet in the workbook file, read from its sheet parts."""
    return [(o.get("kind"), o.get("name")) for o in sheet_objects(package)]


def chart_objects(package):
    """The chart objects of every sheet in the workbook file, as stored."""
    return [o for o in sheet_objects(package) if o.get("kind") == "chart"]


def click(desk, window, x, y):
    """A click at a point of the 1400 x 900 window, where the inspector's controls sit with the pinned fonts;
    the keys sent next reach the window behind it."""
    desk.xdo("mousemove", "--window", window, str(x), str(y))
    desk.xdo("click", "1")


def on_screen(test, what):
    """Where the element that test picks lies on the screen: (x, y, width, height)."""
    import dbus
    extents = _accessible_object(accessible_element(test, what, WAIT)).GetExtents(
        dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component")
    return tuple(int(v) for v in extents)


def named(role, name):
    """A test for accessible_element: the shown element of that role and name."""
    return lambda r, n, _: r == role and n == name


shown = accessible_shown


def wait_shown(test, what, present=True):
    deadline = time.time() + WAIT
    while time.time() < deadline:
        if shown(test) == present:
            return
        time.sleep(0.3)
    fail("%s %s" % (what, "did not come" if present else "stayed"))


def tab(env, name, brings, what):
    """The inspector's tab of that name, clicked until the control `brings` tests for is shown."""
    accessible_click_until(env, named("page tab", name), "the inspector's %s tab" % name, lambda: shown(brings), WAIT)
    print("charts_e2e: ok: the %s tab shows %s" % (name, what))


def type_into(desk, env, test, what, text):
    """Clicks the field where the tree places it and types the text over what it holds, once more when the
    keys did not reach it; then Return takes it."""
    for _ in range(2):
        field = accessible_element(test, what, WAIT)
        accessible_click(env, field)
        desk.keys("ctrl+a")
        desk.type(text)
        deadline = time.time() + 5
        while time.time() < deadline and accessible_text(field) != text:
            time.sleep(0.2)
        if accessible_text(field) == text:
            desk.keys("Return")
            return
    fail("%s reads %r after typing %r into it twice" % (what, accessible_text(field), text))


def cell(path, ref):
    return subprocess.run([TOOL, "eval", path, ref], capture_output=True, text=True).stdout.strip()


def main():
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        sys.exit(77)
    accessibility = start_accessibility_bus()
    if not accessibility:
        print("skipped: no accessibility bus (dbus-run-session, at-spi2-core, python3-dbus)")
        sys.exit(77)
    scratch = tempfile.mkdtemp(prefix="zelk-charts-e2e-")
    env = dict(os.environ)
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        os.makedirs(os.path.join(scratch, sub), exist_ok=True)
        env[var] = os.path.join(scratch, sub)
    env["QT_QPA_PLATFORM"] = "xcb"
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    csv = os.path.join(scratch, "sales.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write(SALES)
    server = start_x(env)
    app = None
    try:
        desk = Desktop(env)
        app = xdesktop.launch([APP, csv], env)
        sales = desk.window("^sales")
        desk.focus(sales)
        desk.xdo("windowsize", "--sync", sales, "1400", "900", check=False)
        desk.xdo("windowmove", "--sync", sales, "0", "0", check=False)

        # Select the block, Ctrl+Alt+K, and Return inserts the first suggestion.
        xdesktop.go_to(env, "A1:C7", fail, WAIT)
        desk.keys("ctrl+alt+k")
        picker = desk.window("^Insert Chart$")
        desk.focus(picker)
        desk.keys("Return")
        desk.gone("^Insert Chart$")
        desk.focus(sales)

        # The inspector beside the new chart: a title on Elements, a colour for the first series on Style
        # through the colour dialog; from the grid the colour is undone and redone, so the saved chart below
        # shows both edits landed and came back through the history.
        title = named("text", "Title")
        tab(env, "Elements", title, "the chart's title")
        type_into(desk, env, title, "the chart's Title field", "Quarterly sales")
        swatch = named("push button", "Series colour")
        tab(env, "Style", swatch, "the series colour")
        # The swatch opens the palette, its hex entry taking the keys; the swatch then tells the colour.
        popover = popup_after(env, app, lambda: accessible_click(env, accessible_element(swatch, "the swatch", WAIT)),
                              "the series colour swatch", WAIT)
        desk.keys("ctrl+a")
        desk.type("#ff0000")
        desk.keys("Return", "Escape")
        popup_gone(env, app, popover, "the colour palette", WAIT)
        wait_shown(lambda r, n, d: r == "push button" and n == "Series colour" and d == "#FF0000", "the red series colour")
        time.sleep(1)  # the colour lands as one step once it has rested
        click(desk, sales, 300, 600)  # back to the grid
        desk.keys("ctrl+z", "ctrl+shift+z")

        # A line chart in one step, then the viewer from the command palette, zoomed with the keys.
        xdesktop.go_to(env, "A1:C7", fail, WAIT)
        desk.keys("ctrl+alt+2")
        # In the inspector's Axes tab: a logarithmic value axis, and South put on the secondary axis.
        secondary = named("check box", "Secondary")
        tab(env, "Axes", secondary, "the axis segments")
        # The value axis's Scale, named by its label, its current item said after it: Linear, then
        # Logarithmic (base 10).
        def scale(choice):
            return lambda role, name, value: role == "combo box" and name == "Scale" and value == choice
        accessible_choose(env, app, scale("Linear"), lambda: desk.keys("Down", "Return"),
                          scale("Logarithmic (base 10)"), "the value axis's Scale", WAIT)
        put = named("push button", "Put \u201cSouth\u201d on the Secondary Axis")
        accessible_click_until(env, secondary, "the Secondary axis segment", lambda: shown(put), WAIT)
        accessible_click_until(env, put, "the button that puts South on the secondary axis", lambda: not shown(put), WAIT)
        wait_shown(named("text", "Axis title"), "the secondary axis's own settings, once South is on it")
        print("charts_e2e: ok: South is on the secondary axis")
        palette(desk, "Chart Viewer")
        wait_shown(named("check box", "Custom size"), "the chart viewer")
        # Arrow keys step through the points: North Jan, North Feb, then South Feb; Return links its cell
        # (C3, 9), which the what-if slider then drives, dragged to the right.
        click(desk, sales, 300, 760)  # the canvas, below the plot
        desk.keys("Right", "Right", "Down", "Return")
        accessible_click(env, accessible_element(named("push button", "Use for what-if"), "Use for what-if", WAIT))
        # Pressed three quarters along the slider and dragged to its end: the handle, or the page steps
        # towards the press, take C3 up.
        x, y, w, h = on_screen(named("slider", "What-if value"), "the what-if slider")
        desk.xdo("mousemove", str(x + 3 * w // 4), str(y + h // 2))
        desk.xdo("mousedown", "1")
        for px in range(x + 3 * w // 4, x + w, 12):
            desk.xdo("mousemove", str(px), str(y + h // 2))
            time.sleep(0.1)
        desk.xdo("mouseup", "1")
        # A rectangle dragged over the middle of the plot zooms to it.
        desk.xdo("mousemove", "--window", sales, "380", "330")
        desk.xdo("mousedown", "1")
        for x, y in ((420, 380), (500, 460), (620, 600)):
            desk.xdo("mousemove", "--window", sales, str(x), str(y))
            time.sleep(0.1)
        desk.xdo("mouseup", "1")
        # Export at 1,200 × 800 points as a PNG at 2x: 2,400 × 1,600 pixels.
        accessible_click(env, accessible_element(named("check box", "Custom size"), "Custom size", WAIT))
        for field, points in (("Width", "1200"), ("Height", "800")):
            accessible_click(env, accessible_element(named("text", field), "the export " + field, WAIT))
            desk.keys("ctrl+a")
            desk.type(points)
            desk.keys("Return")
        # PNG, whose menu lists 1x, 2x and 3x with their pixel sizes.
        accessible_click(env, accessible_element(named("button menu", "Export PNG"), "Export PNG", WAIT))
        desk.keys("Down", "Down", "Return")
        chart_png = os.path.join(scratch, "chart.png")
        file_dialog(desk, "^Export Chart$", chart_png)
        wait_for(chart_png)
        with open(chart_png, "rb") as f:
            header = f.read(24)
        if header[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", header[16:24]) != (2400, 1600):
            fail("the chart exported at 1,200 x 800 points at 2x is %r" % (struct.unpack(">II", header[16:24]),))
        if KEEP:
            shutil.copy(chart_png, os.path.join(KEEP, "chart.png"))
        desk.focus(sales)
        click(desk, sales, 400, 500)  # the chart again, for the keys
        desk.keys("Escape")

        # A two-panel figure: Add Panel, the next chart, Add Panel, Save Figure, Export as PDF.
        palette(desk, "Figure")
        wait_shown(named("push button", "Add Panel"), "the figure studio")
        desk.keys("alt+a", "Down", "alt+a")
        desk.keys("alt+s")
        figure_pdf = os.path.join(scratch, "figure.pdf")
        desk.keys("alt+x")
        file_dialog(desk, "^Export Figure$", figure_pdf)
        wait_for(figure_pdf)
        with open(figure_pdf, "rb") as f:
            if f.read(5) != b"%PDF-":
                fail("the figure export is not a PDF")
        desk.focus(sales)
        desk.keys("Escape")

        # Save as a package: two charts and the figure are in it.
        package = os.path.join(scratch, "book.zelksheet")
        desk.keys("ctrl+s")
        file_dialog(desk, "^Save As$", package)
        wait_for(package)
        if KEEP:
            shutil.copy(package, os.path.join(KEEP, "book.zelksheet"))
        kinds = sorted(k for k, _ in objects(package))
        if kinds != ["chart", "chart", "figure"]:
            fail("the package holds the objects %r" % objects(package))
        moved = cell(package, "C3")
        try:
            if float(moved) <= 9:
                raise ValueError
        except ValueError:
            fail("the what-if drag left C3 at %r" % moved)
        specs = [json.loads(base64.b64decode(o.get("payload", ""))) for o in chart_objects(package)]
        lines = [c for c in specs if c.get("kind") == "line"]
        if len(lines) != 1 or lines[0].get("yAxis", {}).get("scale") != "log10" or lines[0]["series"][-1].get("axis") != "secondary":
            fail("the line chart's axes read %r" % [(c.get("yAxis"), [x.get("axis") for x in c.get("series", [])]) for c in lines])
        titled = [c for c in specs if c.get("title") == "Quarterly sales"]
        if len(titled) != 1 or "color" not in titled[0]["series"][0].get("style", {}):
            fail("the titled chart, its colour undone and redone, reads %r" % [c.get("series") for c in titled])

        # Close, reopen from the command line, and export every chart from Tools.
        book = desk.window("^book")
        desk.focus(book)
        desk.keys("ctrl+n")
        desk.window("^Untitled")
        desk.focus(book)
        desk.keys("ctrl+w")
        desk.gone("^book")
        reopened = xdesktop.launch([APP, package], env, errors=None)
        book = desk.window("^book")
        desk.focus(book)
        out = os.path.join(scratch, "charts")
        os.makedirs(out)
        palette(desk, "Export All Charts")
        file_dialog(desk, "^Choose a folder", out)
        desk.focus(desk.window("^Export All Charts$"))
        desk.keys("Return")
        # Every chart's file, each whole once its temporary name is gone.
        exported = xdesktop.poll(lambda: len(sorted(os.listdir(out))) == 3 and
                                 not [n for n in os.listdir(out) if not n.endswith(".pdf")] and sorted(os.listdir(out)), WAIT)
        if not exported:
            fail("Export All wrote %r" % sorted(os.listdir(out)))

        # XLSX keeps the cells and the charts (the figure, which XLSX cannot hold, is left out).
        xlsx = os.path.join(scratch, "book.xlsx")
        desk.focus(book)
        desk.keys("alt+f", "e", "e", "Return")
        # The report says what XLSX cannot hold (the figure); going on exports the rest.
        desk.focus(desk.window("^Exporting to Excel"))
        desk.keys("Return")
        file_dialog(desk, "^Export$", xlsx)
        wait_for(xlsx)
        if cell(xlsx, "B7") != "21":
            fail("the XLSX export holds %r in B7" % cell(xlsx, "B7"))
        with zipfile.ZipFile(xlsx) as z:
            charts = [n for n in z.namelist() if n.startswith("xl/charts/chart")]
        if len(charts) < 2:
            fail("the XLSX export holds the chart parts %r" % charts)
        if LIBREOFFICE:
            soffice = shutil.which("soffice") or shutil.which("libreoffice")
            if not soffice:
                fail("LibreOffice is not installed (scripts/setup --peers)")
            lo = os.path.join(scratch, "lo")
            subprocess.run([soffice, "--headless", "-env:UserInstallation=file://" + os.path.join(scratch, "lo-profile"),
                            "--convert-to", "csv", "--outdir", lo, xlsx], check=True, capture_output=True, timeout=120)
            with open(os.path.join(lo, "book.csv"), encoding="utf-8") as f:
                if "Jun,21,15" not in f.read():
                    fail("LibreOffice does not read the cells of the XLSX")
            subprocess.run([soffice, "--headless", "-env:UserInstallation=file://" + os.path.join(scratch, "lo-profile"),
                            "--convert-to", "ods", "--outdir", lo, xlsx], check=True, capture_output=True, timeout=120)
            with zipfile.ZipFile(os.path.join(lo, "book.ods")) as z:
                opened = [n for n in z.namelist() if n.endswith("/content.xml") and b"<chart:chart" in z.read(n)]
            if len(opened) < len(charts):
                fail("LibreOffice opened %d of the %d charts of the XLSX" % (len(opened), len(charts)))
        desk.keys("ctrl+q")
        for p in (app, reopened):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        print("charts_e2e: inserted from the picker and in one step, viewed, built and exported a figure, "
              "saved, reopened, exported every chart and the XLSX")
    finally:
        if app and app.poll() is None:
            app.kill()
        end_app(accessibility)
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
