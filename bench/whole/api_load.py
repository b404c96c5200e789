#!/usr/bin/python3
"""The desktop application under API load: the window on an X server of its own (Xvfb) with the API turned
on in Settings and a token copied, as a user does it; then N clients write and read cells of the open
workbook through the API for a while (half writes, half reads, each client one request at a time), while
the window is asked to copy a cell (Ctrl+C) twice a second and the time until the clipboard changes is
taken as the keypress latency. The clients run as threads of worker processes (32 a process), so that the
process that takes the keypress latency shares its interpreter with none of them. Prints, per client
count: requests per second, p50/p99 of the answered requests, the requests refused by the token's rate
limit (429) and by the server's connection limit (503 "too_many_connections"), after either of which a
client waits as told (Retry-After), the other errors by kind, the application's resident memory (now
and peak), p50/p99/max of the keypress latency, plus the keypress latency at rest as the baseline of
the same run, and how long a newcomer waits: once a second a new client (a process of its own) asks for
the liveness probe on a new connection, waiting as told after a refusal, and the time until its first
answer is taken (p50 and max).

With --flood the clients retry a refused request at once instead (as a misbehaving client does), so that
the window is measured under a flood of refusals too.

Usage: api_load.py ZELKVEDUR ZELK_SHEET [--clients 8,64,256] [--seconds 60] [--flood]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "ZelkVedur", "tests"))
from audit_e2e import Desktop, private_env, start_xvfb, stop  # noqa: E402
from automation_e2e import curl, free_port  # noqa: E402


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


class Client(threading.Thread):
    def __init__(self, index, base, token, until, flood=False):
        super().__init__(daemon=True)
        self.index, self.base, self.token, self.until, self.flood = index, base, token, until, flood
        self.times, self.limited, self.busy = [], 0, 0
        self.errors = {}  # kind -> count
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        headers = {"Authorization": "Bearer " + self.token}
        if data:
            headers["Content-Type"] = "application/json"
        with self.opener.open(urllib.request.Request(self.base + path, data=data, method=method, headers=headers),
                              timeout=60) as answer:
            return json.loads(answer.read().decode()).get("ok")

    def error(self, kind):
        self.errors[kind] = self.errors.get(kind, 0) + 1

    def run(self):
        n = 0
        cell = "Z%d" % (self.index + 1)  # each client its own cell, off the visible part of the sheet
        while time.monotonic() < self.until:
            n += 1
            started = time.monotonic()
            try:
                if n % 2:
                    ok = self.request("PUT", "/ranges/" + cell, {"values": [[n]]})
                else:
                    ok = self.request("GET", "/ranges/" + cell)
                if not ok:
                    self.error("ok false")
            except urllib.error.HTTPError as e:
                code = None
                try:
                    code = json.loads(e.read().decode()).get("error", {}).get("code")
                except (OSError, ValueError, AttributeError):
                    pass
                # The token's rate limit (429) and the server's connection limit (503): wait as told, as a
                # client should.
                if e.code == 429 or (e.code == 503 and code == "too_many_connections"):
                    if e.code == 429:
                        self.limited += 1
                    else:
                        self.busy += 1
                    if not self.flood:
                        time.sleep(float(e.headers.get("Retry-After", "1")))
                else:
                    self.error("%d %s" % (e.code, code or ""))
                continue
            except (OSError, ValueError) as e:
                reason = getattr(e, "reason", e)
                self.error(type(reason).__name__ + (" " + os.strerror(reason.errno) if getattr(reason, "errno", None) else ""))
                time.sleep(0.05)
                continue
            self.times.append(time.monotonic() - started)


def worker(first, count, base, token, seconds, flood):
    """Runs `count` clients for `seconds` and prints what they measured as one line of JSON."""
    until = time.monotonic() + seconds
    clients = [Client(first + i, base, token, until, flood) for i in range(count)]
    for c in clients:
        c.start()
    for c in clients:
        c.join(timeout=seconds + 120)
    errors = {}
    for c in clients:
        for kind, n in c.errors.items():
            errors[kind] = errors.get(kind, 0) + n
    print(json.dumps({"times": [t for c in clients for t in c.times], "limited": sum(c.limited for c in clients),
                      "busy": sum(c.busy for c in clients), "errors": errors}), flush=True)
    return 0


def newcomer(base, seconds):
    """Once a second a new client's first answer: a new connection asks for the liveness probe, waiting as
    told after a refused connection; prints the waits as one line of JSON."""
    until = time.monotonic() + seconds
    health = base.split("/v1/")[0] + "/v1/health"
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    waits, refused = [], 0
    while time.monotonic() < until:
        started = time.monotonic()
        while True:
            try:
                with opener.open(health, timeout=60) as answer:
                    answer.read()
                break
            except urllib.error.HTTPError as e:
                if e.code != 503:
                    break  # answered (a refusal of the rate limit is an answer too)
                refused += 1
                time.sleep(float(e.headers.get("Retry-After", "1")))
            except (OSError, ValueError):
                time.sleep(0.05)
        waits.append(time.monotonic() - started)
        time.sleep(max(0.0, 1 - (time.monotonic() - started)))
    print(json.dumps({"waits": waits, "refused": refused}), flush=True)
    return 0


def keypress_latency(d, samples, until, pause=0.5):
    """Ctrl+C on the active cell after a mark went onto the clipboard: the time until the window owns it."""
    while time.monotonic() < until:
        mark = "mark %f" % time.monotonic()
        subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=d.env, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).communicate(mark.encode())
        deadline = time.monotonic() + 5
        while d.clipboard() != mark and time.monotonic() < deadline:
            time.sleep(0.005)
        sent = time.monotonic()
        d.run("xdotool", "key", "--clearmodifiers", "ctrl+c")
        while time.monotonic() < sent + 120:
            text = d.clipboard()
            if text is not None and text != mark:
                break
            time.sleep(0.005)
        samples.append(time.monotonic() - sent)
        time.sleep(pause)


def memory(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                values[line.split(":")[0]] = int(line.split()[1]) // 1024
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("tool")
    parser.add_argument("--clients", default="8,64,256")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--flood", action="store_true")
    parser.add_argument("--worker", nargs=4, metavar=("FIRST", "COUNT", "BASE", "TOKEN"), help=argparse.SUPPRESS)
    parser.add_argument("--newcomer", metavar="BASE", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.newcomer:
        return newcomer(args.newcomer, args.seconds)
    if args.worker:
        first, count, base, token = args.worker
        return worker(int(first), int(count), base, token, args.seconds, args.flood)
    scratch = tempfile.mkdtemp(prefix="zelk-api-load-")
    csv = os.path.join(scratch, "book.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("Item,Price\nA,10\n")
    package = os.path.join(scratch, "book.zelksheet")
    subprocess.run([args.tool, "convert", csv, package], check=True, capture_output=True)
    port = free_port()
    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    try:
        app = subprocess.Popen([args.app, package], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d.window("^book")
        d.wait(lambda: d.copy("A1", "Escape") == "Item", "the grid to answer")
        d.keys("alt+t", "Up", "Return")
        d.window("^Settings")
        d.keys("alt+p", "ctrl+a")
        d.type(str(port))
        d.keys("Tab", "alt+t")
        d.wait(lambda: curl(port, "/v1/health"), "the API to listen")
        # New Token…: a name, "Read & write" (the second preset) and Create (Return); its secret is then
        # selected for a copy.
        d.keys("alt+n")
        d.window("^New API token")
        d.type("load")
        d.keys("Tab", "Tab", "space")
        token = d.copy("the new token", "Return")
        d.keys("Escape")
        d.window("^Settings")
        d.keys("Escape")
        d.window("^book")
        workbook = curl(port, "/v1/workbooks", token)["result"]["output"]["workbooks"][0]["workbook"]
        base = "http://127.0.0.1:%d/v1/workbooks/%s" % (port, workbook)

        rest = []
        keypress_latency(d, rest, time.monotonic() + 10, 0.3)
        print("at rest: keypress p50 %.0f ms, p99 %.0f ms (%d samples)" %
              (1000 * percentile(rest, 50), 1000 * percentile(rest, 99), len(rest)))
        print("clients  req/s  p50 ms  p99 ms  errors  limited  busy  rss MB  peak MB  key p50 ms  key p99 ms  key max ms"
              "  new p50 ms  new max ms")
        for count in [int(c) for c in args.clients.split(",")]:
            per = 32
            workers = [subprocess.Popen([sys.executable, os.path.abspath(__file__), args.app, args.tool,
                                         "--seconds", str(args.seconds)] + (["--flood"] if args.flood else []) +
                                        ["--worker", str(first),
                                         str(min(per, count - first)), base, token], stdout=subprocess.PIPE)
                       for first in range(0, count, per)]
            newcomers = subprocess.Popen([sys.executable, os.path.abspath(__file__), args.app, args.tool,
                                          "--seconds", str(args.seconds), "--newcomer", base], stdout=subprocess.PIPE)
            until = time.monotonic() + args.seconds
            keys = []
            keypress_latency(d, keys, until)
            results = [json.loads(w.communicate(timeout=args.seconds + 180)[0].decode()) for w in workers]
            waits = json.loads(newcomers.communicate(timeout=args.seconds + 180)[0].decode())["waits"]
            times = [t for r in results for t in r["times"]]
            errors = {}
            for r in results:
                for kind, n in r["errors"].items():
                    errors[kind] = errors.get(kind, 0) + n
            limited = sum(r["limited"] for r in results)
            busy = sum(r["busy"] for r in results)
            rss, peak = memory(app.pid)
            print("%7d %6.0f %7.1f %7.1f %7d %8d %5d %7d %8d %11.0f %11.0f %11.0f %11.0f %11.0f" %
                  (count, len(times) / args.seconds, 1000 * percentile(times, 50), 1000 * percentile(times, 99),
                   sum(errors.values()), limited, busy, rss, peak, 1000 * percentile(keys, 50),
                   1000 * percentile(keys, 99), 1000 * max(keys) if keys else float("nan"),
                   1000 * percentile(waits, 50), 1000 * max(waits) if waits else float("nan")), flush=True)
            for kind, n in sorted(errors.items(), key=lambda e: -e[1]):
                print("          error %s: %d" % (kind, n), flush=True)
            time.sleep(2)
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
