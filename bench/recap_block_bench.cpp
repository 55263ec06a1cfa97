// One block of a recap pass from bytes in memory to bin powers, all in double precision:
// the bytes become points (byte - 128, imaginary part 0), the real parts are weighted by the
// Hamming window, the block is transformed with fft(double*, n, 1) and the powers
// (Re^2 + Im^2) / n^2 * g of bins 0 .. n/2 - 1 are formed. The window's weights come from a
// table built once per size, or (the Recomputed case) from a cosine per point and block.
// The counter hour_pass_s projects the time of one pass over a one-hour recording at 10000
// samples/s (36000000 samples: 70312 blocks at n = 512, 4394 at n = 8192); reading the file
// and drawing are not included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "spectrum/fft.h"

namespace {

constexpr double pi = dsp::transform_pi_double;
constexpr double hamming_gain = 1 / 0.54;
constexpr double hour_samples = 3600.0 * 10000.0;

double hamming_weight(int j, int n) { return 0.54 - 0.46 * std::cos(2 * pi * j / n); }

template <bool weights_from_table>
void time_block(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    for (auto& b : bytes) b = std::uint8_t(byte(generator));
    std::vector<double> weights(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) weights[j] = hamming_weight(j, n);
    std::vector<double> points(2 * std::size_t(n) + 1, 0.0);
    std::vector<double> powers(std::size_t(n) / 2);

    for (auto _ : state) {
        for (int j = 0; j < n; ++j) {
            const double value = double(int(bytes[j]) - 128);
            points[2 * j + 1] = value * (weights_from_table ? weights[j] : hamming_weight(j, n));
            points[2 * j + 2] = 0.0;
        }
        dsp::fft(points.data(), n, 1);
        for (int b = 0; b < n / 2; ++b) {
            const double re = points[2 * b + 1];
            const double im = points[2 * b + 2];
            powers[b] = (re * re + im * im) / (double(n) * double(n)) * hamming_gain;
        }
        benchmark::DoNotOptimize(powers.data());
        benchmark::ClobberMemory();
    }
    const double hour_blocks = std::floor(hour_samples / n);
    state.counters["hour_pass_s"] = benchmark::Counter(
        double(state.iterations()) / hour_blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations());  // blocks per second
}

void BM_RecapBlock(benchmark::State& state) { time_block<true>(state); }
void BM_RecapBlockWindowRecomputed(benchmark::State& state) { time_block<false>(state); }

}  // namespace

BENCHMARK(BM_RecapBlock)->Arg(512)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecapBlockWindowRecomputed)->Arg(512)->Arg(8192)->Unit(benchmark::kMicrosecond);
