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

# cpack stages the package with the build tree's install script, which rewrites its install manifest: the list
# of what the user's own `make install` installed is put back as it was.
manifest="$build/install_manifest.txt"
[ ! -f "$manifest" ] || cp -p "$manifest" "$scratch/install_manifest.txt"
status=0
(cd "$build" && cpack --config CPackConfig.cmake -B "$scratch/out") >"$scratch/cpack.log" 2>&1 || status=$?
if [ -f "$scratch/install_manifest.txt" ]; then mv "$scratch/install_manifest.txt" "$manifest"; else rm -f "$manifest"; fi
[ "$status" -eq 0 ] || { cat "$scratch/cpack.log"; fail "cpack failed"; }
set -- "$scratch"/out/*.deb
[ -f "$1" ] || fail "no .deb in $scratch/out"
deb="$1"

[ "$(dpkg-deb --field "$deb" Package)" = zelk-vedur ] || fail "the package is not named zelk-vedur"
[ "$(dpkg-deb --field "$deb" Architecture)" = amd64 ] || fail "the package is not for amd64"
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libstdc++6 libqt6widgets6 libcairo2 libpango-1.0-0 libicu72 libcurl4 libsecret-1-0 liblapacke; do
  echo "$depends" | grep -q "\b$library\b" || fail "Depends lacks $library: $depends"
done
# LAPACK and BLAS are opened at run time (dpkg-shlibdeps cannot see them), so they are named by hand; any BLAS
# with the CBLAS interface will do.
echo "$depends" | grep -q 'libopenblas0 | libblas3' || fail "Depends lacks libopenblas0 | libblas3: $depends"
# The application reaches no test library.
echo "$depends" | grep -q libqt6test && fail "Depends names Qt Test: $depends"
# The libraries the package carries itself are no dependency of it.
echo "$depends" | grep -q -i -e duckdb -e llama -e ggml && fail "Depends names a library the package ships: $depends"

[ "$(dpkg-deb --field "$deb" Section)" = math ] || fail "the package's section is not math"
dpkg-deb --field "$deb" Maintainer | grep -q '@localhost' && fail "the Maintainer is at localhost"
# No maintainer scripts and no conffiles: `apt remove` removes the package wholly (no state rc), and nothing
# runs ldconfig for the private libraries.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'postinst|postrm|preinst|prerm|conffiles|triggers' &&
  fail "the package has maintainer scripts, conffiles or triggers"

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$scratch/contents"
for file in ./usr/bin/ZelkVedur ./usr/bin/zelk-sheet ./usr/libexec/zelk-sheet/zelk-sheet-tool \
            ./usr/libexec/zelk-sheet/zelk-sheet-app ./usr/libexec/zelk-sheet/zelk-sheet-calc \
            ./usr/libexec/zelk-vedur/zelk-mlx-runner ./usr/libexec/zelk-vedur/zelk-python-confine \
            ./usr/lib/zelk-vedur/libduckdb.so ./usr/lib/zelk-vedur/libllama.v0.5.0.so ./usr/lib/zelk-vedur/libggml-cpu-x64.so \
            ./usr/share/zelk-vedur/catalog.json ./usr/share/applications/zelk-vedur.desktop \
            ./usr/share/mime/packages/zelk-vedur.xml ./usr/share/icons/hicolor/48x48/apps/zelk-vedur.png \
            ./usr/share/icons/hicolor/48x48/mimetypes/application-x-zelksheet.png \
            ./usr/share/doc/zelk-vedur/copyright ./usr/share/doc/zelk-vedur/changelog.gz \
            ./usr/share/doc/zelk-vedur/README.md ./usr/share/doc/zelk-vedur/docs/desktop.md \
            ./usr/share/man/man1/ZelkVedur.1.gz ./usr/share/man/man1/zelk-sheet.1.gz; do
  grep -qx "$file" "$scratch/contents" || fail "$file is not in the package"
done
# Nothing of the build: no test program, no benchmark, no header.
grep -q -e '_Tests$' -e '/bench_' -e '\.hpp$' -e '\.h$' "$scratch/contents" && fail "the package holds files of the build"

# No desktop cache of the system's folders: the triggers of shared-mime-info, desktop-file-utils and the icon
# cache make those where the package is installed.
grep -E '/mime/mime.cache$|/applications/mimeinfo.cache$|/icon-theme.cache$' "$scratch/contents" &&
  fail "the package carries a cache of a system folder"

# lintian, on the tags it reports (errors and warnings): none is allowed today. A tag the package keeps on
# purpose goes into the list, one a line, with the reason beside it in a comment.
if command -v lintian >/dev/null; then
  lintian "$deb" >"$scratch/lintian" 2>&1 || true
  allowed="
  "
  unexpected=""
  while read -r line; do
    case "$line" in [EW]:\ *) ;; *) continue ;; esac
    tag="$(echo "$line" | awk '{print $3}')"
    echo "$allowed" | grep -qx "[[:space:]]*$tag" || unexpected="$unexpected
$line"
  done <"$scratch/lintian"
  [ -z "$unexpected" ] || { cat "$scratch/lintian"; fail "lintian reports tags not allowed:$unexpected"; }
  echo "package: lintian: $(grep -c '^[EW]: ' "$scratch/lintian") allowed tags"
  grep '^[EW]: ' "$scratch/lintian" || true
  # The project's own programs and libraries carry Debian's hardening (bind-now, read-only relocations,
  # checked functions); the bundled DuckDB, llama.cpp and ggml libraries come as their makers build them.
  lintian -I --tags hardening-no-bindnow,hardening-no-relro,hardening-no-fortify-functions "$deb" \
    >"$scratch/hardening" 2>&1 || true
  grep 'hardening-no-' "$scratch/hardening" | grep -v ' \[usr/lib/zelk-vedur/lib[a-z0-9.-]*\.so\]$' &&
    fail "programs of the project lack hardening"
fi

dpkg-deb -x "$deb" "$scratch/root"
for library in "$scratch"/root/usr/lib/zelk-vedur/*.so; do
  file "$library" | grep -q 'not stripped' && fail "$(basename "$library") is not stripped"
done
printf 'item,amount\na,1\nb,2\n' >"$scratch/s.csv"
out="$("$scratch/root/usr/bin/zelk-sheet" eval "$scratch/s.csv" '=SUM(B2:B3)')" || fail "the unpacked zelk-sheet fails: $out"
[ "$out" = 3 ] || fail "the unpacked zelk-sheet says $out, not 3"
"$scratch/root/usr/libexec/zelk-vedur/zelk-mlx-runner" --self-test >"$scratch/self-test" 2>&1 ||
  { cat "$scratch/self-test"; fail "the unpacked helper fails its self-test"; }

# Both manual pages as `man` shows them in a UTF-8 locale: the programs' quotation marks and dashes come out
# as they are (a '?' on the page is one the usage has), the footer names the product and its version, and
# zelk-sheet's page has every command's options.
if command -v man >/dev/null; then
  sheet_help="$scratch/zelk-sheet.help"
  "$scratch/root/usr/bin/zelk-sheet" --help >"$sheet_help"
  for command in $(sed -n '/^Commands:/,/^$/s/^  \([a-z-]*\).*/\1/p' "$sheet_help"); do
    "$scratch/root/usr/bin/zelk-sheet" "$command" --help >>"$sheet_help" || fail "zelk-sheet $command --help fails"
    echo "$command" >>"$scratch/commands"
  done
  "$scratch/root/usr/bin/ZelkVedur" --help >"$scratch/ZelkVedur.help" 2>&1 || fail "ZelkVedur --help fails"
  for page in ZelkVedur zelk-sheet; do
    rendered="$scratch/$page.page"
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$scratch/root/usr/share/man/man1/$page.1.gz" >"$rendered" 2>"$scratch/man.err" ||
      { cat "$scratch/man.err"; fail "man cannot show the page of $page"; }
    squeeze() { tr -s ' \t' ' ' | sed 's/^ //; s/ $//'; }
    # The page fills its paragraphs and writes the usage's "…" as "...": each word of it with a '?' is one the
    # usage has.
    sed 's/…/.../g' "$scratch/$page.help" >"$scratch/$page.help.plain"
    grep -o '[^ ]*?[^ ]*' "$rendered" | while read -r word; do
      grep -qF -- "$word" "$scratch/$page.help.plain" || echo "$word"
    done >"$scratch/$page.unknown"
    [ ! -s "$scratch/$page.unknown" ] || fail "the page of $page shows what its usage does not have: $(cat "$scratch/$page.unknown")"
    upper="$(echo "$page" | tr a-z- A-Z-)"
    tail -n 1 "$rendered" | squeeze | grep -qE "^Zelk Vedur [0-9.]+ [A-Z][a-z]+ [0-9]{4} $upper\(1\)$" ||
      fail "the footer of $page's page reads: $(tail -n 1 "$rendered")"
    grep -q '^SEE ALSO' "$rendered" || fail "the page of $page has no SEE ALSO"
  done
  grep -qF 'zelk-sheet 2' "$scratch/zelk-sheet.page" && grep -qF '— Zelk Vedur from the command line' "$scratch/zelk-sheet.page" ||
    fail "the page of zelk-sheet lacks its first line as the usage has it"
  while read -r command; do
    grep -qE "^ +$command\$" "$scratch/zelk-sheet.page" && grep -qF "Usage: zelk-sheet $command" "$scratch/zelk-sheet.page" ||
      fail "the page of zelk-sheet lacks the options of $command"
  done <"$scratch/commands"
  echo "package: both manual pages read as their usage, with the options of $(wc -l <"$scratch/commands") commands"
