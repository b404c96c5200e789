#!/bin/sh
# own-temporary-folder.sh PROGRAM ARGS...: runs a test program with a temporary folder of its own (TMPDIR),
# removed with everything in it when the program ends, whether it passed, failed or crashed. Every test
# program that ctest runs goes through it (CMAKE_CROSSCOMPILING_EMULATOR in the top CMakeLists.txt), so what
# a test leaves behind never stays in the machine's temporary folder. The program runs in the foreground,
# so it keeps its standard input and the default handling of SIGINT.
dir="$(mktemp -d "${TMPDIR:-/tmp}/zelk-test-XXXXXX")" || exit 1
# Others may pass through it (not list it), as through the system's temporary folder: a test may hand a
# folder of its own to a program it runs as another user.
chmod 711 "$dir"
trap 'chmod -R u+rwx "$dir" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
TMPDIR="$dir" "$@"
