#!/usr/bin/env bash
# Builds every program and tool of the suite into build/ and runs linev against the simulated
# converter in a window. build/ is the folder the README's examples use (build/recorder,
# build/recap, build/river, ...), with the configuration of tools/run-tests.sh's plain build,
# so neither rebuilds what the other built. Other arguments go to linev (QUICK, MON);
# `linev -h` lists its keys.
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
tools/install-deps.sh build
dir=build
log=$dir/try-linev.log
programs=(linev logvu river brook recorder recap dsp-converter dsp-demo)
mkdir -p "$dir"
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 &&
       cmake --build "$dir" -j"$(nproc)" --target "${programs[@]}" >>"$log" 2>&1; }; then
  tail -n 30 "$log" >&2
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
echo "Built in $dir/: ${programs[*]}" >&2
DSPCOM="${DSPCOM:-sim}" exec "$dir/linev" "$@"
