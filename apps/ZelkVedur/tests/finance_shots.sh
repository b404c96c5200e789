#!/bin/bash
# Pictures of the Financial Modeling Studio for a person to look at, taken under Xvfb: the DCF tool with its
# result, a live amortization schedule sheet, and the conventions panel after marking A2:B5 as input.
# Usage: finance_shots.sh ZELKVEDUR_EXECUTABLE OUTPUT_FOLDER (needs xvfb-run and xdotool).
set -euo pipefail
exe=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
# The fonts, icons and style of the picture tests, whatever the machine has (see cmake/TestEnvironment.cmake).
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
cmake -DZELK_TEST_HOME="$pictures" -P "$here/../../../cmake/TestEnvironment.cmake"
. "$pictures/environment.sh"
# name action height keys [selection]: opens the workbook with the selection (A2:B5 unless given), runs the
# action, sends the keys (xdotool argument lists separated by ";"), then captures the window.
shot() {
    xvfb-run -a -s "-screen 0 1400x2700x24" bash -c '
        "$0" -ZELKTesting YES -ZELKOpen "$1" -ZELKSelect "$6" -ZELKPane none -ZELKSidebar NO \
             -ZELKAction "$2" -ZELKWindowSize "1280x$3" -ZELKShot "$4" -ZELKShotDelay 9 &
        sleep 3
        IFS=";" read -ra steps <<< "$5"
        for step in "${steps[@]}"; do
            [ -n "$step" ] && xdotool $step
            sleep 0.8
        done
        wait' "$exe" "$here/fixtures/finance.csv" "$2" "$3" "$out/$1.png" "$4" "${5:-A2:B5}"
}
palette() { echo "key --clearmodifiers ctrl+k;type --delay 20 $1;key Return;"; }
shot finance-dcf analysis.tool.finance.dcf 2400 "key --clearmodifiers ctrl+Return"
shot finance-amortization-sheet analysis.tool.finance.amortization 1000 \
    "key --clearmodifiers ctrl+Return;$(palette 'Insert Schedule as Live Formulas')$(palette 'Back to Sheet')"
shot finance-conventions analysis.tool.finance.conventions 1000 \
    "$(palette 'Mark as Input')"
shot finance-ratios analysis.tool.finance.ratios 2100 "key --clearmodifiers ctrl+Return" D1:F8
shot finance-dcf-sheet analysis.tool.finance.dcf 1400 \
    "key --clearmodifiers ctrl+Return;$(palette 'Insert DCF Model (Live Formulas)')$(palette 'Back to Sheet')"
