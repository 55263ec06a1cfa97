// The in-place radix-2 transform. One kernel (fft_kernel.h) serves all precisions, product
// roundings and instruction sets: it is a template over the lane type (two single-precision
// or one double-precision complex point per SSE register, four single-precision or two
// double-precision points per AVX register) and the rounding applied to the butterfly
// products. It is compiled twice, for SSE2 and for AVX2; every transform takes the AVX2 one
// where the processor has AVX2.
//
// Every operation of the plain algorithm is kept, in the same precision and with the same
// operands, so the results are those of the plain loop bit for bit, on either path:
// - each stage computes cos and sin of its angle once, rounds them to the buffer's precision,
//   and advances the twiddle factor from 1 by the rotation, each step rounded; as these
//   factors depend only on the stage, they are made so once per run of the program and
//   kept in a table for each precision and direction (see TwiddleTable);
// - the butterflies of one stage touch disjoint points, so they may run in any order, as
//   many per register operation as the register holds points;
// - the butterflies of a few consecutive stages over a set of points need no point from
//   outside the set, so a set goes through those stages in registers before the next set
//   is loaded: the remaining stages go three at a time through the buffer (fft_kernel.h);
// - the reordering only moves points, each to its bit-reversed place, in whatever order;
//   from 64 points on it moves tiles of 8 x 8 points into the thread's aligned work area
//   and does the first three stages on the way, while the points are in registers
//   (ReorderTile); the last sweep of stages writes the points back into the buffer.
//   Smaller transforms make the plain loop's exchanges in place, found once per size.
// The complex product wr*x - wi*y is formed as wr*x + (-wi)*y, which is the same IEEE
// operation; the file is compiled with -ffp-contract=off and the AVX2 kernel without FMA, so
// no product is fused into an add.
#include "spectrum/fft.h"
#include "spectrum/fft_paths.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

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

// The exchanges of the bit-reversed reordering depend only on the size: the pairs the plain
// exchange loop finds are found once for the size in use and replayed, the same exchanges in
// the same order (a size's pairs are fewer than its N / 2 points; positions fit 16 bits).
struct ReorderPairs {
    int values = 0;  // 2N of the pairs held, 0 for none yet
    int count = 0;
    std::array<std::uint16_t, 8192> first{};
    std::array<std::uint16_t, 8192> second{};
};

