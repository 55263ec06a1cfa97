#!/usr/bin/env bash
# CPU use of linev in a window (private Xvfb) at 10000 samples per second from the pty
# converter (dsp-converter), with the start values (N = 1024, 2 averages, Hamming), measured
# from /proc/<pid>/stat (utime + stime) over a number of seconds.
# Usage: bench/linev_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
for tool in linev dsp-converter; do
  [ -x "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the $tool target first" >&2; exit 1; }
done
linev="$(cd "$build_dir" && pwd)/linev"
converter="$(cd "$build_dir" && pwd)/dsp-converter"
source "$(dirname "$0")/cpu_common.sh"

work=$(mktemp -d)
xvfb_pid="" converter_pid="" linev_pid=""
finish() { stop_processes_and_remove_work "$linev_pid" "$converter_pid" "$xvfb_pid"; }
trap finish EXIT

start_private_xvfb

start_pty_converter

# Enter twice passes the rate menu (10000) and the decimation entry (1); QUICK skips the
# level monitor. The script then waits well past the measurement before its Esc.
(cd "$work" && exec env -u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11 \
   SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER="${SDL_RENDER_DRIVER:-}" DSPCOM="$device" DSP_KEYS="{Enter}{Enter}{wait $((seconds + 30))}{Esc}" \
   "$linev" quick) >/dev/null 2>"$work/linev.err" &
linev_pid=$!
sleep 3  # title, one second's wait, the first frames
kill -0 "$linev_pid" 2>/dev/null || { cat "$work/linev.err" >&2; exit 1; }

measure_cpu "$seconds" "$linev_pid"
echo "linev in a window, 10000 samples/s from the pty converter, N = 1024, 2 averages: $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
