#!/usr/bin/env bash
# recap's picture of a whole recording (recap --image) against sox's spectrogram of the same
# file, side by side in one run: wall time and peak memory of a one-hour recording at 10000
# samples/s (36,000,001 bytes, n = 512: 70312 rows) on every core and on one thread, and of
# a 24-hour recording (864,000,001 bytes) in 2000 rows; then where the time of the hour goes
# on one thread (dsp_bench, when it is built). Each figure is the best wall time of RUNS runs
# and the largest peak resident size, from /usr/bin/time. The recordings are made here, in a
# temporary folder (about 0.9 GB).
# Usage: bench/recap_image.sh [BUILD_DIR] [RUNS]   (defaults: build, 3)
set -euo pipefail
source "$(dirname "$0")/recording_common.sh"
start_recap_bench "$@"
bench="$(cd "$build_dir" && pwd)/dsp_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the recordings in $work ..."
make_recording "$work/hour1.dat" 3600
make_recording "$work/day1.dat" 86400
cat "$work/hour1.dat" "$work/day1.dat" >/dev/null  # both in the page cache, for every contender

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "sox / recap = %.1f", a / b }'; }

printf '%-44s %10s %11s\n' "what ($(nproc) cores)" "wall" "peak"
runs_each=$runs
runs=1
best_sox="" best_all="" best_one="" peak_sox=0 peak_all=0 peak_one=0
# Side by side: each round runs sox, then recap on every core, then recap on one thread.
for ((round = 0; round < runs_each; round++)); do
  measure sox -t u8 -r 10000 -c 1 "$work/hour1.dat" -n spectrogram -x 70312 -y 257 -o "$work/sox.png"
  if [ -z "$best_sox" ] || awk -v a="$best_s" -v b="$best_sox" 'BEGIN { exit !(a < b) }'; then best_sox=$best_s; fi
  [ "$peak_kb" -gt "$peak_sox" ] && peak_sox=$peak_kb
  measure "$recap" --image "$work/hour1.png" --rows all "$work/hour1.dat"
  if [ -z "$best_all" ] || awk -v a="$best_s" -v b="$best_all" 'BEGIN { exit !(a < b) }'; then best_all=$best_s; fi
  [ "$peak_kb" -gt "$peak_all" ] && peak_all=$peak_kb
  measure "$recap" --image "$work/hour1.png" --rows all --threads 1 "$work/hour1.dat"
  if [ -z "$best_one" ] || awk -v a="$best_s" -v b="$best_one" 'BEGIN { exit !(a < b) }'; then best_one=$best_s; fi
  [ "$peak_kb" -gt "$peak_one" ] && peak_one=$peak_kb
done
runs=$runs_each
row "sox spectrogram, 1 h (70312 x 512 points)" "$best_sox" "$peak_sox" ""
row "recap --image, 1 h, every core" "$best_all" "$peak_all" "$(ratio "$best_sox" "$best_all")"
row "recap --image, 1 h, --threads 1" "$best_one" "$peak_one" "$(ratio "$best_sox" "$best_one")"
measure "$recap" --image "$work/day1.png" --rows 2000 "$work/day1.dat"
row "recap --image, 24 h, --rows 2000, every core" "$best_s" "$peak_kb" ""
measure "$recap" --image "$work/day1.png" --rows all "$work/day1.dat"
row "recap --image, 24 h, every row (1687500)" "$best_s" "$peak_kb" ""
"$recap" --image "$work/hour1.png" --rows all "$work/hour1.dat"
ls -l "$work/hour1.png" "$work/sox.png" | awk '{ printf "%-12s %10d bytes\n", $NF, $5 }' | sed "s|$work/||"

if [ -x "$bench" ]; then
  echo
  echo "where the hour's time goes on one thread (hour_s):"
  "$bench" --benchmark_filter='^(Reading|Transforms|ColoursAndRows|Compression/[0-9])$' 2>/dev/null |
    awk '/hour_s/ { print "  " $0 }'
fi