fi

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
  # The matrix functions as a user without LAPACK and BLAS meets them, then with them. Without: a mount
  # namespace of the program's own in which each of those libraries' files is an empty file, so that the
  # loader finds none it can load, as where the packages are not installed.
  printf 'x,y,a,b\n1,2,2,1\n2,4,1,3\n3,6,,\n' >"$scratch/fit.csv"
  : >"$scratch/empty"
  hidden="$(find /usr/lib /lib -type f \( -name 'liblapacke.so*' -o -name 'liblapack.so*' -o -name 'libblas.so*' \
                -o -name 'libopenblas*.so*' \) 2>/dev/null | sort -u | tr '\n' ' ')"
  namespace=""
  for candidate in "unshare --mount" "unshare --map-root-user --mount"; do
    if $candidate true 2>/dev/null; then namespace="$candidate"; break; fi
  done
  [ -n "$namespace" ] || { echo "package: no mount namespace can be made here, so the run without LAPACK is not checked"; exit 77; }
  without_lapack() {
    $namespace sh -c 'empty="$1"; hidden="$2"; shift 2
                      for f in $hidden; do mount --bind "$empty" "$f" || exit 70; done; exec "$@"' \
      sh "$scratch/empty" "$hidden" "$@"
  }
  sheet="$root/usr/bin/zelk-sheet"
  for formula in '=ROUND(INDEX(LINEST(B2:B4,A2:A4),1),9)' '=ROUND(MDETERM(C2:D3),9)'; do
    status=0
    without_lapack "$sheet" eval "$scratch/fit.csv" "$formula" >"$scratch/run.out" 2>"$scratch/run.err" || status=$?
    [ "$status" -ne 70 ] || fail "the libraries could not be hidden: $hidden"
    [ "$(cat "$scratch/run.out")" = '#CALC!' ] || fail "without LAPACK, $formula gives $(cat "$scratch/run.out") $(cat "$scratch/run.err")"
    grep -q 'the linear algebra library LAPACKE (liblapacke.so.3) is not installed' "$scratch/run.err" ||
      fail "without LAPACK, zelk-sheet does not name the missing library for $formula: $(cat "$scratch/run.err")"
  done
  for case in '=ROUND(INDEX(LINEST(B2:B4,A2:A4),1),9) 2' '=ROUND(MDETERM(C2:D3),9) 5'; do
    formula="${case% *}"
    out="$("$sheet" eval "$scratch/fit.csv" "$formula" 2>&1)" || fail "$formula fails: $out"
    [ "$out" = "${case##* }" ] || fail "with LAPACK, $formula gives $out, not ${case##* }"
  done
  echo "package: without LAPACK and BLAS ($namespace): #CALC! and \"$(head -n 1 "$scratch/run.err")\"; with them LINEST 2, MDETERM 5"
  ZELK_INSTALLED_PREFIX="$root/usr" "$install_tests" >"$scratch/install-tests.log" 2>&1 ||
    { cat "$scratch/install-tests.log"; fail "the installed package fails the install test's checks"; }
  echo "package: installed with $how; $(grep -c '^\[       OK' "$scratch/install-tests.log") checks passed" \
       "$(grep -c '^\[  SKIPPED' "$scratch/install-tests.log") skipped"
fi
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB), Depends: $depends"
