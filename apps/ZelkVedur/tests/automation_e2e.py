#!/usr/bin/python3
"""The loopback automation API driven as a user drives it, on an X server of its own (Xvfb), keys sent with
xdotool and texts read back through the desktop clipboard (xclip): Tools ▸ Automation & API Settings…
opens the page, the user sets a port, turns the API on and creates a token, which they copy; a program
(curl) with that token reads and writes a cell of the open workbook and the window shows the change;
Tools ▸ Stop Automation API Now switches the API off and curl is refused.

Usage: automation_e2e.py ZELKVEDUR ZELK_SHEET [SHOTS_FOLDER]. With a shots folder the Settings window is
saved there with the API running. Exit status 77 (skipped) when Xvfb, xdotool, xclip or curl is missing.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audit_e2e import SKIP, TIMEOUT, Desktop, fail, private_env, start_xvfb, stop, workbook_from_csv  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def token_from_settings(d, port, name, preset=2):
    """Tools ▸ Automation & API Settings… (the last item the keyboard reaches while the API is off), the API
    turned on at `port`, and a token made in the New API token sheet as a user makes it: its name, the
    `preset`-th preset (2 "Read & write", 3 the analyst's) and Create (Return); the secret it shows is
    selected and copied. The Settings window is left open, in front."""
    d.keys("alt+t", "Up", "Return")
    d.window("^Settings")
    d.keys("alt+p", "ctrl+a")
    d.type(str(port))
    d.keys("Return", "alt+e")
    d.wait(lambda: curl(port, "/v1/health"), "the API to listen on port %d" % port)
    d.keys("alt+n")
    d.window("^New API token")
    d.type(name)
    d.keys(*(["Tab"] * preset), "space")
    token = d.copy("the new token", "Return")
    if len(token) < 20:
        fail("the token shown is %r" % token)
    d.keys("Escape")  # closes the token sheet
    d.window("^Settings")
    return token


def curl(port, path, token=None, method="GET", body=None):
    """The answer's JSON, or None when nothing listens."""
    args = ["curl", "-sS", "--noproxy", "*", "-m", "10", "-X", method]
    if token:
        args += ["-H", "Authorization: Bearer " + token]
    if body is not None:
        args += ["-H", "Content-Type: application/json", "-d", json.dumps(body)]
    result = subprocess.run(args + ["http://127.0.0.1:%d%s" % (port, path)], capture_output=True, timeout=TIMEOUT)
    if result.returncode != 0:
        return None
    return json.loads(result.stdout.decode())


def silent_flood(port, count=300):
    """Holds `count` connections to the port that send nothing, opening a new one for each that the server
    closes, until killed (as a process without a token would deny the API)."""
    import selectors
    selector = selectors.DefaultSelector()

    def open_one():
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        selector.register(s, selectors.EVENT_READ)

    for _ in range(count):
        open_one()
    while True:
        for key, _ in selector.select(timeout=0.1):
            try:
                if key.fileobj.recv(4096):
                    continue
            except BlockingIOError:
                continue
            except OSError:
                pass
            selector.unregister(key.fileobj)
            key.fileobj.close()
            open_one()


def pictures(app_path, package, env, shots):
    """The Settings page and a workbook window with the API running, from settings stored as a user's."""
    defaults = os.path.join(env["XDG_CONFIG_HOME"], "zelk-vedur", "defaults")
    os.makedirs(defaults, exist_ok=True)
    for name, extra in (("automation-settings", ["-ZELKShotWindow", "settings", "-ZELKSettingsTab", "automation"]),
                        ("automation-indicator", ["-ZELKWindowSize", "1100x420"])):
        port = free_port()
        with open(os.path.join(defaults, "ZelkVedur.json"), "w", encoding="utf-8") as f:
            json.dump({"automation.api.enabled": True, "automation.api.port": port}, f)
        out = os.path.join(shots, name + ".png")
        subprocess.run([app_path, "-ZELKOpen", package, "-ZELKShot", out, "-ZELKShotDelay", "3"] + extra,
                       env=env, capture_output=True, timeout=60)
        print("picture:", out, "exists" if os.path.exists(out) else "MISSING")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--silent-flood":
        silent_flood(int(sys.argv[2]))
        return 0
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip", "curl"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    app_path, tool = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) == 4 else None
    scratch = tempfile.mkdtemp(prefix="zelk-automation-e2e-")
    package = workbook_from_csv(tool, scratch, "Item,Price\nA,10\n")
    port = free_port()

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^book")
        d.wait(lambda: d.copy("A1", "Escape") == "Item", "the grid to answer")

        # Tools ▸ Automation & API Settings…: the last item the keyboard reaches while the API is off.
        d.keys("alt+t", "Up", "Return")
        d.window("^Settings")
        d.keys("alt+p", "ctrl+a")
        d.type(str(port))
        d.keys("Return", "alt+e")  # the port (applied), then the switch
        d.wait(lambda: curl(port, "/v1/health"), "the API to listen on port %d" % port)
        print("ok: the API listens on 127.0.0.1:%d" % port)

        # New Token…: the sheet takes the name, "Read and change" (the second preset) and Create (Return);
        # its secret is then selected for a copy.
        d.keys("alt+n")
        d.window("^New API token")
        d.type("e2e curl")
        d.keys("Tab", "Tab", "space")
        token = d.copy("the new token", "Return")
        d.keys("Escape")  # closes the token sheet
        d.window("^Settings")
        if len(token) < 20:
            fail("the token shown is %r" % token)
        print("ok: a token was created and copied")

        listed = curl(port, "/v1/workbooks", token)
        books = (listed or {}).get("result", {}).get("output", {}).get("workbooks", [])
        if len(books) != 1:
            fail("the API lists %r" % listed)
        workbook = books[0]["workbook"]
        wrote = curl(port, "/v1/workbooks/%s/ranges/B2" % workbook, token, "PUT", {"values": [[42]]})
        if not wrote or not wrote.get("ok"):
            fail("the write answered %r" % wrote)
        read = curl(port, "/v1/workbooks/%s/ranges/B2" % workbook, token)
        if (read or {}).get("result", {}).get("output", {}).get("values") != [[42]]:
            fail("the read answered %r" % read)
        if curl(port, "/v1/workbooks/%s/ranges/B2" % workbook, "not-a-token").get("ok"):
            fail("a request without a valid token was served")
        print("ok: curl wrote 42 to B2 and read it back")

        # Another process without a token keeps hundreds of silent connections open and reopens each one
        # the server closes: the command line and curl with the token are still answered every time.
        flood = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--silent-flood", str(port)])
        try:
            time.sleep(2)
            status_env = dict(os.environ, ZELK_DIDUZ_API_PORT=str(port), ZELK_DIDUZ_API_TOKEN=token)
            status_env.pop("ZELK_DIDUZ_API_TOKEN_FILE", None)
            for i in range(5):
                status = subprocess.run([tool, "app", "status"], env=status_env, capture_output=True, text=True,
                                        timeout=TIMEOUT)
                if status.returncode != 0 or "Open workbooks: 1" not in status.stdout:
                    fail("beside the flood, app status answered %d: %s %s" %
                         (status.returncode, status.stdout, status.stderr))
                again = curl(port, "/v1/workbooks/%s/ranges/B2" % workbook, token)
                if (again or {}).get("result", {}).get("output", {}).get("values") != [[42]]:
                    fail("beside the flood, the read answered %r" % again)
            if flood.poll() is not None:
                fail("the flood ended early with %r" % flood.returncode)
        finally:
            flood.kill()
            flood.wait()
        print("ok: app status and curl are answered beside a process holding hundreds of silent connections")

        d.keys("Escape")  # closes the Settings window
        d.window("^book")
        d.go_to("B2")
        shown = d.copy("B2 in the window", "Escape")
        if shown != "42":
            fail("the window shows %r in B2" % shown)
        print("ok: the window shows the API's change")

        # Tools ▸ Stop Automation API Now, the last item while the API runs.
        d.keys("alt+t", "Up", "Return")
        d.wait(lambda: curl(port, "/v1/health") is None, "the API to stop")
        print("ok: the kill switch stopped the API")
        d.keys("ctrl+s")  # keeps the API's change, so that quitting asks nothing
        time.sleep(1.0)
        d.keys("ctrl+q")
        app.wait(timeout=TIMEOUT)
        if shots:
            pictures(app_path, package, env, shots)
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
