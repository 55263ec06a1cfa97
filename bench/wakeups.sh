#!/usr/bin/env bash
# Wake-ups, CPU and output rate of the five live programs against the pty converter
# (dsp-converter at 10000 samples per second), headless and in a window (private Xvfb): for
# each run the program's voluntary context switches a second (all its threads, from
# /proc/PID/task/*/status), its CPU time against the converter's over the same seconds (both
# in nanoseconds, from /proc/PID/task/*/schedstat), and the lines or frames it drew a second
# (rows of DSP_SPECTRA) or, for recorder, the samples it stored a second. Each program runs at
# its start values and at its smallest block (linev and logvu at N = 8, river and brook at
# N = 32, one block per line).
# The wake-ups and the CPU are the medians of REPEATS runs (default 3) as a user runs the
# program, without DSP_SPECTRA, headless and in a window by turns (win/head: the median of
# the pairs' ratios); the lines or frames come from one more run of 10 s that
# writes DSP_SPECTRA to count them (writing that file is work of its own: 6 kB a frame).
# Usage: [REPEATS=3] bench/wakeups.sh [BUILD_DIR] [SECONDS] [RUN ...]
#   defaults: build, 30, every run; a RUN is a name of the table below (linev, linev-8, ...).
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-30}
shift $(( $# > 2 ? 2 : $# ))
source "$(dirname "$0")/cpu_common.sh"

for tool in linev logvu river brook recorder dsp-converter allfonts; do
  [ -e "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the programs first" >&2; exit 1; }
done
bin="$(cd "$build_dir" && pwd)"
converter="$bin/dsp-converter"

# name | program | the keys that pass its dialogue and set it up | what it counts
runs=(
  "linev|linev|{Enter}{Enter}|frames"
  "linev-8|linev|{Enter}{Enter}{wait 1}-{wait 0.3}-{wait 0.3}-{wait 0.3}-{wait 0.3}-{wait 0.3}-{wait 0.3}-|frames"
  "logvu|logvu|{Enter}{Enter}{Enter}y|frames"
  "logvu-8|logvu|{Enter}{Enter}{Enter}y{wait 1}-{wait 0.3}-{wait 0.3}-{wait 0.3}-{wait 0.3}-{wait 0.3}-|frames"
  "river|river|{Enter}{Enter}hv2{Enter}{Enter}y|lines"
  "river-32|river|{Enter}{Enter}hv1{Enter}{Enter}y{wait 1}----|lines"
  "brook|brook|{Enter}{Enter}NPC|lines"
  "brook-32|brook|{Enter}{Enter}NPC{wait 1}----|lines"
  "recorder|recorder|1{Enter}3000000{Enter}|samples"
)
chosen=("$@")

work=$(mktemp -d)
xvfb_pid="" converter_pid="" program_pid=""
trap 'stop_processes_and_remove_work "$program_pid" "$converter_pid" "$xvfb_pid"' EXIT
start_private_xvfb
start_pty_converter

# Voluntary context switches of all threads of process $1.
wake_ups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }

# What the run has put out so far: rows of its DSP_SPECTRA file(s), or bytes recorded.
output_count() {
  if [ "$1" = samples ]; then stat -c %s "$work/rec.dat" 2>/dev/null || echo 0
  else cat "$work"/spectra*.csv 2>/dev/null | grep -vc '^time_s' || true
  fi
}

repeats=${REPEATS:-3}
count_seconds=10

# Starts the run's program ($1 name, $2 keys, $3 display, $4 "spectra" to write DSP_SPECTRA);
# sets program_pid once its dialogue is passed.
start_run() {
  local program=$1 keys=$2 display=$3 spectra=$4
  rm -f "$work"/spectra*.csv "$work"/spectra*.json "$work/rec.dat"
  local video=(DSP_VIDEO=headless)
  [ "$display" = window ] && video=(-u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11)
  local outputs=()
  [ "$spectra" = spectra ] && outputs=(DSP_SPECTRA="$work/spectra.csv")
  local args=(quick)
  [ "$program" = recorder ] && args=(rec.dat)
  (cd "$work" && exec env "${video[@]}" "${outputs[@]}" SDL_AUDIODRIVER=dummy DSPCOM="$device" \
     DSP_KEYS="$keys{wait $((seconds + 60))}{Esc}" DSP_LIMIT=$((seconds + 120)) "$bin/$program" "${args[@]}") \
     >/dev/null 2>"$work/program.err" &
  program_pid=$!
  sleep 5  # the dialogue, the changes of N, the first frames
  kill -0 "$program_pid" 2>/dev/null || { echo "$program ($display) ended early:" >&2; cat "$work/program.err" >&2; exit 1; }
}

stop_run() {
  kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  program_pid=""
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-9s %-8s %10s %9s %12s %8s %10s\n' run display "wakeups/s" "CPU/conv" "% of a core" "win/head" "out/s"
for run in "${runs[@]}"; do
  IFS='|' read -r name program keys counts <<<"$run"
  if [ ${#chosen[@]} -gt 0 ] && [[ " ${chosen[*]} " != *" $name "* ]]; then continue; fi
  declare -A woken_list=() ratio_list=() share_list=() out_rate=()
  pair_list=""
  # Headless and window runs take turns, so that a change in the machine's load meets both;
  # win/head is the median of each pair's ratio of CPU/conv.
  for ((r = 0; r < repeats; r++)); do
    for display in headless window; do
      start_run "$program" "$keys" "$display" plain
      [ "$counts" = samples ] && drawn=$(output_count samples)
      woken=$(wake_ups "$program_pid")
      measure_cpu "$seconds" "$program_pid" "$converter_pid"
      woken=$(( $(wake_ups "$program_pid") - woken ))
      [ "$counts" = samples ] && out_rate[$display]=$(awk -v o="$(( $(output_count samples) - drawn ))" -v s="$wall_seconds" 'BEGIN { print o / s }')
      stop_run
      woken_list[$display]+="$(awk -v w="$woken" -v s="$wall_seconds" 'BEGIN { print w / s }')"$'\n'
      ratio=$(awk -v p="${cpu_seconds[0]}" -v q="${cpu_seconds[1]}" 'BEGIN { print (q > 0 ? p / q : 0) }')
      ratio_list[$display]+="$ratio"$'\n'
      share_list[$display]+="$(awk -v p="${cpu_seconds[0]}" -v s="$wall_seconds" 'BEGIN { print 100 * p / s }')"$'\n'
      [ "$display" = headless ] && headless_ratio=$ratio
    done
    pair_list+="$(awk -v w="$ratio" -v h="$headless_ratio" 'BEGIN { print (h > 0 ? w / h : 0) }')"$'\n'
  done
  for display in headless window; do
    if [ "$counts" != samples ]; then
      start_run "$program" "$keys" "$display" spectra
      drawn=$(output_count "$counts")
      sleep "$count_seconds"
      out_rate[$display]=$(awk -v o="$(( $(output_count "$counts") - drawn ))" -v s="$count_seconds" 'BEGIN { print o / s }')
      stop_run
    fi
    pair="-"
    [ "$display" = window ] && pair=$(printf '%s' "$pair_list" | median | awk '{ printf "%.2f", $1 }')
    awk -v n="$name" -v d="$display" -v w="$(printf '%s' "${woken_list[$display]}" | median)" -v o="${out_rate[$display]}" \
        -v c="$counts" -v r="$(printf '%s' "${ratio_list[$display]}" | median)" \
        -v p="$(printf '%s' "${share_list[$display]}" | median)" -v q="$pair" 'BEGIN {
      printf "%-9s %-8s %10.1f %9.2f %12.2f %8s %10.1f %s\n", n, d, w, r, p, q, o, c }'
  done
  unset woken_list ratio_list share_list out_rate
done
echo "(medians of $repeats runs of $seconds s each without DSP_SPECTRA, headless and window by turns; CPU/conv: the program's CPU time over the converter's in the same seconds; win/head: the median of each pair's window CPU/conv over headless CPU/conv; out/s from a run of $count_seconds s with DSP_SPECTRA)"
