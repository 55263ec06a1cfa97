#!/usr/bin/env bash
# Two figures of the writers and the replay source, for one build:
#  1. linev replaying a 3 GiB sparse stored file (DSPCOM=file:PATH, headless): the wall time
#     of a run that ends with Esc right after the first frame (two blocks of 1024 samples,
#     0.2 s of virtual time), and its peak resident memory (/usr/bin/time -v).
#  2. recorder killed with SIGKILL after 10 s of recording from the pty converter at 10000
#     bytes per second: the bytes it had taken (10000 per second since the file appeared)
#     less the bytes found in the file.
# Usage: bench/writer_figures.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
for tool in linev recorder dsp-converter; do
  [ -x "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the $tool target first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
converter_pid="" recorder_pid=""
finish() {
  for pid in "$recorder_pid" "$converter_pid"; do
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT

# 1. Replay of a file larger than most recordings: 3 GiB of holes, no disk used.
truncate -s 3G "$work/big.dat"
run_start_ns=$(date +%s%N)
(cd "$work" && DSPCOM="file:$work/big.dat" DSP_VIDEO=headless DSP_KEYS='{Enter}{Enter}{wait 0.3}{Esc}' \
  DSP_TRACE="$work/trace" SDL_AUDIODRIVER=dummy /usr/bin/time -v "$build_dir/linev" quick >/dev/null 2>"$work/time.txt") || true
run_end_ns=$(date +%s%N)
wall=$(awk -v ns=$((run_end_ns - run_start_ns)) 'BEGIN { printf "%.3f", ns / 1e9 }')
peak_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
status=$(awk -F': ' '/Exit status/ { print $2 }' "$work/time.txt")
blocks=$(grep -c '^open ' "$work/trace" || true)
echo "replay of a 3 GiB file: $blocks blocks captured, first frame and end in $wall s," \
  "peak memory $((peak_kb / 1024)) MiB, exit status $status"
grep -m1 -i 'error\|bad_alloc' "$work/time.txt" || true

# 2. A recording killed without warning.
mkfifo "$work/device"
"$build_dir/dsp-converter" --rate 10000 >"$work/device" 2>/dev/null &
converter_pid=$!
read -r device <"$work/device"
(cd "$work" && exec env DSPCOM="$device" DSP_VIDEO=headless DSP_KEYS='{Enter}10000000{Enter}' \
  SDL_AUDIODRIVER=dummy "$build_dir/recorder" rec >/dev/null 2>&1) &
recorder_pid=$!
# The file is created just before the port is opened: the recording's start.
while [ ! -e "$work/rec.dat" ]; do
  kill -0 "$recorder_pid" 2>/dev/null || { echo "recorder ended before it recorded" >&2; exit 1; }
  sleep 0.005
done
start_ns=$(date +%s%N)
sleep 10
{
  kill -9 "$recorder_pid"
  end_ns=$(date +%s%N)
  wait "$recorder_pid" || true
} 2>/dev/null
recorder_pid=""
taken=$(( (end_ns - start_ns) * 10000 / 1000000000 ))
stored=$(stat -c %s "$work/rec.dat")
echo "recorder killed after $(awk -v ns=$((end_ns - start_ns)) 'BEGIN { printf "%.2f", ns / 1e9 }') s at 10000 bytes/s:" \
  "about $taken bytes taken, $stored in the file, about $((taken - stored)) lost"
