#!/usr/bin/env bash
# Time and peak memory of one recap pass, headless, from start to the repeat question, over
# recordings at 10000 samples per second of 10 minutes, 1 hour and 4 hours (made here, in a
# temporary folder), against sox drawing the same spectrogram of the 1-hour file (512-point
# transforms of every block, one column per block). Each figure is the best wall time of
# RUNS runs and the largest peak resident size, from /usr/bin/time.
# Usage: bench/recap_pass.sh [BUILD_DIR] [RUNS]   (defaults: build, 3)
set -euo pipefail
source "$(dirname "$0")/recording_common.sh"
start_recap_bench "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One pass: the colour palette, 10000 samples/s, FFT size $2, Hamming, display kind $3;
# {idle} holds the final "n" (end) until the pass is done and recap waits for a key.
recap_pass() {
  measure env -C "$work" DSP_VIDEO=headless SDL_AUDIODRIVER=dummy \
    DSP_KEYS="c{Enter}$2{Enter}h$3{idle}n" "$recap" "$1"
}

echo "making the recordings in $work ..."
make_recording "$work/min10.dat" 600
make_recording "$work/hour1.dat" 3600
make_recording "$work/hour4.dat" 14400

printf '%-44s %10s %11s\n' "what" "wall" "peak"
measure sox -t u8 -r 10000 -c 1 "$work/hour1.dat" -n spectrogram -x 70312 -y 257 -o "$work/sox.png"
sox_s=$best_s
row "sox spectrogram, 1 h (70312 x 512 points)" "$sox_s" "$peak_kb" ""

for case in "min10.dat 10 min" "hour1.dat 1 h" "hour4.dat 4 h"; do
  read -r file label <<<"$case"
  recap_pass "$file" 512 w
  note=""
  if [ "$file" = hour1.dat ]; then note=$(awk -v a="$sox_s" -v b="$best_s" 'BEGIN { printf "sox / recap = %.1f", a / b }'); fi
  row "recap n = 512 waterfall, $label" "$best_s" "$peak_kb" "$note"
done
recap_pass hour1.dat 8192 w
row "recap n = 8192 waterfall, 1 h" "$best_s" "$peak_kb" \
  "$(awk -v a="$sox_s" -v b="$best_s" 'BEGIN { printf "sox / recap = %.1f", a / b }')"
recap_pass hour1.dat 512 3
row "recap n = 512 3D, 1 h" "$best_s" "$peak_kb" ""
