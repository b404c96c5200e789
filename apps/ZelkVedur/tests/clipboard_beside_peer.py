#!/usr/bin/python3
"""Cells copied between this window and LibreOffice Calc's keep what they are: the code 00456 (a text), the
text =1+1, the number 456, and a date, an amount and a percentage shown in their formats are copied here and
pasted into LibreOffice's window, and a code, a number and a date copied there and pasted here, through the
desktop clipboard on one Xvfb screen; each side then says with ISTEXT, ISNUMBER and the values what it holds. Both windows are driven with xdotool as a user drives them (LibreOffice asks how to import
the HTML it is given: its Import Options are taken as they stand).

Usage: clipboard_beside_peer.py ZELKVEDUR
Runs only with ZELK_INTEROP=1; exits 77 (skipped) without it, without Xvfb, xdotool or xclip, or where
LibreOffice has no window system plug-in (scripts/setup --peers installs one)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import Desktop, start_xvfb  # noqa: E402
import xdesktop  # noqa: E402
from xdesktop import libreoffice_command, start_in_a_workbook  # noqa: E402

EMPTY = ('<?xml version="1.0" encoding="UTF-8"?><office:document '
         'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
         'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.2" '
         'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>'
         '<table:table table:name="Peer"><table:table-row><table:table-cell/></table:table-row></table:table>'
         '</office:spreadsheet></office:body></office:document>')


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def window(d, name, timeout=180):
    """The id of the first shown window whose title matches name (LibreOffice's first start is slow)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = d.run("xdotool", "search", "--onlyvisible", "--name", name).stdout.split()
        if found:
            return found[0].decode()
        time.sleep(0.5)
    fail("no window named %r" % name)


def focus(d, win):
    d.run("xdotool", "windowfocus", "--sync", win)
    time.sleep(0.8)


def peer_paste(d, peer):
    """Ctrl+V in LibreOffice's window, and OK on the Import Options it asks for the HTML."""
    focus(d, peer)
    d.keys("ctrl+v")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        found = d.run("xdotool", "search", "--onlyvisible", "--name", "Import Options").stdout.split()
        if found:
            focus(d, found[0].decode())
            d.keys("Return")
            time.sleep(1.5)
            break
        time.sleep(0.25)
    focus(d, peer)


def peer_answer(d, formula):
    """What LibreOffice's formula gives, typed in A5 of its sheet and copied from there."""
    d.keys("ctrl+Home", "Down", "Down", "Down", "Down")
    d.type(formula)
    d.keys("Return")
    time.sleep(0.5)
    return d.copy("LibreOffice's answer", "Up").strip()


def main():
    if os.environ.get("ZELK_INTEROP") != "1":
        skip("set ZELK_INTEROP=1 to copy cells between this window and LibreOffice's")
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    folder = tempfile.mkdtemp(prefix="zelk-clipboard-peer-")
    peer_command = libreoffice_command(folder)
    if not peer_command:
        shutil.rmtree(folder, ignore_errors=True)
        skip("LibreOffice has no window system plug-in here (scripts/setup --peers)")
    sheet = os.path.join(folder, "peer.fods")
    with open(sheet, "w") as f:
        f.write(EMPTY)
    start_in_a_workbook(os.path.join(folder, "config"))
    server, display = start_xvfb()
    d = Desktop(display)
    env = dict(d.env, QT_QPA_PLATFORM="xcb", HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    apps = []
    try:
        # LibreOffice's launcher leaves its office process running: its whole group is ended.
        apps.append(subprocess.Popen(peer_command + [sheet], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True))
        peer = window(d, "peer.fods")
        apps.append(xdesktop.launch([sys.argv[1], "--size", "1000x700", "-ZELKPane", "none"], env=env,
                                     stdout=subprocess.DEVNULL, errors=None, start_new_session=True))
        ours = window(d, "Untitled", 60)
        focus(d, ours)

        # Here to there: the code, the number and the formula-looking text; a date, an amount and a
        # percentage, each shown in a format (a date in a column formatted as a whole, typed into it).
        for ref, text in (("A1", "'00456"), ("B1", "456"), ("C1", "'=1+1"), ("D1", "2026-12-31"), ("E1", "$1,250.50"),
                          ("F1", "12.5%")):
            d.go_to(ref)
            d.type(text)
            d.keys("Return")
        d.go_to("A1:F1")
        d.keys("ctrl+c")
        time.sleep(0.8)
        peer_paste(d, peer)
        d.keys("ctrl+Home")
        answer = peer_answer(d, '=ISTEXT(A1)&"/"&ISNUMBER(B1)&"/"&ISTEXT(C1)&"/"&ISNUMBER(D1)&"/"&ISNUMBER(E1)&"/"&'
                                'ISNUMBER(F1)&"/"&(D1=DATE(2026;12;31))&"/"&(E1=1250.5)&"/"&(F1=0.125)')
        if answer != "1/1/1/1/1/1/1/1/1":
            fail("LibreOffice holds the pasted cells as %r (ISTEXT, ISNUMBER, ISTEXT, ISNUMBER of the date, amount and "
                 "percentage, their values), not 1/1/1/1/1/1/1/1/1" % answer)
        print("ok: 00456 and =1+1 copied here are texts in LibreOffice, 456, the date, the amount and the percentage "
              "numbers of their values")

        # There to here: a code typed as a text in LibreOffice, a number and a date.
        d.keys("ctrl+Home", "Down", "Down")
        d.type("'00456\t456\t12/31/2026\n")
        time.sleep(0.5)
        d.keys("ctrl+Home", "Down", "Down", "shift+Right", "shift+Right")
        d.keys("ctrl+c")
        time.sleep(1)
        focus(d, ours)
        d.go_to("A3")
        d.keys("ctrl+v")
        time.sleep(1)
        d.go_to("G3")
        d.type('=ISTEXT(A3)&"/"&ISNUMBER(B3)&"/"&A3&"/"&(C3=DATE(2026,12,31))')
        d.keys("Return")
        answer = d.read("G3")
        if answer != "TRUE/TRUE/00456/TRUE":
            fail("the cells pasted from LibreOffice read %r (ISTEXT, ISNUMBER, the code, the date), not "
                 "TRUE/TRUE/00456/TRUE" % answer)
        print("ok: 00456 copied in LibreOffice is a text here, 456 and the date numbers of their values")
        return 0
    finally:
        for app in apps:
            try:
                os.killpg(app.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            app.wait()
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
