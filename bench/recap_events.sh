#!/usr/bin/env bash
# recap --events over a whole recording against recap --image of the same file: wall time and
# peak memory on a one-hour and a 24-hour recording at 10000 samples/s (the recordings of
# recording_common.sh, a 1234 Hz tone over noise), with the threshold from the median (two
# passes over the file) and with --above (one pass), on every core and on one thread. Each
# figure is the best wall time of RUNS runs and the largest peak resident size.
# Usage: bench/recap_events.sh [BUILD_DIR] [RUNS]   (defaults: build, 3)
set -euo pipefail
source "$(dirname "$0")/recording_common.sh"
start_recap_bench "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the recordings in $work ..."
make_recording "$work/hour1.dat" 3600
make_recording "$work/day1.dat" 86400
cat "$work/hour1.dat" "$work/day1.dat" >/dev/null  # both in the page cache

printf '%-44s %10s %11s\n' "what ($(nproc) cores)" "wall" "peak"
for length in hour1 day1; do
  measure "$recap" --events --band 1200-1300 "$work/$length.dat"
  row "recap --events, $length, median, every core" "$best_s" "$peak_kb" ""
  measure "$recap" --events --band 1200-1300 --above 20 "$work/$length.dat"
  row "recap --events, $length, --above, every core" "$best_s" "$peak_kb" ""
  measure "$recap" --events --band 1200-1300 --threads 1 "$work/$length.dat"
  row "recap --events, $length, median, 1 thread" "$best_s" "$peak_kb" ""
  measure "$recap" --image "$work/$length.png" --rows all "$work/$length.dat"
  row "recap --image --rows all, $length, every core" "$best_s" "$peak_kb" ""
  measure "$recap" --image "$work/$length.png" --rows all --threads 1 "$work/$length.dat"
  row "recap --image --rows all, $length, 1 thread" "$best_s" "$peak_kb" ""
done
