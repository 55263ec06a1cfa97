# Shared by the CPU scripts of bench/ (sourced, not run): a private Xvfb, a process's CPU
# time (the nanoseconds its threads ran, from /proc/<pid>/task/*/schedstat; /proc/<pid>/stat
# counts only in 10 ms ticks, too coarse for a program that runs 2 ms a second), and the
# measurement over some seconds.

# Starts Xvfb on a display number it picks itself, once it accepts clients; needs $work.
# Sets xvfb_pid and display_number.
start_private_xvfb() {
  command -v Xvfb >/dev/null || { echo "Xvfb is not installed (apt-get install xvfb)" >&2; exit 1; }
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r display_number <"$work/display"
}

# Nanoseconds of CPU used so far by the threads of process $1.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }

# Measures the processes given for $1 seconds; sets cpu_seconds (one per process, in order)
# and wall_seconds.
measure_cpu() {
  local seconds=$1 pid start_ns end_ns
  shift
  local -a start_cpu=()
  for pid in "$@"; do start_cpu+=("$(cpu_ns "$pid")"); done
  start_ns=$(date +%s%N)
  sleep "$seconds"
  end_ns=$(date +%s%N)
  cpu_seconds=()
  local i=0
  for pid in "$@"; do
    cpu_seconds+=("$(awk -v t="$(( $(cpu_ns "$pid") - start_cpu[i] ))" 'BEGIN { printf "%.4f", t / 1e9 }')")
    i=$((i + 1))
  done
  wall_seconds=$(awk -v ns="$((end_ns - start_ns))" 'BEGIN { printf "%.1f", ns / 1e9 }')
}

# "0.84 s CPU in 60.0 s = 1.40 % of a core" for a CPU time $1 over the wall time $2.
cpu_share() { awk -v c="$1" -v w="$2" 'BEGIN { printf "%.2f s CPU in %.1f s = %.2f %% of a core", c, w, 100 * c / w }'; }

# Ends the processes whose ids are given (empty ones skipped) and removes $work; for the
# scripts' EXIT traps.
stop_processes_and_remove_work() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# Starts the pty converter $converter at 10000 samples per second; sets converter_pid and
# device (the pseudo-terminal it made, printed as its first line). Needs $work; $1, when
# given, tells several converters' start apart.
start_pty_converter() {
  local fifo="$work/device${1:-}"
  mkfifo "$fifo"
  "$converter" --rate 10000 >"$fifo" 2>/dev/null &
  converter_pid=$!
  read -r device <"$fifo"
}

# Starts $program in the private window on the converter DSPCOM=$1, with the keys $2 that
# pass its start-up dialogue, for $3 seconds and well past them; standard error to $4.
# Sets started_pid.
start_in_window() {
  local dspcom=$1 dialogue=$2 seconds=$3 err=$4
  (cd "$work" && exec env -u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11 \
     SDL_AUDIODRIVER=dummy DSPCOM="$dspcom" \
     DSP_KEYS="$dialogue{wait $((seconds + 30))}{Esc}" "$program" quick) >/dev/null 2>"$err" &
  started_pid=$!
}

# Starts a live program in a window (private Xvfb) at 10000 samples per second from the pty
# converter: $1 the build directory, $2 the program's name, $3 the keys that pass its
# start-up dialogue (QUICK skips the level monitor), $4 the seconds to be measured. Sets
# program_pid and display_number; cleans up (Xvfb, converter, program, the processes in
# extra_pids, $work) on exit.
start_live_program_in_window() {
  local build_dir=$1 name=$2 dialogue=$3 seconds=$4 tool program
  for tool in "$name" dsp-converter; do
    [ -x "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the $tool target first" >&2; exit 1; }
  done
  program="$(cd "$build_dir" && pwd)/$name"
  converter="$(cd "$build_dir" && pwd)/dsp-converter"
  work=$(mktemp -d)
  xvfb_pid="" converter_pid="" program_pid="" extra_pids=()
  trap 'stop_processes_and_remove_work "${extra_pids[@]}" "$program_pid" "$converter_pid" "$xvfb_pid"' EXIT

  start_private_xvfb
  start_pty_converter

  start_in_window "$device" "$dialogue" "$seconds" "$work/program.err"
  program_pid=$started_pid
  sleep 3  # title, one second's wait, the first frames
  kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.err" >&2; exit 1; }
}

# start_live_program_in_window, then the program's CPU over $4 seconds: sets cpu_seconds and
# wall_seconds.
measure_live_program_in_window() {
  start_live_program_in_window "$@"
  measure_cpu "$4" "$program_pid"
}
