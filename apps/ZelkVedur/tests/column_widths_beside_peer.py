#!/usr/bin/python3
"""LibreOffice Calc's window draws the columns of an XLSX export made here as wide as those of the XLSX it
writes itself for the same columns: a workbook made here (the system face, default columns, one wider and
one narrower column) is exported as XLSX, and as OpenDocument, whose widths are lengths that need no font,
which LibreOffice converts to an XLSX of its own. This window shows the workbook and LibreOffice's window
each XLSX, one after the other on one Xvfb screen at 96 dpi and 100 %; the vertical grid lines of an
empty stretch of rows are found in the screen's pixels. The two XLSX files' columns must be drawn within a
pixel of each other; the widths this window draws, and LibreOffice's ratio to them, are printed
(LibreOffice draws an XLSX at 100 % a few per cent narrower than 96 pixels to the inch).

Usage: column_widths_beside_peer.py ZELKVEDUR ZELK_SHEET
Runs only with ZELK_INTEROP=1; exits 77 (skipped) without it, without Xvfb or xdotool, or where
LibreOffice has no window system plug-in (scripts/setup --peers installs one)."""
import collections
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from xdesktop import declare_screen_reading, libreoffice_command, start_xvfb_display

# Column widths in points set on the workbook (A and D keep the default); a column's drawn width is its
# points at 96 dpi.
WIDTHS = {"B": 150, "C": 40}


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def grab(display, x0, y0, w, h):
    """The rows of a rectangle of the screen as bytes of 4 per pixel (blue, green, red, unused)."""
    x = declare_screen_reading(ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6"))
    d = x.XOpenDisplay(display.encode())
    if not d:
        fail("cannot open display " + display)
    image = x.XGetImage(d, x.XDefaultRootWindow(d), x0, y0, w, h, ctypes.c_ulong(0xFFFFFFFF), 2)  # ZPixmap
    if not image:
        fail("cannot read the screen")
    bpl = image.contents.bytes_per_line
    data = ctypes.string_at(image.contents.data, bpl * h)
    x.XDestroyImage(image)
    x.XCloseDisplay(d)
    return [data[r * bpl:r * bpl + 4 * w] for r in range(h)]


def thin_lines(row):
    """The x of each dark run at most 2 pixels wide in a row of pixels, and whether the row has wider ones
    (text, a scroll bar, a horizontal line)."""
    dark = [sum(row[4 * i:4 * i + 3]) < 3 * 240 for i in range(len(row) // 4)]
    starts, wide, i = [], 0, 0
    while i < len(dark):
        if not dark[i]:
            i += 1
            continue
        j = i
        while j < len(dark) and dark[j]:
            j += 1
        if j - i <= 2:
            starts.append(i)
        else:
            wide += j - i
        i = j
    return starts, wide


def drawn_widths(rows):
    """The widths between the vertical grid lines of the window's empty rows: the gaps between the thin dark
    lines of the pattern most pixel rows of the window's lower half share (a row of text changes from one
    pixel row to the next; a stretch of empty cells repeats its grid lines for a whole row height)."""
    patterns = collections.Counter()
    for row in rows[len(rows) // 2:]:
        starts, wide = thin_lines(row)
        if len(starts) >= 4 and wide < len(row) // 4 // 10:
            patterns[tuple(starts)] += 1
    if not patterns:
        return []
    best = patterns.most_common(1)[0][0]
    return [b - a for a, b in zip(best, best[1:])]


def window_rows(env, display, name):
    """The pixels of the visible window whose name matches `name`, once it has kept still for a second."""
    deadline = time.monotonic() + 120
    ids = []
    while not ids and time.monotonic() < deadline:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env, capture_output=True,
                             text=True).stdout.split()
        time.sleep(0.5)
    if not ids:
        fail("no window named %r appeared" % name)
    window = ids[-1]
    subprocess.run(["xdotool", "windowmove", window, "0", "0"], env=env, check=True)
    subprocess.run(["xdotool", "windowsize", window, "1200", "800"], env=env, check=True)
    before = None
    for _ in range(30):
        time.sleep(1)
        rows = grab(display, 0, 0, 1200, 800)
        if rows == before:
            return rows
        before = rows
    return before


def start_xvfb():
    server, display = start_xvfb_display("1280x900x24", dpi=96)
    if not display:
        fail("no X server could be started")
    return server, display


def make_workbook(zelk_sheet, folder):
    """A native workbook of four columns and three rows whose B and C a workflow's format steps give the
    widths of WIDTHS, and its XLSX export."""
    csv = os.path.join(folder, "cols.csv")
    with open(csv, "w") as out:
        out.write("Name,Amount,Flag,Note\nalpha,1,x,first\nbeta,2,y,second\n")
    native = os.path.join(folder, "cols.zelksheet")
    steps = [{"kind": "formatRange", "settings": {"range": column + "1", "columnWidth": width}}
             for column, width in WIDTHS.items()]
    steps.append({"kind": "saveWorkbook", "settings": {"path": native}})
    for n, step in enumerate(steps):
        step["id"] = "0A1B0000-0000-4000-8000-%012d" % (n + 1)
    flow = os.path.join(folder, "widths.zelkflow")
    with open(flow, "w") as out:
        json.dump({"id": "0A1B0000-0000-4000-8000-000000000100", "name": "Widths", "steps": steps}, out)
    subprocess.run([zelk_sheet, "run", flow, "--workbook", csv, "--no-history"], check=True,
                   stdout=subprocess.DEVNULL)
    xlsx = os.path.join(folder, "cols-export.xlsx")
    subprocess.run([zelk_sheet, "convert", native, xlsx], check=True, stdout=subprocess.DEVNULL)
    return native, xlsx


def locate(widths, expected):
    """The widths of the columns B to D: the first run of `widths` within 15 % of `expected`, or None."""
    for i in range(len(widths) - len(expected) + 1):
        if all(abs(a - b) <= 0.15 * b for a, b in zip(widths[i:], expected)):
            return widths[i:i + len(expected)]
    return None


def main():
    if os.environ.get("ZELK_INTEROP") != "1":
        skip("set ZELK_INTEROP=1 to compare the drawn column widths with LibreOffice's")
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    zelk, zelk_sheet = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="zelk-column-widths-")
    peer = libreoffice_command(folder)
    if not peer:
        shutil.rmtree(folder, ignore_errors=True)
        skip("LibreOffice has no window system plug-in here (scripts/setup --peers)")
    native, xlsx = make_workbook(zelk_sheet, folder)
    ods = os.path.join(folder, "cols-lengths.ods")
    subprocess.run([zelk_sheet, "convert", native, ods], check=True, stdout=subprocess.DEVNULL)
    converted = os.path.join(folder, "converted")
    subprocess.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", converted, ods],
                   env=dict(os.environ, HOME=os.path.join(folder, "convert-home")), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    theirs = os.path.join(converted, "cols-lengths.xlsx")
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=folder,
               XDG_CONFIG_HOME=os.path.join(folder, "config"))
    # B, C and D as this window draws them at 96 dpi: their points x 96 / 72.
    expected = [round(w * 96 / 72) for w in (WIDTHS["B"], WIDTHS["C"], 80)]
    drawn, failures = {}, []
    try:
        for name, command, title in (("ZelkVedur", [zelk, native], "^cols"),
                                     ("LibreOffice, ours", peer + [xlsx], os.path.basename(xlsx)),
                                     ("LibreOffice, its", peer + [theirs], os.path.basename(theirs))):
            # LibreOffice's launcher leaves its office process running: end the whole group.
            app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
            try:
                widths = drawn_widths(window_rows(env, display, title))
            finally:
                try:
                    os.killpg(app.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                app.wait()
            drawn[name] = locate(widths, expected)
            print("%-17s draws columns %s px wide; B to D: %s" % (name, widths, drawn[name]))
            if drawn[name] is None:
                failures.append("%s: no run of columns near %s px in %s" % (name, expected, widths))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    if not failures:
        here, ours, its = drawn["ZelkVedur"], drawn["LibreOffice, ours"], drawn["LibreOffice, its"]
        print("LibreOffice / ZelkVedur, B to D: our XLSX %s, its XLSX %s" % (
            ", ".join("%.3f" % (a / b) for a, b in zip(ours, here)),
            ", ".join("%.3f" % (a / b) for a, b in zip(its, here))))
        for column, a, b in zip("BCD", ours, its):
            if abs(a - b) > 1:
                failures.append("column %s: LibreOffice draws %d px for our XLSX, %d px for its own" % (column, a, b))
    for line in failures:
        print("FAIL: " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
