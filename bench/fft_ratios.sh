#!/usr/bin/env bash
# The transform against FFTW and KissFFT: runs the transform benchmarks of dsp_bench pinned to
# one core, REPETITIONS times each, and prints the median time per transform of each and the
# ratios ours / FFTW (its in-place plan on an aligned buffer and on our 1-based buffer) and
# ours / KissFFT, at N = 512, 1024 and 8192, in single and double precision; then ours / FFTW
# by path: the one fft takes (the widest the processor runs), the 16-byte one and the plain
# loop.
# Pick a core the machine is not busy on (see `uptime`, `top`).
# Usage: bench/fft_ratios.sh [BUILD_DIR] [CORE] [REPETITIONS]   (defaults: build, 1, 7)
set -euo pipefail
build_dir=${1:-build}
core=${2:-1}
repetitions=${3:-7}
[ -x "$build_dir/dsp_bench" ] || { echo "no $build_dir/dsp_bench: build the dsp_bench target" >&2; exit 1; }
results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "load: $(uptime)"
taskset -c "$core" "$build_dir/dsp_bench" \
  --benchmark_filter='^BM_(OurFft|OurFft16|OurFftPlain|OurFftRoundedProducts|Fftw|FftwAligned|KissFft|OurFftDouble|OurFftDouble16|OurFftDoublePlain|FftwDouble|FftwDoubleAligned|KissFftDouble)/' \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$results" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$results" <<'PY'
import json, sys
medians = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        medians[b["run_name"]] = b["real_time"] * scale  # microseconds
rows = [("single", "OurFft", "OurFft16", "OurFftPlain", "FftwAligned", "Fftw", "KissFft"),
        ("double", "OurFftDouble", "OurFftDouble16", "OurFftDoublePlain", "FftwDoubleAligned",
         "FftwDouble", "KissFftDouble")]
print(f"{'precision':9} {'N':>5} {'ours us':>8} {'FFTW us':>8} {'unal. us':>8} {'Kiss us':>8} "
      f"{'/FFTW':>6} {'/unal.':>6} {'/Kiss':>6}")
for precision, ours, _, _, fftw, unaligned, kiss in rows:
    for n in (512, 1024, 8192):
        t = {name: medians[f"BM_{name}/{n}"] for name in (ours, fftw, unaligned, kiss)}
        print(f"{precision:9} {n:5} {t[ours]:8.3f} {t[fftw]:8.3f} {t[unaligned]:8.3f} "
              f"{t[kiss]:8.3f} {t[ours] / t[fftw]:6.2f} {t[ours] / t[unaligned]:6.2f} "
              f"{t[ours] / t[kiss]:6.2f}")
print()
print("ours / FFTW (aligned) by path")
print(f"{'precision':9} {'N':>5} {'widest':>7} {'16-byte':>7} {'plain':>7}")
for precision, ours, narrow, plain, fftw, _, _ in rows:
    for n in (512, 1024, 8192):
        t = {name: medians[f"BM_{name}/{n}"] for name in (ours, narrow, plain, fftw)}
        print(f"{precision:9} {n:5} {t[ours] / t[fftw]:7.2f} {t[narrow] / t[fftw]:7.2f} "
              f"{t[plain] / t[fftw]:7.2f}")
for n in (512, 1024, 8192):
    print(f"rounded products (river, brook) N = {n}: {medians[f'BM_OurFftRoundedProducts/{n}']:.3f} us")
PY
