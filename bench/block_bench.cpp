// One block end to end at N = 8192, as linev's frame loop does it: the points built from
// converter bytes held in memory, the window, the transform and the accumulation of the bin
// powers. The counter acquisition_share is the block's time as a share of the time the
// converter takes to deliver it at 10000 samples per second (8192 samples = 0.8192 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "link/capture.h"
#include "spectrum/fft.h"
#include "live/live_state.h"
#include "spectrum/spectrum.h"

namespace {

void BM_BlockEndToEnd(benchmark::State& state) {
    const std::int16_t n = 8192;
    const std::int16_t kind = std::int16_t(state.range(0));
    const int decimation = 1;
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> stream(std::size_t(n) * decimation);
    for (auto& b : stream) b = std::uint8_t(byte(generator));

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::size_t next = 0;
        dsp::fill_block(dsp::transform_buffer.data(), n, decimation,
                        [&] { return stream[next++]; });
        dsp::apply_window(kind, n);
        dsp::fft(n, 1);
        dsp::accumulate_power(n);
        benchmark::DoNotOptimize(dsp::power_sum.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    dsp::clear_power_sum(n);
    const double acquisition_seconds = double(n) * decimation / 10000.0;
    const double block_seconds = elapsed.count() / double(state.iterations());
    state.counters["acquisition_share_percent"] = 100.0 * block_seconds / acquisition_seconds;
}

}  // namespace

// Window kinds 0 (none), 1 (Hamming), 2 (Blackman-Harris).
BENCHMARK(BM_BlockEndToEnd)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
