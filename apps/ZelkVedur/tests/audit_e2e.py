#!/usr/bin/python3
"""The audit feature driven as a user drives it, on an X server of its own (Xvfb), keys sent with xdotool
and cells read back through the desktop clipboard (xclip): a workbook with a #DIV/0! and a circular
reference is audited from the Analyze menu, one finding is ignored, the workbook saved, closed and
reopened, and a new audit leaves that finding out; then Explain Formula and the Dependency Graph open on a
cell and the keyboard walks the graph to a precedent and shows it in the sheet.

Usage: audit_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool or xclip is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import xdesktop  # noqa: E402
from xdesktop import go_to, start_xvfb_display, wait_until  # noqa: E402

SKIP = 77
TIMEOUT = 20.0


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def start_xvfb():
    server, display = start_xvfb_display("1400x1000x24")
    if not display:
        fail("Xvfb did not start")
    return server, display


def private_env(scratch, display):
    """The environment of an application run on `display` with home and XDG folders of its own in `scratch`
    and no session bus."""
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        os.makedirs(os.path.join(scratch, sub), exist_ok=True)
        env[var] = os.path.join(scratch, sub)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def write_xlsx(path, text, sheet):
    """Writes the comma-separated lines of text (no quoting) as a one-sheet XLSX: a field that starts with "="
    is a formula, one that reads as a number a number, any other a text."""
    from xml.sax.saxutils import escape

    def column(n):
        letters = ""
        while n >= 0:
            letters = chr(ord("A") + n % 26) + letters
            n = n // 26 - 1
        return letters

    rows = []
    for r, line in enumerate(text.splitlines(), 1):
        cells = []
        for c, field in enumerate(line.split(",")):
            ref = "%s%d" % (column(c), r)
            if not field:
                continue
            if field.startswith("="):
                cells.append('<c r="%s"><f>%s</f></c>' % (ref, escape(field[1:])))
                continue
            try:
                float(field)
                cells.append('<c r="%s"><v>%s</v></c>' % (ref, field))
            except ValueError:
                cells.append('<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, escape(field)))
        rows.append('<row r="%d">%s</row>' % (r, "".join(cells)))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    package = "http://schemas.openxmlformats.org/package/2006/"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="%scontent-types"><Default Extension="rels" '
                   'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   "</Types>" % package)
        z.writestr("_rels/.rels", '<Relationships xmlns="%srelationships"><Relationship Id="rId1" '
                   'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (package, rel))
        z.writestr("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="%s" sheetId="1" '
                   'r:id="rId1"/></sheets></workbook>' % (main, rel, escape(sheet)))
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="%srelationships"><Relationship Id="rId1" '
                   'Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % (package, rel))
        z.writestr("xl/worksheets/sheet1.xml", '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
                   % (main, "".join(rows)))


def workbook_from_csv(tool, scratch, text, name="book"):
    """Makes the comma-separated lines of text (no quoting) into name.zelksheet in scratch, whose one sheet is
    named name: through a CSV file, or, when a field starts with "=", through an XLSX file in which such a
    field is a formula (a CSV file's fields are texts). Answers the workbook's path."""
    package = os.path.join(scratch, name + ".zelksheet")
    if any(field.startswith("=") for line in text.splitlines() for field in line.split(",")):
        source = os.path.join(scratch, name + ".xlsx")
        write_xlsx(source, text, name)
    else:
        source = os.path.join(scratch, name + ".csv")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
    subprocess.run([tool, "convert", source, package], check=True, capture_output=True)
    return package


def stop(app, server):
    """Ends the application when it still runs, then the X server."""
    if app and app.poll() is None:
        app.terminate()
        try:
            app.wait(timeout=5)
        except subprocess.TimeoutExpired:
            app.kill()
    server.terminate()
    server.wait(timeout=5)


class Desktop:
    def __init__(self, env):
        self.env = env

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, timeout=TIMEOUT)

    def keys(self, *names):
        for name in names:
            self.run("xdotool", "key", "--clearmodifiers", name)
            time.sleep(0.3)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "30", text)

    def wait(self, condition, what, timeout=TIMEOUT):
        return wait_until(condition, what, fail, timeout, every=0.1)

    def window(self, name):
        found = self.wait(lambda: self.run("xdotool", "search", "--onlyvisible", "--name", name).stdout.split(),
                          "the window " + name, 60)
        window = found[-1].decode()
        self.run("xdotool", "windowactivate", "--sync", window)

        def held():
            # With no window manager the focus is set again, as one would, until the server says it holds.
            if self.run("xdotool", "getwindowfocus").stdout.decode().strip() == window:
                return True
            self.run("xdotool", "windowfocus", "--sync", window)
            return False
        self.wait(held, "the window %s to have the keyboard" % name)
        return window

    def clipboard(self):
        result = self.run("xclip", "-selection", "clipboard", "-o")
        return result.stdout.decode() if result.returncode == 0 else None

    def copy(self, what, *keys):
        """What Ctrl+C puts on the clipboard after the keys (a mark goes there first)."""
        mark = "<nothing copied yet %f>" % time.monotonic()
        subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=self.env, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).communicate(mark.encode())
        self.wait(lambda: self.clipboard() == mark, "the clipboard mark")
        self.keys(*keys, "ctrl+c")
        return self.wait(lambda: (lambda t: t if t is not None and t != mark else None)(self.clipboard()),
                         "a copy of " + what).strip()

    def go_to(self, reference):
        go_to(self.env, reference, fail)


def ignored(package):
    """The ignored findings stored in the saved workbook file."""
    with zipfile.ZipFile(package) as z:
        record = json.loads(z.read("workbook.json").decode("utf-8"))
        for a in record.get("attachments", []):
            if a.get("name") == "audit/ignored.json":
                return json.loads(z.read(a["path"]).decode("utf-8"))
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    app_path, tool = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zelk-audit-e2e-")
    # D3 divides by zero; D4 and D5 read each other.
    package = workbook_from_csv(tool, scratch, "Item,Price,Qty,Total\nA,10,2,=B2*C2\nB,5,0,=B3/C3\nC,7,3,=D5+1\nD,1,1,=D4*2\n")

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^book")
        d.wait(lambda: d.copy("A1", "Escape") == "Item", "the grid to answer")

        # Analyze > Audit Workbook: the auditor opens and selects its first finding, the #DIV/0! in D3.
        d.keys("ctrl+alt+a")  # Analyze ▸ Audit Workbook by its shortcut
        time.sleep(2.0)
        d.keys("Escape")  # back to the grid, whose selection follows the chosen finding
        print("ok: the first finding is D3:", d.copy("the first finding's cells") == "#DIV/0!" or fail("not D3"))

        # Ignore it from the list's context menu, then save: the workbook carries the decision.
        d.keys("ctrl+alt+a")  # Analyze ▸ Audit Workbook by its shortcut
        time.sleep(2.0)
        d.keys("Menu", "Down", "Down", "Return")
        time.sleep(0.5)
        d.keys("ctrl+s")
        d.wait(lambda: ignored(package), "the ignored finding to be saved")
        print("ok: saved with", ignored(package))

        # Close and reopen: a new audit starts with the next finding, the circular reference.
        d.keys("ctrl+q")
        app.wait(timeout=TIMEOUT)
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^book")
        d.wait(lambda: d.copy("A1", "Escape") == "Item", "the reopened grid")
        d.keys("ctrl+alt+a")  # Analyze ▸ Audit Workbook by its shortcut
        time.sleep(2.0)
        d.keys("Escape")
        first = d.copy("the first finding after reopening")
        if first == "#DIV/0!":
            fail("the ignored finding came back after reopening")
        print("ok: the ignored finding stays ignored; the audit now starts at", repr(first))

        # Explain Formula and the Dependency Graph on D2 (=B2*C2); Left walks to a precedent, Return shows it.
        d.go_to("D2")
        # Both run from the command palette, which lists the Analyze menu's commands by name.
        def command(name):
            d.keys("ctrl+k")
            time.sleep(0.5)
            d.type(name)
            time.sleep(0.5)
            d.keys("Return")
        command("Explain Formula")
        time.sleep(1.0)
        d.go_to("D2")
        command("Dependency Graph")
        time.sleep(1.5)
        d.keys("Left")
        time.sleep(0.5)
        precedent = d.copy("the precedent", "Return")
        if precedent not in ("10", "2"):
            fail("the walk to a precedent showed %r" % precedent)
        print("ok: the dependency graph led to the precedent", precedent)
        return 0
    finally:
        stop(app, server)


if __name__ == "__main__":
    sys.exit(main())
