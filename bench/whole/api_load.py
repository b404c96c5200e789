#!/usr/bin/python3
"""The desktop application under API load: the window on an X server of its own (Xvfb) with the API turned
on in Settings and a token copied, as a user does it; then N clients write and read cells of the open
workbook through the API for a while (half writes, half reads, each client one request at a time on one
keep-alive connection of its own, with a token of its own), while the window is asked to copy a cell
(Ctrl+C) twice a second and the time until the clipboard changes is taken as the keypress latency. The
clients' tokens are in the token store when the application starts, as tokens a user made earlier. The
clients run as threads of worker processes (32 a process), so that the process that takes the keypress
latency shares its interpreter with none of them. Prints, per client count: requests per second, p50/p99 of
the answered requests and p99 of the writes alone, the requests refused by the token's rate limit (429) and
by the server's connection limit (503 "too_many_connections"), after either of which a client waits as told
(Retry-After) and connects again, the other errors by kind, the application's resident memory (now and peak), p50/p99/max of the
keypress latency, plus the keypress latency at rest as the baseline of the same run, and how long a
newcomer waits: a program of its own with its own token asks for a cell five times a second, each request
on a new connection and asked again after a refusal as told (Retry-After); the time from a request's first
try until its answer is taken (p50 and max), and its refusals are counted.

With --flood the clients retry a refused request at once instead (as a misbehaving client does), so that
the window is measured under a flood of refusals too.

Usage: api_load.py ZELKVEDUR ZELK_SHEET [--clients 8,64,256] [--seconds 60] [--flood]
"""

import argparse
import datetime
import hashlib
import http.client
import json
import secrets
import string
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "ZelkVedur", "tests"))
from audit_e2e import Desktop, private_env, start_xvfb, stop  # noqa: E402
from automation_e2e import curl, free_port, token_from_settings  # noqa: E402


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


BASE62 = string.digits + string.ascii_uppercase + string.ascii_lowercase


def seed_tokens(env, count):
    """Writes `count` read-and-write tokens into the application's token store before it starts (tokens
    a user made earlier); answers their texts."""
    folder = os.path.join(env["XDG_DATA_HOME"], "zelk-vedur", "Automation")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    os.chmod(os.path.join(env["XDG_DATA_HOME"], "zelk-vedur"), 0o700)
    os.chmod(folder, 0o700)
    created = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    tokens, records = [], []
    for i in range(count):
        ident = "".join(secrets.choice(BASE62) for _ in range(12))
        token = "zelk_%s_%s" % (ident, "".join(secrets.choice(BASE62) for _ in range(43)))
        tokens.append(token)
        records.append({"id": ident, "clientName": "load client %d" % (i + 1), "createdAt": created,
                        "scopes": ["workbook:read", "workbook:write"],
                        "secretHash": hashlib.sha256(token.encode()).hexdigest()})
    path = os.path.join(folder, "tokens.json")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w", encoding="utf-8") as f:
        json.dump({"tokens": records, "version": 1}, f, indent=2)
    return tokens


class Refused(Exception):
    def __init__(self, status, code, retry_after):
        super().__init__("%d %s" % (status, code or ""))
        self.status, self.code, self.retry_after = status, code, retry_after


def ask(connection, method, path, token, body=None, close=False):
    """One request on the connection; the answer's JSON `ok`, or Refused for a 429 or a busy 503 (the
    connection is then to be dropped), or an HTTP error as ValueError."""
    data = json.dumps(body).encode() if body is not None else None
    headers = {"Authorization": "Bearer " + token}
    if data:
        headers["Content-Type"] = "application/json"
    if close:
        headers["Connection"] = "close"
    connection.request(method, path, body=data, headers=headers)
    answer = connection.getresponse()
    text = answer.read().decode()
    if answer.status == 429 or answer.status == 503:
        code = None
        try:
            code = json.loads(text).get("error", {}).get("code")
        except (ValueError, AttributeError):
            pass
        raise Refused(answer.status, code, float(answer.getheader("Retry-After", "1")))
    if answer.status >= 400:
        raise ValueError("%d" % answer.status)
    if (answer.getheader("Connection") or "").lower() == "close":
        connection.close()  # the server gave the slot up: the next request connects again
    return json.loads(text).get("ok")


