#!/usr/bin/python3
"""The automation studio's console and Python Studio's plots driven as a user drives them, on an X server of
its own (Xvfb) with keys and clicks sent by xdotool.

1. A workbook of 30 rows is opened, the command palette's Automation Console opens the studio's Console, and
   `range.read range=A1:B30` is run: its result shows the first rows with a fold under them; a click on the
   fold opens the whole table (the table's box grows to hold all 30 rows).
2. Python Studio runs a script that draws a plot; the palette's "Save Python Plot as PNG…" opens the save
   panel, which is given a folder that refuses new files: the studio says that the plot could not be saved,
   in an alert, and no file appears.

The console's table is found on a screenshot: it is the one white box of the scrollback (the scrollback is
drawn on the light canvas colour), and the fold is the line right under it.

Usage: automation_studio_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool or Pillow is
missing, or /usr/bin/python3 has no matplotlib (the plot's part).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from xdesktop import Desktop, end_session, start_x, wait_until  # noqa: E402

SKIP = 77
WHITE = (255, 255, 255)
PLOT_SCRIPT = 'import matplotlib.pyplot as plt\nplt.plot([1, 2, 3], [3, 1, 2])\nplt.title("Trend")\nprint("drawn")\n'


def fail(message):
    print("automation_studio_e2e: FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def private_env(scratch):
    """Home and XDG folders of the run's own, no session bus, the X platform."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        os.makedirs(os.path.join(scratch, sub), exist_ok=True)
        env[var] = os.path.join(scratch, sub)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def wait(condition, what, timeout=30):
    return wait_until(condition, what, fail, timeout, every=0.2)


def screenshot(env):
    from PIL import ImageGrab
    return ImageGrab.grab(xdisplay=env["DISPLAY"]).convert("RGB")


def keep(env, name):
    """With ZELK_E2E_SHOTS naming a folder, keeps a screenshot there for a person to look at."""
    folder = os.environ.get("ZELK_E2E_SHOTS")
    if folder:
        screenshot(env).save(os.path.join(folder, name + ".png"))


def white_box(image, left, right, top, bottom):
    """The tallest run of white pixels over the columns from `left` to `right` (every 4 pixels) between `top`
    and `bottom`: (x, first y, last y), or None."""
    best = None
    for x in range(left, right, 4):
        y = top
        while y < bottom:
            if image.getpixel((x, y)) != WHITE:
                y += 1
                continue
            start = y
            while y < bottom and image.getpixel((x, y)) == WHITE:
                y += 1
            if best is None or y - start > best[2] - best[1]:
                best = (x, start, y - 1)
    return best


def refusing_folder(scratch):
    """A folder in which nobody may create a file: read-only for a user, immutable for root (whom modes do not
    stop); when neither holds, a folder of a file system that takes no new files."""
    folder = os.path.join(scratch, "refusing")
    os.makedirs(folder)
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", folder], capture_output=True)
    else:
        os.chmod(folder, 0o555)
    try:
        with open(os.path.join(folder, "probe"), "w"):
            pass
    except OSError:
        return folder
    os.remove(os.path.join(folder, "probe"))
    return "/proc/self"


def release(folder):
    if folder.startswith("/proc"):
        return
    subprocess.run(["chattr", "-i", folder], capture_output=True)
    os.chmod(folder, 0o755)


def palette(d, command):
    d.keys("ctrl+k")
    d.type(command)
    time.sleep(0.6)
    d.keys("Return")
    time.sleep(1.5)


def console_fold(d, env, window):
    """Runs a 30-row read in the console and opens its fold."""
    palette(d, "Automation Console")
    d.type("range.read range=A1:B30")
    d.keys("Return")
    time.sleep(2.5)
    geometry = d.xdo("getwindowgeometry", "--shell", window)
    place = dict(line.split("=") for line in geometry.splitlines())
    x0, y0, width = int(place["X"]), int(place["Y"]), int(place["WIDTH"])
    # The scrollback lies right of the sheet list and left of the inspector, under the studio's bars.
    area = (x0 + 240, x0 + width // 2, y0 + 200, y0 + 780)
    shot = screenshot(env)
    box = white_box(shot, *area)
    if not box or box[2] - box[1] < 100:
        shot.save(os.path.join(os.environ.get("ZELK_E2E_SHOTS", tempfile.gettempdir()), "console-result.png"))
        fail("no result table in the console (its box: %r)" % (box,))
    folded = box[2] - box[1]
    print("ok: the result shows its first rows folded (%d px high)" % folded)
    # The fold's line starts at the table's left edge, a few pixels under its box.
    left = box[0]
    while left > area[0] and shot.getpixel((left - 1, box[1] + 4)) == WHITE:
        left -= 1
    d.xdo("mousemove", str(left + 40), str(box[2] + 14))
    d.xdo("click", "1")
    time.sleep(1.5)
    opened = white_box(screenshot(env), *area)
    if not opened or opened[2] - opened[1] < 2.5 * folded:
        fail("the fold did not open the table: %r before, %r after" % (box, opened))
    print("ok: the fold opens the whole table (%d px high)" % (opened[2] - opened[1]))
    keep(env, "console-fold-open")


def plot_save_refused(d, env, scratch):
    """Draws a plot in Python Studio and saves it into a folder that refuses it."""
    d.keys("ctrl+alt+p")
    time.sleep(1.5)
    palette(d, "New Python Script")
    subprocess.run(["xclip", "-selection", "clipboard"], input=PLOT_SCRIPT.encode(), env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(0.5)
    d.keys("ctrl+a", "ctrl+v")
    time.sleep(0.5)
    d.keys("ctrl+Return")
    time.sleep(8)
    folder = refusing_folder(scratch)
    target = os.path.join(folder, "trend.png")
    try:
        palette(d, "Save Python Plot as PNG")
        panel = d.window("^Save Plot$")
        d.focus(panel)
        d.keys("ctrl+a")
        d.type(target)
        d.keys("Return")
        alert = d.window("^Python Studio$", timeout=20)
        print("ok: the refused save shows the alert")
        keep(env, "plot-save-refused")
        d.focus(alert)
        d.keys("Return")
        d.gone("^Python Studio$")
        if os.path.exists(target):
            fail("a file was written into the refusing folder")
    finally:
        release(folder)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    try:
        from PIL import ImageGrab  # noqa: F401
    except ImportError:
        print("skipped: Pillow is not installed")
        return SKIP
    with_plots = subprocess.run(["/usr/bin/python3", "-c", "import matplotlib"], capture_output=True).returncode == 0
    app_path, sheet = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zelk-studio-e2e-")
    env = private_env(scratch)
    csv = os.path.join(scratch, "rows.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("item,amount\n" + "".join("r%d,%d\n" % (i, i * 10) for i in range(1, 30)))
    book = os.path.join(scratch, "rows.zelksheet")
    subprocess.run([sheet, "convert", csv, book], check=True, capture_output=True)
    server = start_x(env, fail)
    d = Desktop(env, fail)
    app = None
    try:
        app = xdesktop.launch([app_path, "--size", "1280x900", book], env=env, stdout=subprocess.DEVNULL, errors=None)
        window = d.window("^rows")
        d.focus(window)
        time.sleep(1.0)
        console_fold(d, env, window)
        if with_plots:
            plot_save_refused(d, env, scratch)
        else:
            print("skipped the plot: /usr/bin/python3 has no matplotlib")
        return 0
    finally:
        end_session([app], server, scratch)


if __name__ == "__main__":
    sys.exit(main())
