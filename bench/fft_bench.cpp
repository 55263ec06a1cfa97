// The transform beside FFTW and KissFFT: single-precision complex transforms of the same
// size and the same converter-like block, in one run. Every iteration first copies the
// block into the work buffer (so in-place transforms do not grow without bound); the Copy
// benchmark gives that share, to be taken off each time.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fft.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "fft.h"

namespace {

// 1-based interleaved block of n converter-like points (imaginary part 0).
std::vector<float> converter_block(int n) {
    std::mt19937 generator(1234);
    std::uniform_int_distribution<int> value(-128, 127);
    std::vector<float> block(2 * n + 1, 0.0f);
    for (int m = 0; m < n; ++m) block[2 * m + 1] = float(value(generator));
    return block;
}

// Copies the block into the work buffer and applies step to it, once per iteration.
template <class Real, class Step>
void time_in_place(benchmark::State& state, Step step) {
    const int n = int(state.range(0));
    const std::vector<float> single = converter_block(n);
    const std::vector<Real> block(single.begin(), single.end());
    std::vector<Real> work(block.size());
    for (auto _ : state) {
        std::copy(block.begin(), block.end(), work.begin());
        step(work.data(), n);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}

void BM_Copy(benchmark::State& state) {
    time_in_place<float>(state, [](float*, int) {});
}

void BM_OurFft(benchmark::State& state) {
    time_in_place<float>(state, [](float* work, int n) { dsp::fft(work, n, 1); });
}

void BM_OurFftRoundedProducts(benchmark::State& state) {
    time_in_place<float>(state, [](float* work, int n) { dsp::fft_rounded_products(work, n, 1); });
}

void BM_OurFftDouble(benchmark::State& state) {
    time_in_place<double>(state, [](double* work, int n) { dsp::fft(work, n, 1); });
}

void BM_Fftw(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<float> block = converter_block(n);
    auto* work = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(n)));
    // FFTW_BACKWARD is the positive exponent.
    fftwf_plan plan = fftwf_plan_dft_1d(n, work, work, FFTW_BACKWARD, FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(work, block.data() + 1, sizeof(fftwf_complex) * std::size_t(n));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(work);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(work);
}

void BM_KissFft(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<float> block = converter_block(n);
    kiss_fft_cfg config = kiss_fft_alloc(n, 1, nullptr, nullptr);  // inverse: positive exponent
    std::vector<kiss_fft_cpx> input(static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> output(static_cast<std::size_t>(n));
    for (auto _ : state) {
        std::memcpy(input.data(), block.data() + 1, sizeof(kiss_fft_cpx) * std::size_t(n));
        kiss_fft(config, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(config);
}

}  // namespace

BENCHMARK(BM_Copy)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFft)->Arg(1024)->Arg(8192);
BENCHMARK(BM_Fftw)->Arg(1024)->Arg(8192);
BENCHMARK(BM_KissFft)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFftRoundedProducts)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFftDouble)->Arg(1024)->Arg(8192);
BENCHMARK_MAIN();
