#!/usr/bin/env bash
# CPU use of river in a window (private Xvfb) at 10000 samples per second from the pty
# converter (dsp-converter), measured from /proc/<pid>/stat (utime + stime) over a number of
# seconds each: at the start values (N = 512, 2 blocks per line, Hamming: about 10 lines a
# second) and at N = 32 with one block per line (over 300 lines a second).
# Usage: bench/river_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
for tool in river dsp-converter allfonts; do
  [ -e "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the river target first" >&2; exit 1; }
done
river="$(cd "$build_dir" && pwd)/river"
converter="$(cd "$build_dir" && pwd)/dsp-converter"
source "$(dirname "$0")/cpu_common.sh"

work=$(mktemp -d)
xvfb_pid="" converter_pid="" river_pid=""
finish() { stop_processes_and_remove_work "$river_pid" "$converter_pid" "$xvfb_pid"; }
trap finish EXIT

start_private_xvfb

start_pty_converter

# One measured run: $1 names it, $2 is the number of blocks to average, $3 the keys typed on
# the waterfall. The dialogue: rate 10000 (Enter), decimation 1 (Enter), Hamming, Voltage,
# the averages, no marker, scrolling; QUICK skips the level monitor. The script waits well
# past the measurement before its Esc.
measure_run() {
  local name=$1 averages=$2 keys=$3
  (cd "$work" && exec env -u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11 \
     SDL_AUDIODRIVER=dummy DSPCOM="$device" \
     DSP_KEYS="{Enter}{Enter}hv${averages}{Enter}{Enter}y{wait 1}${keys}{wait $((seconds + 30))}{Esc}" \
     "$river" quick) >/dev/null 2>"$work/river.err" &
  river_pid=$!
  sleep 4  # the dialogue, the first lines
  kill -0 "$river_pid" 2>/dev/null || { cat "$work/river.err" >&2; exit 1; }
  measure_cpu "$seconds" "$river_pid"
  echo "river in a window, 10000 samples/s from the pty converter, $name: $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
  kill "$river_pid" 2>/dev/null && wait "$river_pid" 2>/dev/null || true
  river_pid=""
}

measure_run "N = 512, 2 averages (about 10 lines/s)" 2 ""
measure_run "N = 32, 1 average (over 300 lines/s)" 1 "----"
