#!/usr/bin/env bash
# Time and peak memory of one recap pass, headless, from start to the repeat question, over
# recordings at 10000 samples per second of 10 minutes, 1 hour and 4 hours (made here, in a
# temporary folder), against sox drawing the same spectrogram of the 1-hour file (512-point
# transforms of every block, one column per block). Each figure is the best wall time of
# RUNS runs and the largest peak resident size, from /usr/bin/time.
# Usage: bench/recap_pass.sh [BUILD_DIR] [RUNS]   (defaults: build, 3)
set -euo pipefail
build_dir=${1:-build}
runs=${2:-3}
[ -x "$build_dir/recap" ] || { echo "no $build_dir/recap: build the recap target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed (apt-get install sox)" >&2; exit 1; }
recap="$(cd "$build_dir" && pwd)/recap"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A recording of $2 seconds at 10000 samples/s (plus the one byte no block reads): a second
# of a 1234 Hz tone over pseudo-random noise, repeated.
make_recording() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import math, random, sys
path, seconds = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
second = bytes(max(0, min(255, round(128 + 60 * math.sin(2 * math.pi * 1234 * m / 10000)
                                     + rng.gauss(0, 8)))) for m in range(10000))
with open(path, "wb") as f:
    for _ in range(seconds):
        f.write(second)
    f.write(bytes([128]))
PY
}

# Best wall seconds and largest peak KB of $runs runs of the command after the label: sets
# best_s and peak_kb.
measure() {
  best_s="" peak_kb=0
  local i s kb
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    read -r s kb <"$work/time"
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
    if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
  done
}

# One pass: the colour palette, 10000 samples/s, FFT size $2, Hamming, display kind $3;
# {idle} holds the final "n" (end) until the pass is done and recap waits for a key.
recap_pass() {
  measure env -C "$work" DSP_VIDEO=headless SDL_AUDIODRIVER=dummy \
    DSP_KEYS="c{Enter}$2{Enter}h$3{idle}n" "$recap" "$1"
}

row() { printf '%-44s %8s s %8s MB  %s\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN { printf "%.1f", k / 1024 }')" "$4"; }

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
