#!/usr/bin/env bash
# CPU use of brook in a window (private Xvfb) at 10000 samples per second from the pty
# converter (dsp-converter), with the start values (N = 512, no window, linear map, colour
# palette), the pointer moving over the waterfall all the while (xdotool), measured from
# /proc/<pid>/stat (utime + stime) over a number of seconds.
# Usage: bench/brook_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
for tool in brook dsp-converter; do
  [ -x "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the $tool target first" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "xdotool is not installed (apt-get install xdotool)" >&2; exit 1; }
brook="$(cd "$build_dir" && pwd)/brook"
converter="$(cd "$build_dir" && pwd)/dsp-converter"
source "$(dirname "$0")/cpu_common.sh"

work=$(mktemp -d)
xvfb_pid="" converter_pid="" brook_pid="" mover_pid=""
finish() {
  for pid in "$mover_pid" "$brook_pid" "$converter_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT

start_private_xvfb

# The converter prints the device it made as its first line.
mkfifo "$work/device"
"$converter" --rate 10000 >"$work/device" 2>/dev/null &
converter_pid=$!
read -r device <"$work/device"

# Enter twice passes the rate menu (10000) and the decimation entry (1); N, P and C choose no
# window, the linear map and the colour palette; QUICK skips the level monitor. The script
# then waits well past the measurement before its Esc.
(cd "$work" && exec env -u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11 \
   SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER="${SDL_RENDER_DRIVER:-}" DSPCOM="$device" \
   DSP_KEYS="{Enter}{Enter}NPC{wait $((seconds + 30))}{Esc}" \
   "$brook" quick) >/dev/null 2>"$work/brook.err" &
brook_pid=$!
sleep 3  # the window, the first rows
kill -0 "$brook_pid" 2>/dev/null || { cat "$work/brook.err" >&2; exit 1; }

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
mover_pid=$!

measure_cpu "$seconds" "$brook_pid"
echo "brook in a window, 10000 samples/s from the pty converter, N = 512, the pointer moving: $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