class Client(threading.Thread):
    def __init__(self, index, port, path, token, until, flood=False):
        super().__init__(daemon=True)
        self.index, self.port, self.path, self.token, self.until, self.flood = index, port, path, token, until, flood
        self.times, self.writes, self.limited, self.busy = [], [], 0, 0
        self.errors = {}  # kind -> count

    def error(self, kind):
        self.errors[kind] = self.errors.get(kind, 0) + 1

    def run(self):
        n = 0
        cell = "Z%d" % (self.index + 1)  # each client its own cell, off the visible part of the sheet
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        while time.monotonic() < self.until:
            n += 1
            started = time.monotonic()
            writing = n % 2 == 1
            try:
                if writing:
                    ok = ask(connection, "PUT", self.path + "/ranges/" + cell, self.token, {"values": [[n]]})
                else:
                    ok = ask(connection, "GET", self.path + "/ranges/" + cell, self.token)
                if not ok:
                    self.error("ok false")
            except Refused as e:
                # The token's rate limit (429) and the server's connection limit (503): wait as told, as a
                # client should, and connect again.
                connection.close()
                if e.status == 429:
                    self.limited += 1
                elif e.code == "too_many_connections":
                    self.busy += 1
                else:
                    self.error(str(e))
                if not self.flood:
                    time.sleep(e.retry_after)
                continue
            except (OSError, ValueError, http.client.HTTPException) as e:
                connection.close()
                self.error(type(e).__name__ + (" " + os.strerror(e.errno) if getattr(e, "errno", None) else "") +
                           (" " + str(e) if isinstance(e, ValueError) else ""))
                time.sleep(0.05)
                continue
            self.times.append(time.monotonic() - started)
            if writing:
                self.writes.append(self.times[-1])


def worker(first, count, port, path, tokens_file, seconds, flood):
    """Runs `count` clients for `seconds` and prints what they measured as one line of JSON."""
    with open(tokens_file, encoding="utf-8") as f:
        tokens = json.load(f)
    until = time.monotonic() + seconds
    clients = [Client(first + i, port, path, tokens[first + i], until, flood) for i in range(count)]
    for c in clients:
        c.start()
    for c in clients:
        c.join(timeout=seconds + 120)
    errors = {}
    for c in clients:
        for kind, n in c.errors.items():
            errors[kind] = errors.get(kind, 0) + n
    print(json.dumps({"times": [t for c in clients for t in c.times], "writes": [t for c in clients for t in c.writes],
                      "limited": sum(c.limited for c in clients),
                      "busy": sum(c.busy for c in clients), "errors": errors}), flush=True)
    return 0


