#!/usr/bin/env bash
# CPU use of logvu in a window (private Xvfb) at 10000 samples per second from the pty
# converter (dsp-converter), with the start values (N = 512, 2 averages, Hamming, log axis,
# line), measured from /proc/<pid>/stat (utime + stime) over a number of seconds.
# Usage: bench/logvu_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
source "$(dirname "$0")/cpu_common.sh"

# Enter three times passes the rate menu (10000), the decimation (1) and the averaging (2);
# y answers the log question.
measure_live_program_in_window "$build_dir" logvu "{Enter}{Enter}{Enter}y" "$seconds"
echo "logvu in a window, 10000 samples/s from the pty converter, N = 512, 2 averages: $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
