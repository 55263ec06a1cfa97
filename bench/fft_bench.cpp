// The transform beside FFTW and KissFFT: complex transforms of the same size and the same
// converter-like block, in one run, each reported per transform, in single precision (the
// live programs') and in double precision (recap's). bench/fft_ratios.sh runs them pinned
// to one core and prints the ratios of the medians.
//
// Every buffer starts on its own page. glibc's memcpy on some processors runs many times
// slower when the destination lies a few bytes past the source modulo 4096 (4K aliasing),
// which once made the copies of this benchmark cost more than FFTW's transform.
//
// The in-place transforms (ours, FFTW's in-place plan) run on the same buffer again and
// again and restore it from the block only every eighth transform, before the values
// (which grow by at most N per transform) could overflow. BM_Copy gives a restore's cost:
// at most a tenth of the fastest transform here (FFTW's), so its eighth adds at most about
// 1.3 % to a figure, and about 0.4 % to ours.
// KissFFT is out of place and never needs a restore.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fft.h>
#include <kissfft/kissfft.hh>

#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "spectrum/fft.h"
#include "spectrum/fft_paths.h"

namespace {

constexpr std::size_t page_bytes = 4096;
constexpr int transforms_per_restore = 8;

// A zeroed array of `count` values starting on a page boundary.
template <class Real>
struct PageBuffer {
    struct Free {
        void operator()(Real* p) const { std::free(p); }
    };
    std::unique_ptr<Real[], Free> values;
    std::size_t count;

