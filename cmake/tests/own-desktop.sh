#!/bin/sh
# own-desktop.sh [--screen WxHxD] PROGRAM ARGS...: runs a window test on a desktop of its own, so that
# several can run at once: home, XDG and runtime folders under the test's temporary folder (TMPDIR, which
# own-temporary-folder.sh gives every test and removes), a session bus of its own when dbus-run-session is
# there (never the user's, whose names another run may hold), and with --screen an X server of its own on a
# display number the server picks itself (-displayfd), so that two runs never race for one, started as every
# window test starts one (apps/ZelkVedur/tests/xdesktop.py: the server replaced when it does not take a
# connection, the program started again once when it could not reach a server that answers). Exits 77
# (skipped) when --screen is asked and Xvfb is missing.
set -u
screen=""
if [ "${1:-}" = "--screen" ]; then
    screen="$2"
    shift 2
fi
base="${TMPDIR:-/tmp}"
desk="$(mktemp -d "$base/desktop-XXXXXX")" || exit 1
for sub in home config data state cache runtime; do mkdir -p "$desk/$sub"; done
chmod 700 "$desk/runtime"
export HOME="$desk/home" XDG_CONFIG_HOME="$desk/config" XDG_DATA_HOME="$desk/data" XDG_STATE_HOME="$desk/state" \
       XDG_CACHE_HOME="$desk/cache" XDG_RUNTIME_DIR="$desk/runtime"
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER

cleanup() {
    rm -rf "$desk"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "$screen" ]; then
    command -v Xvfb >/dev/null || exit 77
    xdesktop="$(cd "$(dirname "$0")/../../apps/ZelkVedur/tests" && pwd)/xdesktop.py"
    set -- /usr/bin/python3 "$xdesktop" --screen "$screen" -- "$@"
fi

if command -v dbus-run-session >/dev/null; then
    # The bus listens in the runtime folder, so that its socket goes with the folder (the default
    # configuration would leave one in /tmp).
    cat >"$desk/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-run-session --config-file="$desk/bus.conf" -- "$@"
else
    "$@"
fi
status=$?
exit $status
