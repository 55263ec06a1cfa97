#!/usr/bin/env bash
# Soak of the network path: one pty converter playing the counting pattern, served by ser2net
# on the loopback, and on it at once recorder and five live programs (linev twice, logvu,
# river, brook, headless) for MINUTES. The converter plays for 3 s before ser2net starts, so
# that the device's backlog is there for the first client. Every 10 s the programs' resident
# memory and open descriptors are taken; at the end the recording is checked against the
# pattern (bench/pattern_gaps.py: every jump in it) and the figures printed: bytes, jumps,
# RSS and descriptors first and last, each program's exit status and notices.
# Usage: bench/network_soak.sh [BUILD_DIR] [MINUTES] [socket|rfc2217]   (defaults: build, 20, rfc2217)
set -euo pipefail
build_dir=${1:-build}
minutes=${2:-20}
scheme=${3:-rfc2217}
bench_dir=$(cd "$(dirname "$0")" && pwd)
source "$bench_dir/cpu_common.sh"

command -v ser2net >/dev/null || { echo "ser2net is not installed (apt-get install ser2net)" >&2; exit 1; }
for tool in linev logvu river brook recorder dsp-converter; do
  [ -x "$build_dir/$tool" ] || { echo "no $build_dir/$tool: build the $tool target first" >&2; exit 1; }
done
case "$scheme" in
  socket) accepter=tcp ;;
  rfc2217) accepter="telnet(rfc2217),tcp" ;;
  *) echo "the scheme is socket or rfc2217, not $scheme" >&2; exit 1 ;;
esac
bin="$(cd "$build_dir" && pwd)"
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
work=$(mktemp -d)
pids=()
trap 'stop_processes_and_remove_work "${pids[@]}"' EXIT

listening() { awk -v p="$(printf ':%04X' "$1")" '$4 == "0A" && substr($2, length($2) - 4) == p { f = 1 } END { exit !f }' /proc/net/tcp; }
free_port() {
  local port
  while :; do port=$(shuf -i 20000-60000 -n 1); listening "$port" || { echo "$port"; return; }; done
}

/usr/bin/python3 "$bench_dir/pattern_gaps.py" "$work/pattern.bin" /dev/null --counting >/dev/null || true
mkfifo "$work/device"
"$bin/dsp-converter" --file "$work/pattern.bin" --rate 10000 >"$work/device" 2>/dev/null &
pids+=("$!")
read -r device <"$work/device"
port=$(free_port)
cat >"$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &converter
  accepter: $accepter,127.0.0.1,$port
  connector: serialdev,$device,115200n81,local
  options:
    max-connections: 8
YAML
sleep 3  # the pseudo-terminal keeps its first 20 KiB, the rest is lost
ser2net -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >/dev/null 2>&1 &
ser2net_pid=$!
pids+=("$ser2net_pid")
for _ in $(seq 100); do listening "$port" && break; sleep 0.05; done
dspcom="$scheme://127.0.0.1:$port"

# name, program, keys: each runs headless for the whole soak, its limit past it.
names=() program_pids=()
start() {
  local name=$1 program=$2 keys=$3
  (cd "$work" && exec env DSP_VIDEO=headless SDL_AUDIODRIVER=dummy DSPCOM="$dspcom" DSP_LIMIT=$((seconds + 120)) \
     DSP_KEYS="$keys" "$bin/$program" "${@:4}") >"$work/$name.out" 2>"$work/$name.err" &
  pids+=("$!") program_pids+=("$!") names+=("$name")
}
start recorder recorder "{Enter}$((seconds * 10000 - 1)){Enter}" rec
start linev linev "{Enter}{Enter}{wait $seconds}{Esc}" quick
start linev-2 linev "{Enter}{Enter}{wait $seconds}{Esc}" quick
start logvu logvu "{Enter}{Enter}{Enter}y{wait $seconds}{Esc}" quick
start river river "{Enter}{Enter}nv{Enter}{Enter}y{wait $seconds}{Esc}" quick
start brook brook "{Enter}{Enter}NPG{wait $seconds}{Esc}" quick

# Resident memory (kB) and descriptors of each program, every 10 s; the first and the last.
sample() {
  local i pid line=""
  for i in "${!program_pids[@]}"; do
    pid=${program_pids[$i]}
    if [ -d "/proc/$pid" ]; then
      line+="${names[$i]}=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)kB/$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)fd "
    fi
  done
  echo "$line"
}
sleep 10
first=$(sample)
last=$first
# The last sample a few seconds before the programs end.
deadline=$(( $(date +%s) + seconds - 15 ))
while [ $(( $(date +%s) + 10 )) -le "$deadline" ]; do
  sleep 10
  now=$(sample)
  [ -n "$now" ] && last=$now
  echo "$(date +%T) $now" >>"$work/samples"
done
status=()
for i in "${!program_pids[@]}"; do
  if wait "${program_pids[$i]}"; then status+=("${names[$i]}=0"); else status+=("${names[$i]}=$?"); fi
done

echo "$minutes min over $dspcom, the converter at 10000 samples/s"
echo "  RSS/descriptors after 10 s:  $first"
echo "  RSS/descriptors at the end:  $last"
echo "  the most of any sample:      $(tr ' ' '\n' <"$work/samples" | awk -F'[=/]' 'NF == 3 {
  kb = $2 + 0; fd = $3 + 0; if (kb > rss[$1]) rss[$1] = kb; if (fd > fds[$1]) fds[$1] = fd }
  END { for (n in rss) printf "%s=%dkB/%dfd ", n, rss[n], fds[n] }')"
echo "  exit status:                 ${status[*]}"
echo "  recorder:                    $(tail -n 1 "$work/recorder.err")"
echo "  the recording:               $(/usr/bin/python3 "$bench_dir/pattern_gaps.py" "$work/pattern.bin" "$work/rec.dat" | tail -n 1)"
for name in "${names[@]}"; do
  notices=$(grep -c -v '^$' "$work/$name.err" || true)
  echo "  $name standard error:  $notices lines$( [ "$notices" -gt 0 ] && echo ": $(sort "$work/$name.err" | uniq -c | sort -rn | head -n 3 | tr '\n' ';')")"
done
