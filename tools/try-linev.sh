#!/usr/bin/env bash
# Builds the suite (Release, in build-release/) and runs linev against the simulated
# converter in a window. Its own build folder: the tests' builds (build/, build-sanitize/)
# are left as they are, so neither rebuilds after the other. Other arguments go to linev
# (QUICK, MON); `linev -h` lists its keys.
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
tools/install-deps.sh build
dir=build-release
log=$dir/try-linev.log
mkdir -p "$dir"
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 &&
       cmake --build "$dir" -j"$(nproc)" --target linev dsp-demo dsp-converter >>"$log" 2>&1; }; then
  tail -n 30 "$log" >&2
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
if [ -x "$dir/linev" ]; then
  DSPCOM="${DSPCOM:-sim}" exec "$dir/linev" "$@"
else
  DSPCOM="${DSPCOM:-sim}" exec "$dir/dsp-demo" "$@"
fi