def newcomer(port, path, token, seconds):
    """A program with its own token asks for a cell five times a second, each request on a new connection,
    asked again as told after a refusal; prints the time from each request's first try to its answer, and
    the refusals, as one line of JSON."""
    until = time.monotonic() + seconds
    waits, refused, errors = [], 0, 0
    while time.monotonic() < until:
        started = time.monotonic()
        while time.monotonic() < until + 60:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            try:
                ask(connection, "GET", path + "/ranges/A1", token, close=True)
                break
            except Refused as e:
                refused += 1
                time.sleep(e.retry_after)
            except (OSError, ValueError, http.client.HTTPException):
                errors += 1
                time.sleep(0.05)
            finally:
                connection.close()
        waits.append(time.monotonic() - started)
        time.sleep(max(0.0, 0.2 - (time.monotonic() - started)))
    print(json.dumps({"waits": waits, "refused": refused, "errors": errors}), flush=True)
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
    parser.add_argument("--worker", nargs=5, metavar=("FIRST", "COUNT", "PORT", "PATH", "TOKENS"),
                        help=argparse.SUPPRESS)
    parser.add_argument("--newcomer", nargs=3, metavar=("PORT", "PATH", "TOKENS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.newcomer:
        port, path, tokens_file = args.newcomer
        with open(tokens_file, encoding="utf-8") as f:
            return newcomer(int(port), path, json.load(f)[-1], args.seconds)
    if args.worker:
        first, count, port, path, tokens_file = args.worker
        return worker(int(first), int(count), int(port), path, tokens_file, args.seconds, args.flood)
    scratch = tempfile.mkdtemp(prefix="zelk-api-load-")
    csv = os.path.join(scratch, "book.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("Item,Price\nA,10\n")
    package = os.path.join(scratch, "book.zelksheet")
    subprocess.run([args.tool, "convert", csv, package], check=True, capture_output=True)
    port = free_port()
    server, display = start_xvfb()
    env = private_env(scratch, display)
    counts = [int(c) for c in args.clients.split(",")]
    tokens_file = os.path.join(scratch, "tokens.json")
    with open(tokens_file, "w", encoding="utf-8") as f:
        json.dump(seed_tokens(env, max(counts) + 1), f)  # the last one is the newcomer's
    d = Desktop(env)
    app = None
    try:
        app = subprocess.Popen([args.app, package], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d.window("^book")
        d.wait(lambda: d.copy("A1", "Escape") == "Item", "the grid to answer")
        # Tools ▸ Automation & API Settings…: the API turned on at the port and a "Read & write" token made
        # in the New API token sheet, as the end-to-end test does it; the Settings window stays in front.
        token = token_from_settings(d, port, "load")
        d.keys("Escape")
        d.window("^book")
        workbook = curl(port, "/v1/workbooks", token)["result"]["output"]["workbooks"][0]["workbook"]
        path = "/v1/workbooks/%s" % workbook
        with open(tokens_file, encoding="utf-8") as f:
            if not (curl(port, path, json.load(f)[0]) or {}).get("ok"):
                raise SystemExit("the application did not take the clients' tokens")

        rest = []
        keypress_latency(d, rest, time.monotonic() + 10, 0.3)
        print("at rest: keypress p50 %.0f ms, p99 %.0f ms (%d samples)" %
              (1000 * percentile(rest, 50), 1000 * percentile(rest, 99), len(rest)))
        print("clients  req/s  p50 ms  p99 ms  write p99  errors  limited  busy  rss MB  peak MB  key p50 ms  key p99 ms  key max ms"
              "  new p50 ms  new max ms  new refused")
        for count in counts:
            per = 32
            workers = [subprocess.Popen([sys.executable, os.path.abspath(__file__), args.app, args.tool,
                                         "--seconds", str(args.seconds)] + (["--flood"] if args.flood else []) +
                                        ["--worker", str(first), str(min(per, count - first)), str(port), path,
                                         tokens_file], stdout=subprocess.PIPE)
                       for first in range(0, count, per)]
            newcomers = subprocess.Popen([sys.executable, os.path.abspath(__file__), args.app, args.tool,
                                          "--seconds", str(args.seconds), "--newcomer", str(port), path, tokens_file],
                                         stdout=subprocess.PIPE)
            until = time.monotonic() + args.seconds
            keys = []
            keypress_latency(d, keys, until)
            results = [json.loads(w.communicate(timeout=args.seconds + 180)[0].decode()) for w in workers]
            came = json.loads(newcomers.communicate(timeout=args.seconds + 180)[0].decode())
            waits = came["waits"]
            times = [t for r in results for t in r["times"]]
            writes = [t for r in results for t in r["writes"]]
            errors = {}
            for r in results:
                for kind, n in r["errors"].items():
                    errors[kind] = errors.get(kind, 0) + n
            limited = sum(r["limited"] for r in results)
            busy = sum(r["busy"] for r in results)
            rss, peak = memory(app.pid)
            print("%7d %6.0f %7.1f %7.1f %8.1f %7d %8d %5d %7d %8d %11.0f %11.0f %11.0f %11.0f %11.0f %12d" %
                  (count, len(times) / args.seconds, 1000 * percentile(times, 50), 1000 * percentile(times, 99),
                   1000 * percentile(writes, 99), sum(errors.values()), limited, busy, rss, peak, 1000 * percentile(keys, 50),
                   1000 * percentile(keys, 99), 1000 * max(keys) if keys else float("nan"),
                   1000 * percentile(waits, 50), 1000 * max(waits) if waits else float("nan"), came["refused"]),
                  flush=True)
            for kind, n in sorted(errors.items(), key=lambda e: -e[1]):
                print("          error %s: %d" % (kind, n), flush=True)
            time.sleep(2)
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
