// The in-place radix-2 transform. One kernel serves all precisions and product roundings:
// it is a template over the lane type (two single-precision complex points per SSE register,
// or one double-precision point) and the rounding applied to the butterfly products.
//
// Every operation of the plain algorithm is kept, in the same precision and with the same
// operands, so the results are those of the plain loop bit for bit:
// - the bit-reversed reordering is the plain exchange loop;
// - each stage computes cos and sin of its angle once, rounds them to the buffer's precision,
//   and advances the twiddle factor from 1 by the rotation, each step rounded;
// - the butterflies of one stage touch disjoint points, so they may run in any order: the
//   kernel takes the stage's twiddles in runs of a few consecutive ones (kept in a small
//   local block while they are used, recomputed by the rotation on every call) and applies
//   each run to every group, two butterflies per SSE operation.
// The complex product wr*x - wi*y is formed as wr*x + (-wi)*y, which is the same IEEE
// operation; the file is compiled with -ffp-contract=off so no product is fused into an add.
#include "fft.h"

#include <emmintrin.h>

#include <cmath>
#include <string>
#include <utility>

#include "fault.h"
#include "live_state.h"

namespace dsp {
namespace {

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
    // The multipliers of the real parts and of the swapped parts for twiddles w[0], w[1]:
    // [wr0 wr0 wr1 wr1] and [-wi0 wi0 -wi1 wi1].
    static Vector real_factors(const float* wr) { return _mm_setr_ps(wr[0], wr[0], wr[1], wr[1]); }
    static Vector swap_factors(const float* wi) {
        return _mm_setr_ps(-wi[0], wi[0], -wi[1], wi[1]);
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
    static Vector real_factors(const double* wr) { return _mm_set1_pd(wr[0]); }
    static Vector swap_factors(const double* wi) { return _mm_setr_pd(-wi[0], wi[0]); }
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
    static __m128 vector(__m128 t) {
        const __m128 limited =
            _mm_min_ps(_mm_max_ps(t, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
        return _mm_cvtepi32_ps(_mm_cvtps_epi32(limited));
    }
};

template <class Real> constexpr Real pi_of = Real(transform_pi);
template <> constexpr double pi_of<double> = transform_pi_double;

// cos and sin of the stage angle, rounded to the buffer's precision.
inline float rounded_cos(float theta) { return static_cast<float>(std::cos(double(theta))); }
inline float rounded_sin(float theta) { return static_cast<float>(std::sin(double(theta))); }
inline double rounded_cos(double theta) { return std::cos(theta); }
inline double rounded_sin(double theta) { return std::sin(theta); }

// Exchanges the points into bit-reversed order (a is 1-based, n = 2N values).
template <class Real>
void reorder_bit_reversed(Real* a, int n) {
    int j = 1;
    for (int i = 1; i < n; i += 2) {
        if (i < j) {
            std::swap(a[i], a[j]);
            std::swap(a[i + 1], a[j + 1]);
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
}

// Twiddles taken together from one stage: enough to keep each group's inner run long,
// few enough to stay in registers and the first cache level.
constexpr int twiddle_run = 16;

template <class Lanes, class Rounding>
void transform(typename Lanes::Real* a, int points, int direction) {
    using Real = typename Lanes::Real;
    using Vector = typename Lanes::Vector;
    const int n = 2 * points;
    reorder_bit_reversed(a, n);

    for (int mmax = 2; n > mmax; mmax *= 2) {
        const int istep = 2 * mmax;
        const Real theta = (Real(2) * pi_of<Real>) / Real(mmax * direction);
        const Real wpr = rounded_cos(theta);
        const Real wpi = rounded_sin(theta);
        Real wr = 1;
        Real wi = 0;
        const int half = mmax / 2;  // butterflies per group, one per twiddle

        if (half < Lanes::points) {
            // Too few twiddles to fill a register: the butterflies one at a time.
            for (int m = 1; m < mmax; m += 2) {
                for (int i = m; i <= n; i += istep) {
                    const int j = i + mmax;
                    const Real tempr = Rounding::scalar(Real(wr * a[j] - wi * a[j + 1]));
                    const Real tempi = Rounding::scalar(Real(wr * a[j + 1] + wi * a[j]));
                    a[j] = a[i] - tempr;
                    a[j + 1] = a[i + 1] - tempi;
                    a[i] = a[i] + tempr;
                    a[i + 1] = a[i + 1] + tempi;
                }
                const Real wtemp = wr;
                wr = wpr * wr - wpi * wi;
                wi = wpr * wi + wpi * wtemp;
            }
            continue;
        }

        const int run = half < twiddle_run ? half : twiddle_run;
        Real run_wr[twiddle_run];
        Real run_wi[twiddle_run];
        Vector real_factors[twiddle_run];
        Vector swap_factors[twiddle_run];
        for (int first = 0; first < half; first += run) {
            // The next run of twiddles, by the same rotation as one at a time.
            for (int t = 0; t < run; ++t) {
                run_wr[t] = wr;
                run_wi[t] = wi;
                const Real wtemp = wr;
                wr = wpr * wr - wpi * wi;
                wi = wpr * wi + wpi * wtemp;
            }
            const int vectors = run / Lanes::points;
            for (int v = 0; v < vectors; ++v) {
                real_factors[v] = Lanes::real_factors(run_wr + v * Lanes::points);
                swap_factors[v] = Lanes::swap_factors(run_wi + v * Lanes::points);
            }
            // Point first of every group: positions 2 * first + 1 on, steps of istep.
            for (int i = 2 * first + 1; i <= n; i += istep) {
                Real* low = a + i;
                Real* high = a + i + mmax;
                for (int v = 0; v < vectors; ++v) {
                    const int offset = 2 * Lanes::points * v;
                    const Vector x = Lanes::load(high + offset);
                    const Vector temp = Rounding::vector(
                        Lanes::add(Lanes::mul(real_factors[v], x),
                                   Lanes::mul(swap_factors[v], Lanes::swap_parts(x))));
                    const Vector u = Lanes::load(low + offset);
                    Lanes::store(high + offset, Lanes::sub(u, temp));
                    Lanes::store(low + offset, Lanes::add(u, temp));
                }
            }
        }
    }
}

// The sizes transform_buffer holds (powers of two from 2 to 8192 points) and the two
// directions.
void check_arguments(int n, int direction) {
    if (n < 2 || 2 * n > int(transform_buffer.size()) - 1 || (n & (n - 1)) != 0)
        raise_fault(error_illegal_function_call,
                    "a transform of " + std::to_string(n) +
                        " points: the size must be a power of two from 2 to 8192");
    if (direction != 1 && direction != -1)
        raise_fault(error_illegal_function_call,
                    "transform direction " + std::to_string(direction) + ": must be +1 or -1");
}

}  // namespace

void fft(float* buffer, int n, int direction) {
    transform<FloatLanes, KeepProducts>(buffer, n, direction);
}

void fft(std::int16_t n, std::int16_t direction) {
    check_arguments(n, direction);
    fft(transform_buffer.data(), n, direction);
}

void fft_rounded_products(float* buffer, int n, int direction) {
    transform<FloatLanes, RoundProductsToInt16>(buffer, n, direction);
}

void fft_rounded_products(std::int16_t n, std::int16_t direction) {
    check_arguments(n, direction);
    fft_rounded_products(transform_buffer.data(), n, direction);
}

void fft(double* buffer, int n, int direction) {
    transform<DoubleLanes, KeepProducts>(buffer, n, direction);
}

}  // namespace dsp
