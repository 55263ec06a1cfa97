#!/usr/bin/env bash
# Builds the suite and runs linev against the simulated converter in a window.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDSP_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ -x build/linev ]; then
  DSPCOM="${DSPCOM:-sim}" exec build/linev "$@"
else
  DSPCOM="${DSPCOM:-sim}" exec build/dsp-demo "$@"
fi