    explicit PageBuffer(std::size_t value_count) : count(value_count) {
        const std::size_t bytes =
            (value_count * sizeof(Real) + page_bytes - 1) / page_bytes * page_bytes;
        values.reset(static_cast<Real*>(std::aligned_alloc(page_bytes, bytes)));
        if (!values) throw std::bad_alloc();
        std::memset(static_cast<void*>(values.get()), 0, bytes);
    }
    Real* data() const { return values.get(); }
    std::size_t bytes() const { return count * sizeof(Real); }
};

// 1-based interleaved block of n converter-like points (imaginary part 0).
template <class Real>
PageBuffer<Real> converter_block(int n) {
    std::mt19937 generator(1234);
    std::uniform_int_distribution<int> value(-128, 127);
    PageBuffer<Real> block(2 * std::size_t(n) + 1);
    for (int m = 0; m < n; ++m) block.data()[2 * m + 1] = Real(value(generator));
    return block;
}

// Applies step(buffer, n, +1) to a work buffer in place once per iteration, restoring the
// buffer from the block every transforms_per_restore iterations.
template <class Real, class Step>
void time_in_place(benchmark::State& state, Step step) {
    const int n = int(state.range(0));
    const PageBuffer<Real> block = converter_block<Real>(n);
    const PageBuffer<Real> work(block.count);
    int until_restore = 0;
    for (auto _ : state) {
        if (until_restore-- == 0) {
            std::memcpy(work.data(), block.data(), block.bytes());
            until_restore = transforms_per_restore - 1;
        }
        step(work.data(), n, 1);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}

// One restore of a work buffer from the block: the cost spread over eight transforms above.
void BM_Copy(benchmark::State& state) {
    const int n = int(state.range(0));
    const PageBuffer<float> block = converter_block<float>(n);
    const PageBuffer<float> work(block.count);
    for (auto _ : state) {
        std::memcpy(work.data(), block.data(), block.bytes());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}

void BM_OurFft(benchmark::State& state) {
    time_in_place<float>(state, [](float* work, int n, int direction) {
        dsp::fft(work, n, direction);
    });
}

// The single-precision transform by its 16-byte path alone (BM_OurFft takes the 32-byte
// path where the processor has AVX2), and by the plain loop.
void BM_OurFft16(benchmark::State& state) {
    time_in_place<float>(state, dsp::fft_paths::vector16_path.single);
}

void BM_OurFftPlain(benchmark::State& state) {
    time_in_place<float>(state, dsp::fft_paths::reference_path.single);
}

void BM_OurFftRoundedProducts(benchmark::State& state) {
    time_in_place<float>(state, [](float* work, int n, int direction) {
        dsp::fft_rounded_products(work, n, direction);
    });
}

// The double-precision transform as recap calls it (the 32-byte path where the processor
// has AVX2), its 16-byte path alone, and the plain loop.
void BM_OurFftDouble(benchmark::State& state) {
    time_in_place<double>(state, [](double* work, int n, int direction) {
        dsp::fft(work, n, direction);
    });
}

void BM_OurFftDouble16(benchmark::State& state) {
    time_in_place<double>(state, dsp::fft_paths::vector16_path.double_precision);
}

void BM_OurFftDoublePlain(benchmark::State& state) {
    time_in_place<double>(state, dsp::fft_paths::reference_path.double_precision);
}

// FFTW's two precisions behind one face: its plans, their execution on a new buffer, the
// complex type.
struct FftwSingle {
    using Real = float;
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static Plan plan(int n, Complex* points) {
        // FFTW_BACKWARD is the positive exponent.
        return fftwf_plan_dft_1d(n, points, points, FFTW_BACKWARD, FFTW_MEASURE);
    }
    static void execute(Plan plan, Complex* points) { fftwf_execute_dft(plan, points, points); }
    static void destroy(Plan plan) { fftwf_destroy_plan(plan); }
};

struct FftwDouble {
    using Real = double;
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static Plan plan(int n, Complex* points) {
        return fftw_plan_dft_1d(n, points, points, FFTW_BACKWARD, FFTW_MEASURE);
    }
    static void execute(Plan plan, Complex* points) { fftw_execute_dft(plan, points, points); }
    static void destroy(Plan plan) { fftw_destroy_plan(plan); }
};

// FFTW's in-place plan on the points of a 1-based buffer like ours (the points start one
// value past the page, so FFTW plans for a buffer without SIMD alignment, as ours has none).
template <class Fftw>
void fftw_unaligned(benchmark::State& state) {
    using Real = typename Fftw::Real;
    const int n = int(state.range(0));
    PageBuffer<Real> probe(2 * std::size_t(n) + 1);
    auto plan = Fftw::plan(n, reinterpret_cast<typename Fftw::Complex*>(probe.data() + 1));
    time_in_place<Real>(state, [plan](Real* work, int, int) {
        Fftw::execute(plan, reinterpret_cast<typename Fftw::Complex*>(work + 1));
    });
    Fftw::destroy(plan);
}

// FFTW's in-place plan on a buffer aligned for its SIMD code, its best case.
template <class Fftw>
void fftw_aligned(benchmark::State& state) {
    using Real = typename Fftw::Real;
    const int n = int(state.range(0));
    const PageBuffer<Real> block = converter_block<Real>(n);
    const PageBuffer<typename Fftw::Complex> work{std::size_t(n)};
    auto plan = Fftw::plan(n, work.data());
    int until_restore = 0;
    for (auto _ : state) {
        if (until_restore-- == 0) {
            std::memcpy(work.data(), block.data() + 1, work.bytes());
            until_restore = transforms_per_restore - 1;
        }
        Fftw::execute(plan, work.data());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    Fftw::destroy(plan);
}

void BM_Fftw(benchmark::State& state) { fftw_unaligned<FftwSingle>(state); }
void BM_FftwAligned(benchmark::State& state) { fftw_aligned<FftwSingle>(state); }
void BM_FftwDouble(benchmark::State& state) { fftw_unaligned<FftwDouble>(state); }
void BM_FftwDoubleAligned(benchmark::State& state) { fftw_aligned<FftwDouble>(state); }

void BM_KissFft(benchmark::State& state) {
    const int n = int(state.range(0));
    const PageBuffer<float> block = converter_block<float>(n);
    kiss_fft_cfg config = kiss_fft_alloc(n, 1, nullptr, nullptr);  // inverse: positive exponent
    const PageBuffer<kiss_fft_cpx> input{std::size_t(n)};
    const PageBuffer<kiss_fft_cpx> output{std::size_t(n)};
    std::memcpy(input.data(), block.data() + 1, input.bytes());
    for (auto _ : state) {
        kiss_fft(config, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(config);
}

// KissFFT in double precision: the library's C++ form (kissfft.hh), as Debian builds its C
// library in single precision only.
void BM_KissFftDouble(benchmark::State& state) {
    const int n = int(state.range(0));
    const PageBuffer<double> block = converter_block<double>(n);
    const kissfft<double> transform(std::size_t(n), true);  // inverse: positive exponent
    const PageBuffer<std::complex<double>> input{std::size_t(n)};
    const PageBuffer<std::complex<double>> output{std::size_t(n)};
    std::memcpy(static_cast<void*>(input.data()), block.data() + 1, input.bytes());
    for (auto _ : state) {
        transform.transform(input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_Copy)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFft)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_Fftw)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_FftwAligned)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_KissFft)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFft16)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFftPlain)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFftRoundedProducts)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFftDouble)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_FftwDouble)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_FftwDoubleAligned)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_KissFftDouble)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFftDouble16)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK(BM_OurFftDoublePlain)->Arg(512)->Arg(1024)->Arg(8192);
BENCHMARK_MAIN();
