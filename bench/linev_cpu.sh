#!/usr/bin/env bash
# CPU use of linev in a window (private Xvfb) at 10000 samples per second from the pty
# converter (dsp-converter), with the start values (N = 1024, 2 averages, Hamming), measured
# from /proc/<pid>/stat (utime + stime) over a number of seconds.
# Usage: bench/linev_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
# With DSP_SPECTRA=PATH (an absolute path) set, linev writes its frames' numbers as it runs.
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
source "$(dirname "$0")/cpu_common.sh"

# Enter twice passes the rate menu (10000) and the decimation entry (1).
measure_live_program_in_window "$build_dir" linev "{Enter}{Enter}" "$seconds"
echo "linev in a window, 10000 samples/s from the pty converter, N = 1024, 2 averages: $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
