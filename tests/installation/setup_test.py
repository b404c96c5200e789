#!/usr/bin/python3
"""`make setup` and `scripts/setup` as users with and without root rights run them, when packages are missing.

Each case runs a copy of the clone's setup, Makefile and OpenAPI lock file in a folder of its own, with a PATH
that holds only the tools the script uses and, in place of the system's, an `id` that gives the case's user
id, a `dpkg-query` that reports the case's packages as missing and an `apt-get` that logs what it was asked to
do, and as whom (it refuses, as the real one does, when not run as root). A `sudo` is on that PATH only in
the cases that have one. No package is installed and nothing is fetched: .deps/ is complete, or the case
says what it lacks.

Usage: setup_test.py SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TOOLS = ["bash", "sh", "cat", "cmp", "cp", "dirname", "find", "grep", "ls", "make", "mkdir", "mktemp", "mv", "rm",
         "tail"]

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
FAKE_UID=0 exec "$@"
"""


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


# name, user id, sudo on PATH, packages missing, .deps complete, run through make,
# expected status (0 or not), texts the output holds, the apt-get install line run as root (or None).
CASES = [
    ("a user without sudo, two packages missing", 1000, False, "xdotool help2man", True, True, False,
     ["setup: these packages are missing: xdotool help2man",
      "\n  apt-get install --no-install-recommends xdotool help2man\n", "Run as root:"], None),
    ("a user without sudo, npm missing for .deps", 1000, False, "", False, False, False,
     ["setup: these packages are missing: npm", "\n  apt-get install --no-install-recommends npm\n"], None),
    ("a user without sudo, a package and npm missing", 1000, False, "lintian", False, False, False,
     ["\n  apt-get install --no-install-recommends lintian npm\n"], None),
    ("a user without sudo, nothing missing", 1000, False, "", True, True, True, [], None),
    ("a user with sudo, a package missing", 1000, True, "help2man", True, False, True,
     ["setup: installing help2man"], "root: install -y -qq --no-install-recommends help2man"),
    ("root without sudo, a package missing", 0, False, "help2man", True, True, True,
     ["setup: installing help2man"], "root: install -y -qq --no-install-recommends help2man"),
]


def main():
    source = sys.argv[1]
    failures = []
    for name, uid, with_sudo, missing, deps, through_make, succeeds, texts, installed in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            root = clone(source, scratch, deps)
            log = os.path.join(scratch, "apt-get.log")
            open(log, "w").close()
            env = {"PATH": tools(scratch, with_sudo), "HOME": scratch, "LC_ALL": "C.UTF-8",
                   "FAKE_UID": str(uid), "FAKE_MISSING": missing, "FAKE_LOG": log}
            command = ["make", "--no-print-directory", "setup"] if through_make else ["scripts/setup"]
            run = subprocess.run(command, cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, timeout=120)
            out, calls = run.stdout, open(log).read()
            problems = []
            if (run.returncode == 0) != succeeds:
                problems.append("exit status %d" % run.returncode)
            problems += ["no %r" % t for t in texts if t not in out]
            for wrong in ("command not found", "Error 127", "sudo:", "Permission denied"):
                if wrong in out:
                    problems.append("says %r" % wrong)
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
