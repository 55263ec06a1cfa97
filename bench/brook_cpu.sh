#!/usr/bin/env bash
# CPU use of brook in a window (private Xvfb) at 10000 samples per second from the pty
# converter (dsp-converter), with the start values (N = 512, no window, linear map, colour
# palette), the pointer moving over the waterfall all the while (xdotool), measured from
# /proc/<pid>/stat (utime + stime) over a number of seconds.
# Usage: bench/brook_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
command -v xdotool >/dev/null || { echo "xdotool is not installed (apt-get install xdotool)" >&2; exit 1; }
source "$(dirname "$0")/cpu_common.sh"

# Enter twice passes the rate menu (10000) and the decimation entry (1); N, P and C choose no
# window, the linear map and the colour palette.
start_live_program_in_window "$build_dir" brook "{Enter}{Enter}NPC" "$seconds"

# The pointer sweeps to and fro over the spectrum, 50 moves a second.
window=$(DISPLAY=":$display_number" xdotool search --onlyvisible --name '^brook' | head -1)
(
  x=0 step=4
  while :; do
    DISPLAY=":$display_number" xdotool mousemove --window "$window" "$x" 200 2>/dev/null || exit 0
    x=$((x + step))
    if [ "$x" -ge 300 ] || [ "$x" -le 0 ]; then step=$((-step)); fi
    sleep 0.02
  done
) &
extra_pids+=($!)

measure_cpu "$seconds" "$program_pid"
echo "brook in a window, 10000 samples/s from the pty converter, N = 512, the pointer moving: $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
