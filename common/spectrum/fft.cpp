// The in-place radix-2 transform. One kernel (fft_kernel.h) serves all precisions, product
// roundings and vector widths: it is a template over the lane type (complex points in a
// register of the compiler's vector extension) and the rounding applied to the butterfly
// products. It is compiled with 16-byte registers for every processor (SSE2 on x86-64, NEON
// on arm64) and, on x86-64, again with 32-byte registers for AVX2, which every transform
// takes where the processor has it. Transforms of fewer than 64 points, cheap either way,
// go through the plain loop (fft_reference.cpp).
//
// Every operation of the plain loop is kept, in the same precision and with the same
// operands, so the results are those of the plain loop bit for bit, on every path:
// - each stage computes cos and sin of its angle once, rounds them to the buffer's precision,
//   and advances the twiddle factor from 1 by the rotation, each step rounded; as these
//   factors depend only on the stage, they are made so once per run of the program and
//   kept in a table for each precision and direction (see TwiddleTable);
// - the butterflies of one stage touch disjoint points, so they may run in any order, as
//   many per register operation as the register holds points;
// - the butterflies of a few consecutive stages over a set of points need no point from
//   outside the set, so a set goes through those stages in registers before the next set
//   is loaded: the remaining stages go three at a time through the buffer (fft_kernel.h);
// - the reordering only moves points, each to its bit-reversed place, in whatever order:
//   it moves tiles of 8 x 8 points into the thread's aligned work area and does the first
//   three stages on the way, while the points are in registers (ReorderTile); the last
//   sweep of stages writes the points back into the buffer.
// The complex product wr*x - wi*y is formed as wr*x + (-wi)*y, which is the same IEEE
// operation; the file is compiled with -ffp-contract=off and the 32-byte kernel for AVX2
// without FMA, so no product is fused into an add.
#include "spectrum/fft.h"
#include "spectrum/fft_paths.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fault.h"
#include "live/live_state.h"

namespace dsp {
namespace {

template <class Real> constexpr Real pi_of = Real(transform_pi);
template <> constexpr double pi_of<double> = transform_pi_double;

// cos and sin of the stage angle, rounded to the buffer's precision.
inline float rounded_cos(float theta) { return static_cast<float>(std::cos(double(theta))); }
inline float rounded_sin(float theta) { return static_cast<float>(std::sin(double(theta))); }
inline double rounded_cos(double theta) { return std::cos(theta); }
inline double rounded_sin(double theta) { return std::sin(theta); }

// The twiddle factor of one stage (mmax values per group half): cos and sin of the stage
// angle once, then from 1 on advanced by the rotation, each step rounded.
template <class Real>
struct Twiddle {
    Real wpr;
    Real wpi;
    Real wr = 1;
    Real wi = 0;

    Twiddle(int mmax, int direction) {
        const Real theta = (Real(2) * pi_of<Real>) / Real(mmax * direction);
        wpr = rounded_cos(theta);
        wpi = rounded_sin(theta);
    }
    void advance() {
        const Real wtemp = wr;
        wr = wpr * wr - wpi * wi;
        wi = wpr * wi + wpi * wtemp;
    }
};

// The largest transform (the 16384 values of transform_buffer) and so the largest stage.
constexpr int largest_points = 8192;

// The twiddle factors of every stage in one precision and direction, each stage's run made
// by that stage's own rotation from 1, exactly as the plain loop makes it, so a factor read
// from here has the bits the loop would compute. The factors of a stage depend on the
// stage alone, not on N: the stage of `half` butterflies per group keeps its factor t
// (t = 0 .. half - 1) at index i = half + t, and one table serves every size. Each factor
// is kept as the two multipliers of a point [re im], so that a register of consecutive
// factors is one load: real_factors[2i], [2i + 1] = wr, wr; swap_factors[2i], [2i + 1] =
// -wi, wi (adding the product with -wi gives the bits of subtracting the product with wi).
template <class Real>
struct TwiddleTable {
    Real real_factors[2 * largest_points];
    Real swap_factors[2 * largest_points];

