# Shared by the recap scripts of bench/ (sourced, not run): their arguments and tools,
# recordings made here and the measurement of a command's wall time and peak memory.

# [BUILD_DIR] [RUNS]: sets build_dir, runs and recap (its absolute path); ends the script
# when recap, /usr/bin/time or sox is missing.
start_recap_bench() {
  build_dir=${1:-build}
  runs=${2:-3}
  [ -x "$build_dir/recap" ] || { echo "no $build_dir/recap: build the recap target first" >&2; exit 1; }
  [ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 1; }
  command -v sox >/dev/null || { echo "sox is not installed (apt-get install sox)" >&2; exit 1; }
  recap="$(cd "$build_dir" && pwd)/recap"
}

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

# One line of a figures table: what, wall seconds, peak KB (shown in MB), a note.
row() { printf '%-44s %8s s %8s MB  %s\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN { printf "%.1f", k / 1024 }')" "$4"; }
