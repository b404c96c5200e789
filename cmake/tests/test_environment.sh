#!/bin/sh
# The fonts every test sees are the pinned ones of cmake/TestEnvironment.cmake, whatever else the machine,
# the user's folders or their fontconfig settings add, and the common families resolve to them.
set -eu
command -v fc-list >/dev/null || exit 77
files="$(fc-list --format '%{file}\n')"
[ -n "$files" ] || { echo "no font at all"; exit 1; }
outside="$(printf '%s\n' "$files" | grep -v -E '^/usr/share/fonts/truetype/(dejavu|liberation2|crosextra)/' || true)"
[ -z "$outside" ] || { echo "fonts outside the pinned folders:"; echo "$outside"; exit 1; }
status=0
for pair in "sans-serif=DejaVu Sans" "serif=DejaVu Serif" "monospace=DejaVu Sans Mono" \
            "Arial=Liberation Sans" "Times New Roman=Liberation Serif" "Calibri=Carlito" "Cambria=Caladea"; do
  got="$(fc-match -f '%{family[0]}' "${pair%%=*}")"
  if [ "$got" != "${pair#*=}" ]; then echo "${pair%%=*} is drawn with $got, not ${pair#*=}"; status=1; fi
done
[ "${QT_STYLE_OVERRIDE:-}" = Fusion ] || { echo "the widget style is not pinned"; status=1; }
[ -z "${XDG_CURRENT_DESKTOP:-}${QT_QPA_PLATFORMTHEME:-}" ] || { echo "a desktop's platform theme can reach the pictures"; status=1; }
exit $status
