#!/usr/bin/env bash
# recap --image at every number of threads against its floors and sox, for recordings of
# 1, 4 and 24 hours at 10000 samples/s (three tones over noise, a click every 0.7 s; made
# here, about 1 GB): `--rows all` at T = 1, 2, 4, 8 and every core; the floors on one core
# (the file read alone; read and our own double transform of every 512-sample block; read,
# Hamming window, FFTW's real transform and powers: build/recap_floor); `--rows 2000` on one
# thread beside sox's spectrogram of 2000 columns. Every figure is the median wall time of
# RUNS runs; the runs are interleaved (each round runs every contender once), so that load
# from other work on the machine falls on all of them alike.
# Usage: bench/recap_threads.sh [BUILD_DIR] [RUNS] [HOURS ...]   (defaults: build, 5, 1 4 24)
set -euo pipefail
source "$(dirname "$0")/recording_common.sh"
start_recap_bench "${1:-build}" "${2:-5}"
hours=(1 4 24)
[ $# -le 2 ] || hours=("${@:3}")
floor="$(cd "$build_dir" && pwd)/recap_floor"
[ -x "$floor" ] || { echo "no $build_dir/recap_floor: build the recap_floor target (DSP_BENCH)" >&2; exit 1; }
cores=$(nproc)
threads=(1 2 4 8 "$cores")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Three tones (440 Hz, 1234 Hz, one sweeping about 3000 Hz) over noise and a click every
# 0.7 s: one minute made, repeated.
make_tones() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import math, random, sys
path, seconds = sys.argv[1], int(sys.argv[2])
rng, rate = random.Random(7), 10000
minute = bytearray()
for m in range(60 * rate):
    t = m / rate
    v = (128 + 30 * math.sin(2 * math.pi * 440 * t) + 20 * math.sin(2 * math.pi * 1234 * t)
         + 12 * math.sin(2 * math.pi * (3000 + 500 * math.sin(2 * math.pi * t / 20)) * t) + rng.gauss(0, 6))
    if m % 7000 < 20:
        v += 90 if (m // 7000) % 2 else -90
    minute.append(max(0, min(255, round(v))))
with open(path, "wb") as f:
    for _ in range(seconds // 60):
        f.write(minute)
    f.write(minute[: (seconds % 60) * rate])
    f.write(bytes([128]))
PY
}

# The wall seconds of one run of the command.
seconds_of() {
  /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  cat "$work/time"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "recap --image, medians of $runs interleaved runs, seconds ($cores cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-6s' "length"
for t in "${threads[@]}"; do printf ' %7s' "T$t"; done
printf ' %7s %7s %7s %9s %9s %6s\n' "read" "ours" "fftw" "rows2000" "sox2000" "sox/T1"
for h in "${hours[@]}"; do
  file="$work/h$h.dat"
  make_tones "$file" $((h * 3600))
  cat "$file" >/dev/null  # in the page cache for every contender
  declare -A times=()
  for ((round = 0; round < runs; round++)); do
    for t in "${threads[@]}"; do
      times[T$t]+=" $(seconds_of "$recap" --image "$work/out.png" --rows all --threads "$t" "$file")"
    done
    for mode in read transform fftw; do times[$mode]+=" $(taskset -c 1 "$floor" "$mode" "$file")"; done
    times[rows]+=" $(seconds_of "$recap" --image "$work/out.png" --rows 2000 --threads 1 "$file")"
    times[sox]+=" $(seconds_of taskset -c 1 sox -t u8 -r 10000 -c 1 "$file" -n spectrogram -x 2000 -y 257 -o "$work/sox.png")"
  done
  printf '%-6s' "${h} h"
  for t in "${threads[@]}"; do printf ' %7s' "$(median ${times[T$t]})"; done
  rows=$(median ${times[rows]}) sox=$(median ${times[sox]})
  printf ' %7s %7s %7s %9s %9s %6s\n' "$(median ${times[read]})" "$(median ${times[transform]})" \
    "$(median ${times[fftw]})" "$rows" "$sox" "$(awk -v a="$sox" -v b="$rows" 'BEGIN { printf "%.1f", a / b }')"
  unset times
  rm -f "$file"
done
