#!/usr/bin/env bash
# CPU use of a program waiting for data from a silent converter (dsp-converter --silent on a
# pseudo-terminal, the real serial path), from /proc/<pid>/stat (utime + stime).
# Usage: bench/silent_wait_cpu.sh [-b BUILD_DIR] [-s SECONDS] [-w] [COMMAND ARGS...]
#   -b  the build directory (default: build)
#   -s  seconds measured after a 3 s settling time (default: 10)
#   -w  run the command in a window under a private Xvfb (default: DSP_VIDEO=headless)
#   COMMAND defaults to linev (its input-level monitor waits for data at start-up), or the
#   dsp-demo's input-level view when linev is not built. DSPCOM names the pseudo-terminal.
set -euo pipefail
build_dir=build seconds=10 window=0
while getopts "b:s:w" option; do
  case $option in
    b) build_dir=$OPTARG ;;
    s) seconds=$OPTARG ;;
    w) window=1 ;;
    *) sed -n '2,9p' "$0" >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
build_dir=$(cd "$build_dir" && pwd)
[ -x "$build_dir/dsp-converter" ] || { echo "no $build_dir/dsp-converter: build it first" >&2; exit 1; }

keys=""
if [ $# -eq 0 ]; then
  if [ -x "$build_dir/linev" ]; then
    set -- "$build_dir/linev"
  elif [ -x "$build_dir/dsp-demo" ]; then
    set -- "$build_dir/dsp-demo"
    keys="   "  # past the text, graphics and 256-colour screens to the input-level view
  else
    echo "neither $build_dir/linev nor $build_dir/dsp-demo is built" >&2; exit 1
  fi
fi

source "$(dirname "$0")/cpu_common.sh"
work=$(mktemp -d)
converter_pid="" program_pid="" xvfb_pid=""
finish() {
  for pid in "$program_pid" "$converter_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT

mkfifo "$work/device"
"$build_dir/dsp-converter" --silent >"$work/device" &
converter_pid=$!
read -r device <"$work/device"

video=(DSP_VIDEO=headless)
if [ "$window" = 1 ]; then
  start_private_xvfb
  video=(-u DSP_VIDEO DISPLAY=":$display_number" SDL_VIDEODRIVER=x11)
fi

(cd "$work" && exec env "${video[@]}" SDL_AUDIODRIVER=dummy DSPCOM="$device" DSP_KEYS="$keys" \
   DSP_LIMIT=100000 "$@") >"$work/out" 2>"$work/err" &
program_pid=$!
sleep 3
kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/err" >&2; exit 1; }

measure_cpu "$seconds" "$program_pid" "$converter_pid"
mode=$([ "$window" = 1 ] && echo window || echo headless)
converter_share=$(awk -v c="${cpu_seconds[1]}" -v w="$wall_seconds" 'BEGIN { printf "%.2f", 100 * c / w }')
echo "waiting for a silent converter ($(basename "$1"), $mode): $(cpu_share "${cpu_seconds[0]}" "$wall_seconds") (converter $converter_share %)"
grep -q "no data arriving from $device" "$work/err" || echo "note: the program gave no silent-converter notice" >&2
