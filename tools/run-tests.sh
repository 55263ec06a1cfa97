#!/usr/bin/env bash
# Builds the suite and runs every test: a plain build (RelWithDebInfo in build/), then an
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-sanitize/), then the arm64 check
# (tools/test-arm64.sh: a cross build in build-arm64/ run under qemu, its headless runs
# compared with build/'s byte for byte). tools/try-linev.sh builds the programs into build/
# with the same settings, so neither rebuilds the other's work. Exits non-zero when any test
# fails.
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
tools/install-deps.sh test
jobs="$(nproc)"
export SDL_AUDIODRIVER=dummy
for variant in plain sanitize; do
  if [ "$variant" = plain ]; then
    dir=build; options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  else
    dir=build-sanitize; options=(-DCMAKE_BUILD_TYPE=Debug -DDSP_SANITIZE=ON -DDSP_BENCH=OFF)
  fi
  echo "== $variant build"
  cmake -S . -B "$dir" "${options[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
  echo "== $variant tests"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j"$((jobs < 4 ? 4 : jobs))" --output-on-failure --timeout 600
done
tools/test-arm64.sh
