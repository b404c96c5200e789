#!/usr/bin/python3
"""The desktop window opening a 10,000-row workbook until its grid has painted, against Gnumeric's window
opening the same file under the same Xvfb.

  bench/whole/window_open.py [--build build/default] [--runs 5] [--keep DIR]

The workbook (10,000 rows x 6 columns: text, numbers, a date and a formula per row, with cached
results) is made with zelk-sheet and saved as XLSX. Both programs run on one Xvfb screen of their own.
ZelkVedur is timed from its start until it has painted the window into a picture and exited
(--screenshot, which grabs the window after its first full paint); Gnumeric (where `scripts/setup
--peers` installed it) from its start until its window with the file's name is mapped and the X server
has answered a request after it (xdotool), so both include the program's start-up. Prints the medians
of --runs turns, taken in alternation, and their ratio.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_workbook(build: str, folder: str) -> str:
    csv = os.path.join(folder, "rows.csv")
    with open(csv, "w") as out:
        out.write("Region,Product,Units,Price,Date,Revenue\n")
        regions, products = ["North", "South", "East", "West"], ["Widget", "Gadget", "Gizmo"]
        for i in range(2, 10_002):
            out.write(f"{regions[i % 4]},{products[i % 3]},{i % 37},{(i % 19) * 0.25 + 1},"
                      f"2026-{1 + i % 12:02d}-{1 + i % 28:02d},=C{i}*D{i}\n")
    xlsx = os.path.join(folder, "rows10k.xlsx")
    subprocess.run([os.path.join(build, "bin/zelk-sheet"), "convert", csv, xlsx, "--recalc"],
                   check=True, stdout=subprocess.DEVNULL)
    return xlsx


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def time_zelk(build, xlsx, env, shot):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "bin/ZelkVedur"), xlsx, "--screenshot", shot], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def time_gnumeric(xlsx, env):
    start = time.perf_counter()
    app = subprocess.Popen(["gnumeric", "--no-splash", xlsx], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", os.path.basename(xlsx)], env=env,
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        subprocess.run(["xdotool", "getmouselocation"], env=env, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start
    finally:
        app.kill()
        app.wait()


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"window_open: {tool} is not installed (scripts/setup)")
            return 1
    folder = args.keep or tempfile.mkdtemp(prefix="zelk-window-open-")
    os.makedirs(folder, exist_ok=True)
    xlsx = make_workbook(args.build, folder)
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(folder, "config"))
    try:
        ours, theirs = [], []
        peer = shutil.which("gnumeric") is not None
        for _ in range(args.runs):
            ours.append(time_zelk(args.build, xlsx, env, os.path.join(folder, "shot.png")))
            if peer:
                theirs.append(time_gnumeric(xlsx, env))
        print(f"ZelkVedur, open 10,000 rows until painted: median {statistics.median(ours):.3f} s ({len(ours)} turns)")
        if peer:
            print(f"Gnumeric, open the same file until its window is up: median {statistics.median(theirs):.3f} s")
            print(f"ratio ZelkVedur / Gnumeric: {statistics.median(ours) / statistics.median(theirs):.2f}")
        else:
            print("Gnumeric is not installed (scripts/setup --peers): no ratio")
    finally:
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
