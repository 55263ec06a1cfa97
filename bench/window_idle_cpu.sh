#!/usr/bin/env bash
# CPU use of an idle window: dsp-demo waiting for a key on its 640 x 480 screen, under a
# private Xvfb, measured from /proc/<pid>/stat (utime + stime) over a number of seconds.
# Usage: bench/window_idle_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 10)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-10}
[ -x "$build_dir/dsp-demo" ] || { echo "no $build_dir/dsp-demo: build the dsp-demo target first" >&2; exit 1; }
demo="$(cd "$build_dir" && pwd)/dsp-demo"
source "$(dirname "$0")/cpu_common.sh"

work=$(mktemp -d)
xvfb_pid="" demo_pid=""
finish() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

start_private_xvfb

# One scripted key takes the demo from the text screen to the 640 x 480 screen, where it waits.
(cd "$work" && exec env -u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11 \
   SDL_AUDIODRIVER=dummy DSP_KEYS=" " "$demo") >/dev/null 2>&1 &
demo_pid=$!
sleep 2

measure_cpu "$seconds" "$demo_pid"
echo "idle window (dsp-demo, 640 x 480, waiting for a key): $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