    explicit TwiddleTable(int direction) : real_factors(), swap_factors() {
        for (int half = 1; half < largest_points; half *= 2) {
            Twiddle<Real> twiddle(2 * half, direction);
            for (int t = 0; t < half; ++t) {
                const int i = half + t;
                real_factors[2 * i] = real_factors[2 * i + 1] = twiddle.wr;
                swap_factors[2 * i] = -twiddle.wi;
                swap_factors[2 * i + 1] = twiddle.wi;
                twiddle.advance();
            }
        }
    }
};

// `value`'s lowest `bits` bits in reverse order.
inline int bit_reversed(int value, int bits) {
    int reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= ((value >> b) & 1) << (bits - 1 - b);
    return reversed;
}

// The table of a precision and direction, built on its first use (static initialisation
// is thread-safe): 128 KiB in single, 256 KiB in double precision, made once instead of one
// rotation per twiddle in every transform.
template <class Real>
const TwiddleTable<Real>& twiddle_table(int direction) {
    if (direction == 1) {
        static const TwiddleTable<Real> positive(1);
        return positive;
    }
    static const TwiddleTable<Real> negative(-1);
    return negative;
}

// Where a transform of 64 points or more keeps its points between the reordering and the
// last stages: one area per thread and precision, aligned to the cache lines (the points
// of a 1-based buffer never are, and a register load across two lines costs more), taken
// from the heap on the thread's first transform of that precision and kept.
template <class Real>
Real* work_area() {
    struct alignas(64) Area {
        Real values[2 * largest_points];
    };
    thread_local const std::unique_ptr<Area> area = std::make_unique<Area>();
    return area->values;
}

// The kernel with 16-byte registers, for every processor.
namespace vector16 {
constexpr int vector_bytes = 16;
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__SSE4_1__)
constexpr bool rounds_whole_registers = false;
#else
constexpr bool rounds_whole_registers = true;
#endif
#include "spectrum/fft_kernel.h"
}  // namespace vector16

// The kernel with 32-byte registers, for AVX2 without FMA: every function of it compiled for
// AVX2 and only called where the processor has it.
#if defined(__x86_64__)
#define DSP_FFT_VECTOR32 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace vector32 {
constexpr int vector_bytes = 32;
constexpr bool rounds_whole_registers = true;
#include "spectrum/fft_kernel.h"
}  // namespace vector32
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The smallest transform the kernel makes: one tile of the reordering.
constexpr int smallest_kernel_points = 64;

// Checks the arguments, then transforms by `kernel`, or by the plain loop below the
// kernel's smallest size.
template <class Real>
void run(void (*kernel)(Real*, int, const TwiddleTable<Real>&), void (*plain)(Real*, int, int),
         Real* buffer, int n, int direction) {
    fft_paths::check_arguments(n, direction);
    if (n < smallest_kernel_points)
        plain(buffer, n, direction);
    else
        kernel(buffer, n, twiddle_table<Real>(direction));
}

// The path of one width's kernel.
template <class Transforms>
constexpr fft_paths::Path path_of(const char* name) {
    return {name,
            [](float* buffer, int n, int direction) {
                run(Transforms::single, fft_paths::reference_path.single, buffer, n, direction);
            },
            [](float* buffer, int n, int direction) {
                run(Transforms::rounded_products, fft_paths::reference_path.rounded_products,
                    buffer, n, direction);
            },
            [](double* buffer, int n, int direction) {
                run(Transforms::double_precision, fft_paths::reference_path.double_precision,
                    buffer, n, direction);
            }};
}

// The widest path the processor runs.
const fft_paths::Path& chosen_path() {
    static const fft_paths::Path& chosen =
        fft_paths::vector32_path() ? *fft_paths::vector32_path() : fft_paths::vector16_path;
    return chosen;
}

}  // namespace

void fft(float* buffer, int n, int direction) { chosen_path().single(buffer, n, direction); }

void fft(std::int16_t n, std::int16_t direction) { fft(transform_buffer.data(), n, direction); }

void fft_rounded_products(float* buffer, int n, int direction) {
    chosen_path().rounded_products(buffer, n, direction);
}

void fft_rounded_products(std::int16_t n, std::int16_t direction) {
    fft_rounded_products(transform_buffer.data(), n, direction);
}

void fft(double* buffer, int n, int direction) {
    chosen_path().double_precision(buffer, n, direction);
}

namespace fft_paths {

const Path vector16_path = path_of<vector16::Transforms>("16-byte vectors");

const Path* vector32_path() {
#if defined(DSP_FFT_VECTOR32)
    static const Path path = path_of<vector32::Transforms>("32-byte vectors (AVX2)");
    static const bool available = __builtin_cpu_supports("avx2");
    return available ? &path : nullptr;
#else
    return nullptr;
#endif
}

std::vector<Path> runnable_paths() {
    std::vector<Path> paths = {reference_path, vector16_path};
    if (const Path* wide = vector32_path()) paths.push_back(*wide);
    return paths;
}

// The sizes transform_buffer holds (powers of two from 2 to 8192 points, the sizes of the
// twiddle table) and the two directions.
void check_arguments(int n, int direction) {
    static_assert(2 * largest_points + 1 == std::tuple_size_v<decltype(transform_buffer)>);
    if (n < 2 || n > largest_points || (n & (n - 1)) != 0)
        raise_fault(error_illegal_function_call,
                    "a transform of " + std::to_string(n) +
                        " points: the size must be a power of two from 2 to 8192");
    if (direction != 1 && direction != -1)
        raise_fault(error_illegal_function_call,
                    "transform direction " + std::to_string(direction) + ": must be +1 or -1");
}

}  // namespace fft_paths

}  // namespace dsp
