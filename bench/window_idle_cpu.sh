#!/usr/bin/env bash
# CPU use of an idle window: dsp-demo waiting for a key on its 640 x 480 screen, under a
# private Xvfb, measured from /proc/<pid>/stat (utime + stime) over a number of seconds.
# Usage: bench/window_idle_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 10)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-10}
[ -x "$build_dir/dsp-demo" ] || { echo "no $build_dir/dsp-demo: build the dsp-demo target first" >&2; exit 1; }
demo="$(cd "$build_dir" && pwd)/dsp-demo"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" demo_pid=""
finish() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# Xvfb picks a free display number and writes it to the fifo once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display_number <"$work/display"

# One scripted key takes the demo from the text screen to the 640 x 480 screen, where it waits.
(cd "$work" && exec env -u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11 \
   SDL_AUDIODRIVER=dummy DSP_KEYS=" " "$demo") >/dev/null 2>&1 &
demo_pid=$!
sleep 2

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$demo_pid/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks)
end_ns=$(date +%s%N)
awk -v t="$((end_ticks - start_ticks))" -v hz="$hz" -v ns="$((end_ns - start_ns))" 'BEGIN {
  cpu = t / hz; wall = ns / 1e9
  printf "idle window (dsp-demo, 640 x 480, waiting for a key): %.2f s CPU in %.1f s = %.2f %% of a core\n", cpu, wall, 100 * cpu / wall
}'
