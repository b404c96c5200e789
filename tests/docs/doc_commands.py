#!/usr/bin/python3
"""The command lines and menu paths the README and the user guides show, tried as a reader would try them.

Command lines: every line of an indented code block that starts with `zelk-sheet`, `ZelkVedur --help`,
`ZelkVedur --version` or `printf` (or with `build/default/bin/` before the program, as pasted in a clone), in a
folder of its own holding a copy of samples/ and a build/default/bin/ that is the built programs' folder, with
that folder first on PATH. A line whose comment says it "refuses" must fail; every other must succeed.
`zelk-sheet app` lines (they need a running application) and the `make`, `cmake` and `curl` lines are left to
their own tests.

Menu paths: every "Menu ▸ Item" (and "Menu ▸ Submenu ▸ Item", also written with › or >) whose first word is a menu of the window's menu
bar must name items that exist, as the application's own menu dump (-ZELKDumpMenus) lists them; a trailing
"…" may be left out. Paths into other places ("Settings ▸ AI", the tab menu) are not menus and are left alone.

Usage: doc_commands.py SOURCE_DIR BIN_DIR
"""

import glob
import json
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
            program = re.sub(r"^build/default/bin/", "", line)
            if re.match(r"(zelk-sheet|printf) |ZelkVedur --(help|version)\b", program) and \
                    not program.startswith("zelk-sheet app"):
                lines.append(line)
        elif raw.strip():
            in_block = False
        previous_blank = not raw.strip()
    return lines


def menu_tree(bin_dir, scratch):
    """The menu bar as the application dumps it: {title: children}, titles without a trailing ellipsis."""
    out = os.path.join(scratch, "menus.json")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=scratch)
    subprocess.run([os.path.join(bin_dir, "ZelkVedur"), "-ZELKTesting", "YES", "-ZELKDumpMenus", out], env=env,
                   capture_output=True, timeout=120, check=True)

    def tree(items):
        return {re.sub(r"(…|\.\.\.)$", "", i["title"]): tree(i.get("items", [])) for i in items if "title" in i}
    return tree(json.load(open(out, encoding="utf-8"))["menus"])


def menu_path_problems(page, text, menus):
    """Each "A ▸ B ▸ C" of the page checked against the menu tree: the longest run of words after each ▸ that
    names an item of the menu reached so far."""
    problems, checked = [], 0
    text = re.sub(r"\s+", " ", text.replace("`", ""))
    for m in re.finditer(r"([\w&]+(?: [\w&]+)?) [▸›>] ", text):
        if re.search(r"[▸›>] $", text[:m.start()]):
            continue  # the middle of a path already checked
        root = m.group(1).split(" ")[-1]
        if root not in menus:
            continue
        node, at, path = menus[root], m.end(), [root]
        while True:
            words = re.match(r"[^,;:▸›>]*", text[at:]).group(0).rstrip().split(" ")
            found = None
            for n in range(len(words), 0, -1):
                candidate = re.sub(r"(…|\.\.\.)?\)?\.?$", "", " ".join(words[:n]))
                if candidate not in node:
                    candidate = re.sub(r"(…|\.\.\.)?\.?$", "", " ".join(words[:n]))
                if candidate in node:
                    found = candidate
                    at += len(" ".join(words[:n]))
                    break
            if found is None:
                problems.append("%s: %s ▸ %s: no such menu item" % (page, " ▸ ".join(path), " ".join(words[:6])))
                break
            path.append(found)
            node = node[found]
            follow = re.match(r"(…|\.\.\.)? [▸›>] ", text[at:])
            if not follow:
                checked += 1
                break
            at += follow.end()
    return problems, checked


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
        os.makedirs(os.path.join(scratch, "build", "default"))
        os.symlink(bin_dir, os.path.join(scratch, "build", "default", "bin"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), HOME=scratch)
        menus = menu_tree(bin_dir, scratch)
        paths = 0
        for page in pages:
            problems, checked = menu_path_problems(os.path.relpath(page, source), open(page, encoding="utf-8").read(),
                                                   menus)
            failures += problems
            paths += checked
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
    print("%d command lines of the documentation run and %d menu paths found in the menus, %d failed" %
          (ran, paths, len(failures)))
    return 1 if failures or ran == 0 or paths == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
