#!/usr/bin/env bash
# Builds the suite and runs linev against the simulated converter in a window.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh build
log=build/try-linev.log
mkdir -p build
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 &&
       cmake --build build -j"$(nproc)" --target linev dsp-demo dsp-converter >>"$log" 2>&1; }; then
  tail -n 30 "$log" >&2
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
if [ -x build/linev ]; then
  DSPCOM="${DSPCOM:-sim}" exec build/linev "$@"
else
  DSPCOM="${DSPCOM:-sim}" exec build/dsp-demo "$@"
fi
