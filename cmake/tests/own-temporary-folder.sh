#!/bin/sh
# own-temporary-folder.sh PROGRAM ARGS...: runs a test program with a temporary folder of its own (TMPDIR),
# removed with everything in it when the program ends, whether it passed, failed or crashed, and within a
# time limit. Every test program that ctest runs goes through it (CMAKE_CROSSCOMPILING_EMULATOR in the top
# CMakeLists.txt), so what a test leaves behind never stays in the machine's temporary folder and no test
# holds the run for ever.
#
# The limit is ZELK_TEST_LIMIT seconds (300 unless the test's ENVIRONMENT says otherwise; the build sets
# ctest's own TIMEOUT half a minute above it, so this one fires first). A program still running then has the
# stacks of every thread of it and of each process it started printed (gdb in batch mode), so that the
# failure names where it waited, and is ended with all of them; the script then exits with 124. The program
# is told when that will be (ZELK_TEST_DEADLINE, seconds since the epoch), so that the waits of a window
# run for a state that comes late on a loaded machine can last until then (xdesktop.patience).
#
# The program keeps the script's standard input. An interrupt or termination of the script ends it too.
limit="${ZELK_TEST_LIMIT:-300}"
dir="$(mktemp -d "${TMPDIR:-/tmp}/zelk-test-XXXXXX")" || exit 1
# Others may pass through it (not list it), as through the system's temporary folder: a test may hand a
# folder of its own to a program it runs as another user.
chmod 711 "$dir"
pid=""
watchdog=""

# The process and every process below it, parents first.
tree() {
    echo "$1"
    for child in $(pgrep -P "$1" 2>/dev/null); do tree "$child"; done
}

end_program() {
    [ -n "$pid" ] || return 0
    for p in $(tree "$pid"); do kill "-$1" "$p" 2>/dev/null; done
}

cleanup() {
    if [ -n "$watchdog" ]; then
        for p in $(tree "$watchdog"); do kill -KILL "$p" 2>/dev/null; done
    fi
    end_program KILL
    chmod -R u+rwx "$dir" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'end_program TERM; exit 130' INT
trap 'end_program TERM; exit 143' TERM

# The program reads the script's standard input through a copy: an asynchronous command's own would be
# /dev/null.
exec 3<&0
TMPDIR="$dir" ZELK_TEST_DEADLINE=$(($(date +%s) + limit)) "$@" <&3 3<&- &
pid=$!
exec 3<&-

# The watchdog sets no traps (a signal that comes while a shell starts a command may wait for that command to
# end): the script ends it and its sleep with SIGKILL, by their ids.
(
    sleep "$limit" </dev/null >/dev/null 2>&1
    kill -0 "$pid" 2>/dev/null || exit 0
    {
        echo "own-temporary-folder.sh: $1 is still running after its limit of $limit s; the stacks of its threads:"
        for p in $(tree "$pid"); do
            echo "---- process $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
            if command -v gdb >/dev/null; then
                gdb -p "$p" -batch -nx -q -iex "set auto-load off" -ex "set pagination off" \
                    -ex "thread apply all bt" </dev/null 2>&1 |
                    grep -v '^\[New LWP\|^\[Thread debugging\|^Using host libthread_db\|^\[Inferior .* detached\]'
            else
                echo "(gdb is not installed: scripts/setup installs it)"
            fi
        done
    } >&2
    touch "$dir/.timed-out"
    for p in $(tree "$pid"); do kill -KILL "$p" 2>/dev/null; done
) &
watchdog=$!

wait "$pid"
status=$?
pid=""  # reaped: its number may belong to another process from now on
end_watchdog() {
    [ -n "$watchdog" ] || return 0
    for p in $(tree "$watchdog"); do kill -KILL "$p" 2>/dev/null; done
    wait "$watchdog" 2>/dev/null
    watchdog=""
}
if [ -e "$dir/.timed-out" ]; then
    wait "$watchdog" 2>/dev/null
    watchdog=""
    echo "own-temporary-folder.sh: $1 was ended after its limit of $limit s" >&2
    exit 124
fi
end_watchdog
exit $status