void find_reorder_pairs(ReorderPairs& pairs, int n) {
    pairs.count = 0;
    int j = 1;
    for (int i = 1; i < n; i += 2) {
        if (i < j) {
            pairs.first[std::size_t(pairs.count)] = std::uint16_t(i);
            pairs.second[std::size_t(pairs.count)] = std::uint16_t(j);
            ++pairs.count;
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    pairs.values = n;
}

// Exchanges the points into bit-reversed order (a is 1-based, n = 2N values).
template <class Real>
void reorder_values(Real* a, int n) {
    thread_local ReorderPairs pairs;
    if (pairs.values != n) find_reorder_pairs(pairs, n);
    for (int k = 0; k < pairs.count; ++k) {
        Real* point_i = a + pairs.first[std::size_t(k)];
        Real* point_j = a + pairs.second[std::size_t(k)];
        // Both parts of the two points at once.
        Real saved[2];
        std::memcpy(saved, point_i, sizeof saved);
        std::memcpy(point_i, point_j, sizeof saved);
        std::memcpy(point_j, saved, sizeof saved);
    }
}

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

// The kernel for SSE2, which every x86-64 processor has.
namespace sse2 {

// Two single-precision complex points per register: [re0 im0 re1 im1].
struct FloatLanes {
    using Real = float;
    using Vector = __m128;
    static constexpr int points = 2;

    static Vector load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm_storeu_ps(p, v); }
    static Vector add(Vector a, Vector b) { return _mm_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm_mul_ps(a, b); }
    // [im0 re0 im1 re1]
    static Vector swap_parts(Vector v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); }
    // Transposes the square of points: v[i]'s point l becomes v[l]'s point i.
    static void transpose(Vector (&v)[2]) {
        const Vector first = _mm_movelh_ps(v[0], v[1]);
        v[1] = _mm_movehl_ps(v[1], v[0]);
        v[0] = first;
    }
};

// One double-precision complex point per register: [re im].
struct DoubleLanes {
    using Real = double;
    using Vector = __m128d;
    static constexpr int points = 1;

    static Vector load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm_add_pd(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm_sub_pd(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm_mul_pd(a, b); }
    static Vector swap_parts(Vector v) { return _mm_shuffle_pd(v, v, 1); }
    static void transpose(Vector (&)[1]) {}
};

// The products tempr, tempi as computed.
struct KeepProducts {
    template <class Real>
    static Real scalar(Real t) { return t; }
    static __m128 vector(__m128 t) { return t; }
    static __m128d vector(__m128d t) { return t; }
};

// The products rounded to the nearest 16-bit signed integer, halves to even (the default
// rounding mode), limited to -32768 .. 32767.
struct RoundProductsToInt16 {
    static float scalar(float t) {
        const float limited = t >= -32768.0f ? (t <= 32767.0f ? t : 32767.0f) : -32768.0f;
        return std::nearbyint(limited);
    }
    // The conversion to integers and back loses the sign of a product that rounds to zero
    // (-0.25 gives +0, nearbyint -0), which a later -0 - (-0) would show: the sign is put
    // back, as every other rounded value has the sign of the product anyway.
    static __m128 vector(__m128 t) {
        const __m128 limited =
            _mm_min_ps(_mm_max_ps(t, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
        const __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(limited));
        return _mm_or_ps(rounded, _mm_and_ps(limited, _mm_set1_ps(-0.0f)));
    }
};

#include "spectrum/fft_kernel.h"

}  // namespace sse2

// The kernel again, for AVX2 without FMA: every function of it compiled for AVX2 and only
// called where the processor has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {

// Two double-precision complex points per AVX register: [re0 im0 re1 im1].
struct DoubleLanes {
    using Real = double;
    using Vector = __m256d;
    static constexpr int points = 2;

    static Vector load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm256_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm256_sub_pd(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
    static Vector swap_parts(Vector v) { return _mm256_permute_pd(v, 0x5); }
    // Transposes the square of points: v[i]'s point l becomes v[l]'s point i.
    static void transpose(Vector (&v)[2]) {
        const Vector first = _mm256_permute2f128_pd(v[0], v[1], 0x20);
        v[1] = _mm256_permute2f128_pd(v[0], v[1], 0x31);
        v[0] = first;
    }
};

// Four single-precision complex points per AVX register: [re0 im0 re1 im1 re2 im2 re3 im3].
struct FloatLanes {
    using Real = float;
    using Vector = __m256;
    static constexpr int points = 4;

    static Vector load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector swap_parts(Vector v) { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }
    // Transposes the square of points: v[i]'s point l becomes v[l]'s point i (a point is
    // one 64-bit element).
    static void transpose(Vector (&v)[4]) {
        const __m256d v0 = _mm256_castps_pd(v[0]);
        const __m256d v1 = _mm256_castps_pd(v[1]);
        const __m256d v2 = _mm256_castps_pd(v[2]);
        const __m256d v3 = _mm256_castps_pd(v[3]);
        const __m256d even01 = _mm256_unpacklo_pd(v0, v1);  // points 0 and 2 of v0, v1
        const __m256d odd01 = _mm256_unpackhi_pd(v0, v1);   // points 1 and 3
        const __m256d even23 = _mm256_unpacklo_pd(v2, v3);
        const __m256d odd23 = _mm256_unpackhi_pd(v2, v3);
        v[0] = _mm256_castpd_ps(_mm256_permute2f128_pd(even01, even23, 0x20));
        v[1] = _mm256_castpd_ps(_mm256_permute2f128_pd(odd01, odd23, 0x20));
        v[2] = _mm256_castpd_ps(_mm256_permute2f128_pd(even01, even23, 0x31));
        v[3] = _mm256_castpd_ps(_mm256_permute2f128_pd(odd01, odd23, 0x31));
    }
};

// The products tempr, tempi as computed.
struct KeepProducts {
    template <class Real>
    static Real scalar(Real t) { return t; }
    static __m256 vector(__m256 t) { return t; }
    static __m256d vector(__m256d t) { return t; }
};

// The products rounded as by sse2::RoundProductsToInt16, eight at a time, by the rounding
// instruction, which keeps the sign of a zero as nearbyint does.
struct RoundProductsToInt16 {
    static float scalar(float t) { return sse2::RoundProductsToInt16::scalar(t); }
    static __m256 vector(__m256 t) {
        const __m256 limited =
            _mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
        return _mm256_round_ps(limited, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
};

#include "spectrum/fft_kernel.h"

}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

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

}  // namespace

void fft(float* buffer, int n, int direction) {
    if (fft_paths::avx2_available())
        fft_paths::fft_avx2(buffer, n, direction);
    else
        fft_paths::fft_sse2(buffer, n, direction);
}

void fft(std::int16_t n, std::int16_t direction) { fft(transform_buffer.data(), n, direction); }

void fft_rounded_products(float* buffer, int n, int direction) {
    if (fft_paths::avx2_available())
        fft_paths::fft_rounded_products_avx2(buffer, n, direction);
    else
        fft_paths::fft_rounded_products_sse2(buffer, n, direction);
}

void fft_rounded_products(std::int16_t n, std::int16_t direction) {
    fft_rounded_products(transform_buffer.data(), n, direction);
}

void reorder_bit_reversed(float* buffer, int n) { reorder_values(buffer, 2 * n); }

void fft(double* buffer, int n, int direction) {
    if (fft_paths::avx2_available())
        fft_paths::fft_avx2(buffer, n, direction);
    else
        fft_paths::fft_sse2(buffer, n, direction);
}

namespace fft_paths {

bool avx2_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

void fft_sse2(float* buffer, int n, int direction) {
    check_arguments(n, direction);
    sse2::transform<sse2::FloatLanes, sse2::KeepProducts>(buffer, n, direction,
                                                          twiddle_table<float>(direction));
}

void fft_avx2(float* buffer, int n, int direction) {
    check_arguments(n, direction);
    avx2::transform<avx2::FloatLanes, avx2::KeepProducts>(buffer, n, direction,
                                                          twiddle_table<float>(direction));
}

void fft_rounded_products_sse2(float* buffer, int n, int direction) {
    check_arguments(n, direction);
    sse2::transform<sse2::FloatLanes, sse2::RoundProductsToInt16>(
        buffer, n, direction, twiddle_table<float>(direction));
}

void fft_rounded_products_avx2(float* buffer, int n, int direction) {
    check_arguments(n, direction);
    avx2::transform<avx2::FloatLanes, avx2::RoundProductsToInt16>(
        buffer, n, direction, twiddle_table<float>(direction));
}

void fft_sse2(double* buffer, int n, int direction) {
    check_arguments(n, direction);
    sse2::transform<sse2::DoubleLanes, sse2::KeepProducts>(buffer, n, direction,
                                                           twiddle_table<double>(direction));
}

void fft_avx2(double* buffer, int n, int direction) {
    check_arguments(n, direction);
    avx2::transform<avx2::DoubleLanes, avx2::KeepProducts>(buffer, n, direction,
                                                           twiddle_table<double>(direction));
}

}  // namespace fft_paths

}  // namespace dsp
