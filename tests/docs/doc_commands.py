#!/usr/bin/python3
"""The command lines the README and the user guides show, run as a reader would run them: every line of an
indented code block that starts with `zelk-sheet` or `printf`, in a folder of its own holding a copy of
samples/, with the built zelk-sheet first on PATH. A line whose comment says it "refuses" must fail; every
other must succeed. `zelk-sheet app` lines (they need a running application) and the `make`, `cmake` and
`curl` lines are left to their own tests.

Usage: doc_commands.py SOURCE_DIR BIN_DIR
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile


def command_lines(path):
    lines, in_block = [], False
    previous_blank = True
    for raw in open(path, encoding="utf-8").read().split("\n"):
        if raw.startswith("    ") and (in_block or previous_blank):
            in_block = True
            line = raw.strip()
            if re.match(r"(zelk-sheet|printf) ", line) and not line.startswith("zelk-sheet app"):
                lines.append(line)
        elif raw.strip():
            in_block = False
        previous_blank = not raw.strip()
    return lines


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, bin_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    failures, ran = [], 0
    scratch = tempfile.mkdtemp(prefix="zelk-doc-commands-")
    try:
        shutil.copytree(os.path.join(source, "samples"), os.path.join(scratch, "samples"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), HOME=scratch)
        for page in pages:
            for line in command_lines(page):
                ran += 1
                refuses = re.search(r"#.*\brefuses\b", line) is not None
                done = subprocess.run(["sh", "-c", line], cwd=scratch, env=env, capture_output=True, text=True,
                                      timeout=120)
                if (done.returncode != 0) != refuses:
                    failures.append("%s: %s\n  status %d\n  %s" % (os.path.relpath(page, source), line, done.returncode,
                                                                   (done.stderr or done.stdout).strip()[:500]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print(f)
    print("%d command lines of the documentation run, %d failed" % (ran, len(failures)))
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
