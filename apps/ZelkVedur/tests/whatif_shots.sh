#!/bin/bash
# Pictures of the What-If pane for a person to look at, taken under Xvfb: each opens the profit model,
# chooses a tool from the command palette, loads its example values, runs it and captures the window.
# Usage: whatif_shots.sh ZELKVEDUR_EXECUTABLE OUTPUT_FOLDER (needs xvfb-run and xdotool).
set -euo pipefail
exe=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
# The fonts, icons and style of the picture tests, whatever the machine has (see cmake/TestEnvironment.cmake).
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
cmake -DZELK_TEST_HOME="$pictures" -P "$here/../../../cmake/TestEnvironment.cmake"
. "$pictures/environment.sh"
shot() {  # name tool height [scroll]
    xvfb-run -a -s "-screen 0 1600x2400x24" bash -c '
        "$0" -ZELKTesting YES -ZELKOpen "$1" -ZELKSidebar NO -ZELKWindowSize "1500x$3" -ZELKShot "$4" -ZELKShotDelay 14 &
        sleep 4
        for command in "$2" "Load the What-If Example Values" "Run the What-If Tool"; do
            xdotool key --clearmodifiers ctrl+k; sleep 0.5
            xdotool type --delay 30 "$command"; sleep 0.5
            xdotool key Return; sleep 1.5
        done
        wait' "$exe" "$here/fixtures/whatif-model.xlsx" "$2" "$3" "$out/$1.png"
}
shot whatif-goalseek "Goal Seek" 1300
shot whatif-datatable "Data Table (Two Variables)" 1300
shot whatif-montecarlo "Monte Carlo Simulation" 2300
shot whatif-scenarios "Scenario Manager" 1600
shot whatif-tornado "Sensitivity (Tornado)" 1600
