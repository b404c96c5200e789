#!/usr/bin/python3
"""`make setup` and `scripts/setup` as users with and without root rights run them, when packages are missing.

Each case runs a copy of the clone's setup, Makefile and OpenAPI lock file in a folder of its own, with a PATH
that holds only the tools the script uses and, in place of the system's, an `id` that gives the case's user
id, a `dpkg-query` that reports the case's packages as missing and an `apt-get` that logs what it was asked to
do, and as whom (it refuses, as the real one does, when not run as root). A `sudo` is on that PATH only in
the cases that have one: it runs commands as root without a password, or asks for one on the terminal (and
keeps it, as sudo does) and takes it, refuses the user, or finds it wrong three times; each time it asks is
logged. Some cases run on a terminal of their own (a pseudo-terminal), as in a terminal window; the others
have none, as from an editor's build button or a script. No package is installed and nothing is fetched:
.deps/ is complete, or the case says what it lacks.

Usage: setup_test.py SOURCE_DIR
"""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import termios

TOOLS = ["bash", "sh", "cat", "cmp", "cp", "dirname", "find", "grep", "ls", "make", "mkdir", "mktemp", "mv", "rm",
         "tail", "true"]

FAKE_ID = """#!/bin/sh
[ "$1" = -u ] && { echo "$FAKE_UID"; exit 0; }
echo "uid=$FAKE_UID"
"""
FAKE_DPKG_QUERY = """#!/bin/sh
for package; do :; done
for absent in $FAKE_MISSING; do
  [ "$absent" = "$package" ] && { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
done
printf 'install ok installed'
"""
FAKE_APT_GET = """#!/bin/sh
if [ "$FAKE_UID" != 0 ]; then
  echo "E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission denied)" >&2
  exit 100
fi
echo "root: $*" >>"$FAKE_LOG"
"""
FAKE_SUDO = """#!/bin/sh
validate=""
while :; do
  case "$1" in
    -n) quiet=1; shift ;;
    -v) validate=1; shift ;;
    *) break ;;
  esac
done
if [ "$FAKE_SUDO" != nopasswd ] && [ ! -e "$FAKE_SUDO_KEPT" ]; then
  if [ -n "${quiet:-}" ]; then
    echo "sudo: a password is required" >&2
    exit 1
  fi
  if ! ( : </dev/tty ) 2>/dev/null; then
    echo "sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper" >&2
    echo "sudo: a password is required" >&2
    exit 1
  fi
  echo asked >>"$FAKE_SUDO_LOG"
  printf '[sudo] password for user: ' >/dev/tty
  case "$FAKE_SUDO" in
    refused) echo "user is not in the sudoers file.  This incident will be reported." >&2; exit 1 ;;
    wrong) echo "sudo: 3 incorrect password attempts" >&2; exit 1 ;;
  esac
  : >"$FAKE_SUDO_KEPT"
fi
[ -n "$validate" ] && exit 0
FAKE_UID=0 exec "$@"
"""


def in_a_terminal(command, cwd, env):
    """Runs command on a pseudo-terminal that is its controlling terminal, as in a terminal window; answers its
    exit status and what it wrote there."""
    master, slave = os.openpty()
    run = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                           start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: every end of the terminal's other side closed
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    return run.wait(timeout=120), out.decode(errors="replace").replace("\r\n", "\n")


def clone(source, scratch, deps):
    """A clone with setup, its Makefile and the OpenAPI lock; `deps` True gives it a complete .deps/."""
    root = os.path.join(scratch, "clone")
    os.makedirs(os.path.join(root, "scripts", "openapi-check"))
    shutil.copy2(os.path.join(source, "scripts", "setup"), os.path.join(root, "scripts", "setup"))
    shutil.copy2(os.path.join(source, "Makefile"), os.path.join(root, "Makefile"))
    for name in ("package.json", "package-lock.json"):
        shutil.copy2(os.path.join(source, "scripts", "openapi-check", name), os.path.join(root, "scripts", "openapi-check"))
    if deps:
        script = open(os.path.join(source, "scripts", "setup"), encoding="utf-8").read()
        for folder, variable in (("duckdb", "DUCKDB_VERSION"), ("llama", "LLAMA_VERSION")):
            os.makedirs(os.path.join(root, ".deps", folder))
            version = re.search(r"^%s=(\S+)$" % variable, script, re.M).group(1)
            open(os.path.join(root, ".deps", folder, "VERSION"), "w").write(version + "\n")
        openapi = os.path.join(root, ".deps", "openapi-check")
        os.makedirs(os.path.join(openapi, "node_modules", "@apidevtools", "swagger-parser"))
        shutil.copy2(os.path.join(source, "scripts", "openapi-check", "package-lock.json"), openapi)
    return root


