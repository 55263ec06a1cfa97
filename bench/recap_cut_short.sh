#!/usr/bin/env bash
# How soon recap ends a pass over a recording that is cut short while the pass draws it: a
# 300 MB sparse file drawn headless as a 3D plot of 8-point blocks (a pass of minutes), cut
# to 1000 bytes after a second; the figure is the time from the cut to recap's end, and the
# whole run's wall time.
# Usage: bench/recap_cut_short.sh [BUILD_DIR] [RUNS]   (defaults: build, 3)
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
runs=${2:-3}
[ -x "$build_dir/recap" ] || { echo "no $build_dir/recap: build the recap target first" >&2; exit 1; }

work=$(mktemp -d)
recap_pid=""
finish() {
  [ -n "$recap_pid" ] && kill -9 "$recap_pid" 2>/dev/null && wait "$recap_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

for run in $(seq "$runs"); do
  truncate -s 0 "$work/big.dat"
  truncate -s 300000000 "$work/big.dat"
  start_ns=$(date +%s%N)
  (cd "$work" && DSP_VIDEO=headless SDL_AUDIODRIVER=dummy DSP_KEYS='c{Enter}8{Enter}n3{idle}n' \
     exec "$build_dir/recap" big 2>"$work/err") &
  recap_pid=$!
  sleep 1
  truncate -s 1000 "$work/big.dat"
  cut_ns=$(date +%s%N)
  wait "$recap_pid"
  recap_pid=""
  end_ns=$(date +%s%N)
  echo "run $run: ended $(( (end_ns - cut_ns) / 1000000 )) ms after the cut, $(( (end_ns - start_ns) / 1000000 )) ms in all;" \
       "$(grep -o 'ended early, at byte [0-9]*' "$work/err" || echo 'no early end reported')"
done
