#!/bin/bash
# Pictures of the Statistics Studio for a person to look at, taken under Xvfb: each opens the analysis
# workbook with a range selected, opens a tool from its command, presses Ctrl+Return and captures the
# window. Usage: analysis_shots.sh ZELKVEDUR_EXECUTABLE OUTPUT_FOLDER (needs xvfb-run and xdotool).
set -euo pipefail
exe=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
# The fonts, icons and style of the picture tests, whatever the machine has (see cmake/TestEnvironment.cmake).
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
cmake -DZELK_TEST_HOME="$pictures" -P "$here/../../../cmake/TestEnvironment.cmake"
. "$pictures/environment.sh"
shot() {  # name tool range height
    xvfb-run -a -s "-screen 0 1400x2700x24" bash -c '
        "$0" -ZELKTesting YES -ZELKOpen "$1" -ZELKSelect "$2" -ZELKPane none -ZELKSidebar NO \
             -ZELKAction "analysis.tool.$3" -ZELKWindowSize "1280x$4" -ZELKShot "$5" -ZELKShotDelay 6 &
        sleep 3
        xdotool key --clearmodifiers ctrl+Return
        wait' "$exe" "$here/fixtures/analysis.csv" "$3" "$2" "$4" "$out/$1.png"
}
shot analysis-ttest compare.ttest E1:E61 1500
shot analysis-regression regression.linear B1:D61 2500
shot analysis-histogram describe.histogram B1:B61 1500
shot analysis-kmeans multivariate.kmeans B1:D61 1500
shot analysis-error compare.ttest H1 1000
