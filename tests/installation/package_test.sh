#!/bin/sh
# `make package` as a user runs it (cpack in the build tree), into a folder of the test's own: the Debian
# package's control fields, its dependencies as dpkg-shlibdeps found them, its files, and zelk-sheet run
# from the unpacked package; then the package installed by dpkg into a root of the test's own (unpacked with
# dpkg-deb where dpkg refuses that), and the install test's checks run on what it installed.
# Usage: package_test.sh BUILD_DIR [INSTALL_TESTS]. Skipped (77) where dpkg-deb is missing.
set -eu
build="$1"
install_tests="${2:-}"
command -v dpkg-deb >/dev/null && command -v cpack >/dev/null || exit 77
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zelk-package-test-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*"; exit 1; }

(cd "$build" && cpack --config CPackConfig.cmake -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
set -- "$scratch"/out/*.deb
[ -f "$1" ] || fail "no .deb in $scratch/out"
deb="$1"

[ "$(dpkg-deb --field "$deb" Package)" = zelk-vedur ] || fail "the package is not named zelk-vedur"
[ "$(dpkg-deb --field "$deb" Architecture)" = amd64 ] || fail "the package is not for amd64"
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libstdc++6 libqt6widgets6 libcairo2 libpango-1.0-0 libicu72 libcurl4 libsecret-1-0; do
  echo "$depends" | grep -q "\b$library\b" || fail "Depends lacks $library: $depends"
done
# The libraries the package carries itself are no dependency of it.
echo "$depends" | grep -q -i -e duckdb -e llama -e ggml && fail "Depends names a library the package ships: $depends"

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$scratch/contents"
for file in ./usr/bin/ZelkVedur ./usr/bin/zelk-sheet ./usr/libexec/zelk-sheet/zelk-sheet-tool \
            ./usr/libexec/zelk-sheet/zelk-sheet-app ./usr/libexec/zelk-sheet/zelk-sheet-calc \
            ./usr/libexec/zelk-vedur/zelk-mlx-runner ./usr/libexec/zelk-vedur/zelk-python-confine \
            ./usr/lib/zelk-vedur/libduckdb.so ./usr/lib/zelk-vedur/libllama.v0.5.0.so ./usr/lib/zelk-vedur/libggml-cpu-x64.so \
            ./usr/share/zelk-vedur/catalog.json ./usr/share/applications/zelk-vedur.desktop \
            ./usr/share/mime/packages/zelk-vedur.xml ./usr/share/icons/hicolor/48x48/apps/zelk-vedur.png; do
  grep -qx "$file" "$scratch/contents" || fail "$file is not in the package"
done
# Nothing of the build: no test program, no benchmark, no header.
grep -q -e '_Tests$' -e '/bench_' -e '\.hpp$' -e '\.h$' "$scratch/contents" && fail "the package holds files of the build"

dpkg-deb -x "$deb" "$scratch/root"
printf 'item,amount\na,1\nb,2\n' >"$scratch/s.csv"
out="$("$scratch/root/usr/bin/zelk-sheet" eval "$scratch/s.csv" '=SUM(B2:B3)')" || fail "the unpacked zelk-sheet fails: $out"
[ "$out" = 3 ] || fail "the unpacked zelk-sheet says $out, not 3"
"$scratch/root/usr/libexec/zelk-vedur/zelk-mlx-runner" --self-test >"$scratch/self-test" 2>&1 ||
  { cat "$scratch/self-test"; fail "the unpacked helper fails its self-test"; }

# Installed as dpkg installs it, into an empty root with a database of its own; the system's packages are not
# there, so dependencies are not checked (Depends is checked above). The package has no scripts, so none
# runs outside the root.
if [ -n "$install_tests" ]; then
  root="$scratch/installed"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  : >"$root/var/lib/dpkg/available"
  how="dpkg --root"
  if dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends --log=/dev/null \
       --install "$deb" >"$scratch/dpkg.log" 2>&1; then
    dpkg --root="$root" --status zelk-vedur | grep -qx 'Status: install ok installed' ||
      fail "dpkg does not list the package as installed"
    dpkg --root="$root" --listfiles zelk-vedur | grep -qx /usr/bin/zelk-sheet || fail "dpkg does not list its files"
  else
    how="dpkg-deb -x (dpkg refused the scratch root: $(tail -n 1 "$scratch/dpkg.log"))"
    rm -rf "$root"
    dpkg-deb -x "$deb" "$root"
  fi
  ZELK_INSTALLED_PREFIX="$root/usr" "$install_tests" >"$scratch/install-tests.log" 2>&1 ||
    { cat "$scratch/install-tests.log"; fail "the installed package fails the install test's checks"; }
  echo "package: installed with $how; $(grep -c '^\[       OK' "$scratch/install-tests.log") checks passed" \
       "$(grep -c '^\[  SKIPPED' "$scratch/install-tests.log") skipped"
fi
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB), Depends: $depends"
