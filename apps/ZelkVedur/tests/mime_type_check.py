#!/usr/bin/python3
"""The installed MIME package names a saved workbook: the package is installed into a private XDG data
folder, its database built with update-mime-database, and `xdg-mime query filetype` asked about a workbook
that zelk-sheet saved, under its own name (glob and magic agree) and under names whose extension says
nothing (only the content's magic can tell). Without xdg-mime the same question goes to `gio info`,
which is what xdg-mime asks on a GNOME desktop.

usage: mime_type_check.py MIME_PACKAGE ZELK_SHEET SAMPLE_CSV"""

import os
import shutil
import subprocess
import sys
import tempfile

PACKAGE, TOOL, SAMPLE = sys.argv[1], sys.argv[2], sys.argv[3]
TYPE = "application/x-zelksheet"


def fail(message):
    print("mime_type_check: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    if not shutil.which("update-mime-database"):
        print("mime_type_check: skipped: update-mime-database is not installed (scripts/setup: shared-mime-info)")
        sys.exit(77)
    xdg_mime, gio = shutil.which("xdg-mime"), shutil.which("gio")
    if not xdg_mime and not gio:
        print("mime_type_check: skipped: neither xdg-mime (xdg-utils) nor gio is installed (scripts/setup)")
        sys.exit(77)
    scratch = tempfile.mkdtemp(prefix="zelk-mime-")
    try:
        data = os.path.join(scratch, "share")
        os.makedirs(os.path.join(data, "mime", "packages"))
        shutil.copy(PACKAGE, os.path.join(data, "mime", "packages", "zelk-vedur.xml"))
        subprocess.run(["update-mime-database", os.path.join(data, "mime")], check=True, capture_output=True)
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = data
        env["XDG_DATA_DIRS"] = data + ":/usr/share"
        env["HOME"] = scratch
        # xdg-mime asks gio on GNOME; elsewhere it may ask file(1), which knows nothing of shared-mime-info.
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)

        book = os.path.join(scratch, "Budget.zelksheet")
        r = subprocess.run([TOOL, "convert", SAMPLE, book], capture_output=True, text=True)
        if r.returncode != 0:
            fail("zelk-sheet could not save the workbook: " + r.stderr)
        names = {"Budget.zelksheet": book}
        for other in ("Budget", "Budget.bin"):
            names[other] = os.path.join(scratch, other)
            shutil.copy(book, names[other])

        def query(path):
            if xdg_mime:
                out = subprocess.run([xdg_mime, "query", "filetype", path], env=env, capture_output=True, text=True)
                return out.stdout.strip()
            out = subprocess.run([gio, "info", "-a", "standard::content-type", path], env=env,
                                 capture_output=True, text=True)
            for line in out.stdout.splitlines():
                if "standard::content-type:" in line:
                    return line.split(":", 3)[-1].strip()
            return ""

        for name, path in names.items():
            found = query(path)
            if found != TYPE:
                fail("%s is %r, not %s" % (name, found, TYPE))
        print("mime_type_check: %s for %s (through %s)" % (TYPE, ", ".join(names), "xdg-mime" if xdg_mime else "gio"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


main()
