#!/usr/bin/python3
"""The desktop window opening a workbook until its grid has painted, against another spreadsheet's window
opening the same file under the same Xvfb.

  bench/whole/window_open.py [--build build/default] [--runs 5] [--rows 10000] [--peer gnumeric|libreoffice]
                             [--keep DIR]

The workbook (--rows rows x 6 columns: text, numbers, a date and a formula per row, with cached
results; 166667 rows make 1,000,000 cells) is made with zelk-sheet and saved as XLSX. Both programs run
on one Xvfb screen of their own. ZelkVedur is timed from its start until it has painted the window into a
picture and exited (--screenshot, which grabs the window after its first full paint); the peer (Gnumeric
or LibreOffice Calc, where `scripts/setup --peers` installed it) from its start until its window with the
file's name is mapped and the X server has answered a request after it (xdotool), so both include the
program's start-up. LibreOffice runs with a profile of its own, made by a first start that is not timed.
Prints the medians of --runs turns, taken in alternation, and their ratio. Each turn also times
`zelk-sheet info` reading the same file, which splits the window's time into the reader's and the rest,
and the run names the machine's load average: ZelkVedur reads on all the processors, the peer on one, so
a busy machine slows ours far more than the peer's.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "ZelkVedur", "tests"))
from xdesktop import libreoffice_command, start_xvfb_display  # noqa: E402


def make_workbook(build: str, folder: str, rows: int = 10_000) -> str:
    csv = os.path.join(folder, "rows.csv")
    with open(csv, "w") as out:
        out.write("Region,Product,Units,Price,Date,Revenue\n")
        regions, products = ["North", "South", "East", "West"], ["Widget", "Gadget", "Gizmo"]
        for i in range(2, rows + 2):
            out.write(f"{regions[i % 4]},{products[i % 3]},{i % 37},{(i % 19) * 0.25 + 1},"
                      f"2026-{1 + i % 12:02d}-{1 + i % 28:02d},=C{i}*D{i}\n")
    xlsx = os.path.join(folder, "rows%d.xlsx" % rows)
    subprocess.run([os.path.join(build, "bin/zelk-sheet"), "convert", csv, xlsx, "--recalc"],
                   check=True, stdout=subprocess.DEVNULL)
    return xlsx


def peer_command(peer: str, folder: str):
    """(name, command) of the other spreadsheet's window, the command None where it cannot run here."""
    if peer == "libreoffice":
        return "LibreOffice", libreoffice_command(folder)
    return "Gnumeric", (["gnumeric", "--no-splash"] if shutil.which("gnumeric") else None)


def start_xvfb(size: str = "1280x1024x24"):
    return start_xvfb_display(size)


def time_zelk(build, xlsx, env, shot):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "bin/ZelkVedur"), xlsx, "--screenshot", shot], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def time_reader(build, xlsx):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "bin/zelk-sheet"), "info", xlsx], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def end_group(app):
    """Ends a program and every process it started: LibreOffice's soffice is a launcher whose office
    process outlives it, and would otherwise keep its window, which the next turn's search would find at
    once."""
    try:
        os.killpg(app.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    app.wait()


def time_peer(command, xlsx, env):
    start = time.perf_counter()
    app = subprocess.Popen(command + [xlsx], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    try:
        # Polled every 20 ms: xdotool's own --sync looks once a second, which would round the time up by as much.
        deadline = time.monotonic() + 120
        while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", os.path.basename(xlsx)], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline:
                raise SystemExit("window_open: the peer's window did not appear within 120 s")
            time.sleep(0.02)
        subprocess.run(["xdotool", "getmouselocation"], env=env, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start
    finally:
        end_group(app)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=10_000)
    parser.add_argument("--peer", choices=("gnumeric", "libreoffice"), default="gnumeric")
    parser.add_argument("--keep")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"window_open: {tool} is not installed (scripts/setup)")
            return 1
    folder = args.keep or tempfile.mkdtemp(prefix="zelk-window-open-")
    os.makedirs(folder, exist_ok=True)
    xlsx = make_workbook(args.build, folder, args.rows)
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(folder, "config"))
    try:
        ours, theirs, reader = [], [], []
        load_before = os.getloadavg()[0]
        name, peer = peer_command(args.peer, folder)
        if peer:
            time_peer(peer, xlsx, env)  # a first start makes LibreOffice's profile and warms the caches: not timed
        for _ in range(args.runs):
            ours.append(time_zelk(args.build, xlsx, env, os.path.join(folder, "shot.png")))
            reader.append(time_reader(args.build, xlsx))
            if peer:
                theirs.append(time_peer(peer, xlsx, env))
        print(f"ZelkVedur, open {args.rows:,} rows x 6 until painted: median {statistics.median(ours):.3f} s "
              f"({len(ours)} turns: {', '.join('%.3f' % t for t in ours)})")
        print(f"zelk-sheet info reading the same file: median {statistics.median(reader):.3f} s "
              f"({', '.join('%.3f' % t for t in reader)})")
        print(f"load average over {os.cpu_count()} processors: {load_before:.1f} before, "
              f"{os.getloadavg()[0]:.1f} after")
        if peer:
            print(f"{name}, open the same file until its window is up: median {statistics.median(theirs):.3f} s "
                  f"({', '.join('%.3f' % t for t in theirs)})")
            print(f"ratio ZelkVedur / {name}: {statistics.median(ours) / statistics.median(theirs):.2f}")
        else:
            print(f"{name} cannot open a window here (scripts/setup --peers; LibreOffice needs a window system "
                  "plug-in, which its -nogui packages lack): no ratio")
    finally:
        server.terminate()
        server.wait()
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