def tools(scratch, with_sudo):
    path = os.path.join(scratch, "bin")
    os.makedirs(path)
    for tool in TOOLS:
        real = shutil.which(tool)
        if real:
            os.symlink(real, os.path.join(path, tool))
    fakes = {"id": FAKE_ID, "dpkg-query": FAKE_DPKG_QUERY, "apt-get": FAKE_APT_GET}
    if with_sudo:
        fakes["sudo"] = FAKE_SUDO
    for name, text in fakes.items():
        with open(os.path.join(path, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(path, name), 0o755)
    return path


ROOT_COMMAND = "\n  apt-get install --no-install-recommends help2man\n"

# name, user id, the sudo on PATH (None: none), on a terminal, packages missing, .deps complete, run through
# make, expected status (0 or not), texts the output holds, the apt-get install line run as root (or None),
# the times sudo asks for a password.
CASES = [
    ("a user without sudo, two packages missing", 1000, None, False, "xdotool help2man", True, True, False,
     ["setup: these packages are missing: xdotool help2man",
      "\n  apt-get install --no-install-recommends xdotool help2man\n", "Run as root:"], None, 0),
    ("a user without sudo, npm missing for .deps", 1000, None, False, "", False, False, False,
     ["setup: these packages are missing: npm", "\n  apt-get install --no-install-recommends npm\n"], None, 0),
    ("a user without sudo, a package and npm missing", 1000, None, False, "lintian", False, False, False,
     ["\n  apt-get install --no-install-recommends lintian npm\n"], None, 0),
    ("a user without sudo, nothing missing", 1000, None, False, "", True, True, True, [], None, 0),
    ("a user with sudo, a package missing", 1000, "nopasswd", False, "help2man", True, False, True,
     ["setup: installing help2man"], "root: install -y -qq --no-install-recommends help2man", 0),
    ("root without sudo, a package missing", 0, None, False, "help2man", True, True, True,
     ["setup: installing help2man"], "root: install -y -qq --no-install-recommends help2man", 0),
    ("a user whose sudo asks a password, without a terminal", 1000, "password", False, "help2man", True, True,
     False, ["setup: these packages are missing: help2man", "there is no terminal to ask for it. Run as root:",
             ROOT_COMMAND], None, 0),
    ("a user whose sudo asks a password, on a terminal", 1000, "password", True, "help2man", True, True, True,
     ["[sudo] password for user: ", "setup: installing help2man"],
     "root: install -y -qq --no-install-recommends help2man", 1),
    ("a user not in the sudoers list, on a terminal", 1000, "refused", True, "help2man", True, True, False,
     ["setup: these packages are missing: help2man", "sudo did not give them. Run as root:", ROOT_COMMAND],
     None, 1),
    ("a wrong password, on a terminal", 1000, "wrong", True, "help2man", True, False, False,
     ["setup: these packages are missing: help2man", "sudo did not give them. Run as root:", ROOT_COMMAND],
     None, 1),
]


def main():
    source = sys.argv[1]
    failures = []
    for name, uid, sudo, terminal, missing, deps, through_make, succeeds, texts, installed, asks in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            root = clone(source, scratch, deps)
            log, sudo_log = os.path.join(scratch, "apt-get.log"), os.path.join(scratch, "sudo.log")
            open(log, "w").close()
            open(sudo_log, "w").close()
            env = {"PATH": tools(scratch, sudo is not None), "HOME": scratch, "LC_ALL": "C.UTF-8",
                   "FAKE_UID": str(uid), "FAKE_MISSING": missing, "FAKE_LOG": log, "FAKE_SUDO": sudo or "",
                   "FAKE_SUDO_LOG": sudo_log, "FAKE_SUDO_KEPT": os.path.join(scratch, "sudo-kept")}
            command = ["make", "--no-print-directory", "setup"] if through_make else ["scripts/setup"]
            if terminal:
                status, out = in_a_terminal(command, root, env)
            else:
                run = subprocess.run(command, cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, timeout=120, start_new_session=True)
                status, out = run.returncode, run.stdout
            calls, asked = open(log).read(), open(sudo_log).read().split().count("asked")
            problems = []
            if (status == 0) != succeeds:
                problems.append("exit status %d" % status)
            problems += ["no %r" % t for t in texts if t not in out]
            # On a terminal, sudo's own answer to a refused or wrong password is what a user reads first.
            for wrong in ("command not found", "Error 127", "Permission denied") + (() if terminal else ("sudo:",)):
                if wrong in out:
                    problems.append("says %r" % wrong)
            if asked != asks:
                problems.append("sudo asked for the password %d times" % asked)
            if installed is None and calls:
                problems.append("apt-get ran: %r" % calls)
            if installed is not None and installed not in calls.splitlines():
                problems.append("apt-get did not run %r as root: %r" % (installed, calls))
            if problems:
                failures.append("%s: %s\n%s" % (name, "; ".join(problems), out))
            else:
                print("ok: %s" % name)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
