#!/usr/bin/env bash
# CPU use of linev in a window (private Xvfb) at 10000 samples per second, side by side in one
# run: fed by a pty converter directly, by another one served by ser2net on the loopback over
# socket://, and by a third over rfc2217:// (ser2net's own CPU beside them); then what a
# capture's start costs when the connection is kept between captures (what arrived meanwhile
# drained) against a new connection per capture (bench/network_open_cost.py).
# Usage: bench/network_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
bench_dir=$(cd "$(dirname "$0")" && pwd)
source "$bench_dir/cpu_common.sh"

command -v ser2net >/dev/null || { echo "ser2net is not installed (apt-get install ser2net)" >&2; exit 1; }
for tool in linev dsp-converter; do
  [ -x "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the $tool target first" >&2; exit 1; }
done
program="$(cd "$build_dir" && pwd)/linev"
converter="$(cd "$build_dir" && pwd)/dsp-converter"
work=$(mktemp -d)
xvfb_pid="" extra_pids=()
trap 'stop_processes_and_remove_work "${extra_pids[@]}" "$xvfb_pid"' EXIT

# A port of 127.0.0.1 that nothing listens on (the kernel's table, no connection made).
listening() { awk -v p="$(printf ':%04X' "$1")" '$4 == "0A" && substr($2, length($2) - 4) == p { f = 1 } END { exit !f }' /proc/net/tcp; }
free_port() {
  local port
  while :; do port=$(shuf -i 20000-60000 -n 1); listening "$port" || { echo "$port"; return; }; done
}

start_private_xvfb
start_pty_converter direct; extra_pids+=("$converter_pid"); direct_device=$device
start_pty_converter socket; extra_pids+=("$converter_pid"); socket_device=$device
start_pty_converter rfc2217; extra_pids+=("$converter_pid"); rfc2217_device=$device
socket_port=$(free_port)
rfc2217_port=$(free_port)
cat >"$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &socket
  accepter: tcp,127.0.0.1,$socket_port
  connector: serialdev,$socket_device,115200n81,local
  options:
    max-connections: 4
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port
  connector: serialdev,$rfc2217_device,115200n81,local
  options:
    max-connections: 4
YAML
ser2net -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >/dev/null 2>&1 &
ser2net_pid=$!
extra_pids+=("$ser2net_pid")
for _ in $(seq 100); do listening "$socket_port" && listening "$rfc2217_port" && break; sleep 0.05; done

# Enter twice passes the rate menu (10000) and the decimation entry (1).
start_in_window "$direct_device" "{Enter}{Enter}" "$seconds" "$work/direct.err"; direct_pid=$started_pid
start_in_window "socket://127.0.0.1:$socket_port" "{Enter}{Enter}" "$seconds" "$work/socket.err"; socket_pid=$started_pid
start_in_window "rfc2217://127.0.0.1:$rfc2217_port" "{Enter}{Enter}" "$seconds" "$work/rfc2217.err"; rfc2217_pid=$started_pid
extra_pids+=("$direct_pid" "$socket_pid" "$rfc2217_pid")
sleep 3  # title, one second's wait, the first frames
for pid in "$direct_pid" "$socket_pid" "$rfc2217_pid"; do
  kill -0 "$pid" 2>/dev/null || { cat "$work"/*.err >&2; exit 1; }
done
measure_cpu "$seconds" "$direct_pid" "$socket_pid" "$rfc2217_pid" "$ser2net_pid"
echo "linev in a window, 10000 samples/s, N = 1024, 2 averages, side by side:"
echo "  from the pty directly:         $(cpu_share "${cpu_seconds[0]}" "$wall_seconds")"
echo "  over socket:// from ser2net:   $(cpu_share "${cpu_seconds[1]}" "$wall_seconds")"
echo "  over rfc2217:// from ser2net:  $(cpu_share "${cpu_seconds[2]}" "$wall_seconds")"
echo "  ser2net serving both:          $(cpu_share "${cpu_seconds[3]}" "$wall_seconds")"

# The socket:// linev stays connected meanwhile, so the device stays open as it does for a
# recorder beside a watching program.
python3 "$bench_dir/network_open_cost.py" 127.0.0.1 "$socket_port" 200
