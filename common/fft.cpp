// The in-place radix-2 transform. One kernel serves all precisions and product roundings:
// it is a template over the lane type (two single-precision complex points per SSE register,
// or one double-precision point) and the rounding applied to the butterfly products.
//
// Every operation of the plain algorithm is kept, in the same precision and with the same
// operands, so the results are those of the plain loop bit for bit:
// - the bit-reversed reordering is the plain exchange loop;
// - each stage computes cos and sin of its angle once, rounds them to the buffer's precision,
//   and advances the twiddle factor from 1 by the rotation, each step rounded; as these
//   factors depend only on the stage, they are made so once per run of the program and
//   kept in a table for each precision and direction (see TwiddleTable);
// - the butterflies of one stage touch disjoint points, so they may run in any order: the
//   kernel takes the stage's twiddles in runs of a few consecutive ones (kept in registers
//   while they are used) and applies each run to every group, two butterflies per SSE
//   operation;
// - a butterfly of the next stage only needs the four points of two butterflies of this
//   one, so stages go two at a time through the buffer (half the memory traffic) with the
//   same operations on the same values.
// The complex product wr*x - wi*y is formed as wr*x + (-wi)*y, which is the same IEEE
// operation; the file is compiled with -ffp-contract=off so no product is fused into an add.
#include "fft.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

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

// Exchanges the points into bit-reversed order (a is 1-based, n = 2N values): the plain
// exchange loop, which is cheap beside the stages.
template <class Real>
void reorder_values(Real* a, int n) {
    int j = 1;
    for (int i = 1; i < n; i += 2) {
        if (i < j) {
            // Both parts of the two points at once.
            Real point_i[2];
            Real point_j[2];
            std::memcpy(point_i, a + i, sizeof point_i);
            std::memcpy(point_j, a + j, sizeof point_j);
            std::memcpy(a + i, point_j, sizeof point_j);
            std::memcpy(a + j, point_i, sizeof point_i);
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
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
// stage alone, not on N: the stage of `half` butterflies per group keeps its factors
// t = 0 .. half - 1 at index half + t, and one table serves every size.
template <class Real>
struct TwiddleTable {
    Real wr[largest_points];
    Real wi[largest_points];

    explicit TwiddleTable(int direction) : wr(), wi() {
        for (int half = 1; half < largest_points; half *= 2) {
            Twiddle<Real> twiddle(2 * half, direction);
            for (int t = 0; t < half; ++t) {
                wr[half + t] = twiddle.wr;
                wi[half + t] = twiddle.wi;
                twiddle.advance();
            }
        }
    }
};

// The table of a precision and direction, built on first use (static initialisation is
// thread-safe): 2 x 64 KiB in single, 2 x 128 KiB in double precision, made once instead
// of one rotation per twiddle in every transform.
template <class Real>
const TwiddleTable<Real>& twiddle_table(int direction) {
    static const TwiddleTable<Real> positive(1);
    static const TwiddleTable<Real> negative(-1);
    return direction == 1 ? positive : negative;
}

// Where the next twiddles of one stage are read: the stage's run in the table, from
// factor `next` on.
template <class Real>
struct StageTwiddles {
    const Real* wr;
    const Real* wi;
    int next = 0;

    StageTwiddles(const TwiddleTable<Real>& table, int half, int first = 0)
        : wr(table.wr + half), wi(table.wi + half), next(first) {}
};

// Twiddles taken together from one stage: enough to keep each group's inner run long,
// few enough to stay in registers and the first cache level.
constexpr int twiddle_run = 16;

// The next `count` twiddles of a stage, as the factors of the complex product.
template <class Lanes>
struct TwiddleRun {
    using Real = typename Lanes::Real;
    using Vector = typename Lanes::Vector;
    Vector real_factors[twiddle_run / Lanes::points];
    Vector swap_factors[twiddle_run / Lanes::points];

    void take(StageTwiddles<Real>& twiddles, int count) {
        const Real* wr = twiddles.wr + twiddles.next;
        const Real* wi = twiddles.wi + twiddles.next;
        twiddles.next += count;
        for (int v = 0; v < count / Lanes::points; ++v) {
            real_factors[v] = Lanes::real_factors(wr + v * Lanes::points);
            swap_factors[v] = Lanes::swap_factors(wi + v * Lanes::points);
        }
    }
};

// One butterfly per lane: temp = w * high; high = low - temp; low = low + temp.
template <class Lanes, class Rounding>
inline void butterfly(typename Lanes::Vector& low, typename Lanes::Vector& high,
                      const TwiddleRun<Lanes>& run, int v) {
    const auto temp = Rounding::vector(
        Lanes::add(Lanes::mul(run.real_factors[v], high),
                   Lanes::mul(run.swap_factors[v], Lanes::swap_parts(high))));
    high = Lanes::sub(low, temp);
    low = Lanes::add(low, temp);
}

// A stage of `half` butterflies per group, one at a time (for groups too small for a
// register).
template <class Real, class Rounding>
void scalar_stage(Real* a, int n, int half, int direction) {
    const int mmax = 2 * half;
    const int istep = 2 * mmax;
    Twiddle<Real> twiddle(mmax, direction);
    for (int m = 1; m < mmax; m += 2) {
        const Real wr = twiddle.wr;
        const Real wi = twiddle.wi;
        for (int i = m; i <= n; i += istep) {
            const int j = i + mmax;
            const Real tempr = Rounding::scalar(Real(wr * a[j] - wi * a[j + 1]));
            const Real tempi = Rounding::scalar(Real(wr * a[j + 1] + wi * a[j]));
            a[j] = a[i] - tempr;
            a[j + 1] = a[i + 1] - tempi;
            a[i] = a[i] + tempr;
            a[i + 1] = a[i + 1] + tempi;
        }
        twiddle.advance();
    }
}

// A stage of `half` butterflies per group, a run of twiddles at a time over every group.
template <class Lanes, class Rounding>
void vector_stage(typename Lanes::Real* a, int n, int half,
                  const TwiddleTable<typename Lanes::Real>& table) {
    using Vector = typename Lanes::Vector;
    const int mmax = 2 * half;
    StageTwiddles<typename Lanes::Real> twiddle(table, half);
    const int run = half < twiddle_run ? half : twiddle_run;
    TwiddleRun<Lanes> w;
    for (int first = 0; first < half; first += run) {
        w.take(twiddle, run);
        for (int i = 2 * first + 1; i <= n; i += 2 * mmax) {
            for (int v = 0; v < run / Lanes::points; ++v) {
                auto* low = a + i + 2 * Lanes::points * v;
                Vector x0 = Lanes::load(low);
                Vector x1 = Lanes::load(low + mmax);
                butterfly<Lanes, Rounding>(x0, x1, w, v);
                Lanes::store(low, x0);
                Lanes::store(low + mmax, x1);
            }
        }
    }
}

// Two stages in one sweep: the stage of `half` butterflies per group and the next one of
// 2 * half. Each set of four points (k, k + h, k + 2h, k + 3h of a group of 4h) goes
// through its two butterflies of the first stage and its two of the second while it is in
// registers; the second stage's twiddles for k and for k + h come from two rotations of
// the same stage, the second one started h steps on.
template <class Lanes, class Rounding>
void fused_stages(typename Lanes::Real* a, int n, int half,
                  const TwiddleTable<typename Lanes::Real>& table) {
    using Real = typename Lanes::Real;
    using Vector = typename Lanes::Vector;
    StageTwiddles<Real> first_stage(table, half);
    StageTwiddles<Real> second_low(table, 2 * half);
    StageTwiddles<Real> second_high(table, 2 * half, half);
    const int run = half < twiddle_run ? half : twiddle_run;
    TwiddleRun<Lanes> w1, w2_low, w2_high;
    const int h = 2 * half;  // values between the four points
    for (int first = 0; first < half; first += run) {
        w1.take(first_stage, run);
        w2_low.take(second_low, run);
        w2_high.take(second_high, run);
        for (int i = 2 * first + 1; i <= n; i += 4 * h) {
            for (int v = 0; v < run / Lanes::points; ++v) {
                Real* p = a + i + 2 * Lanes::points * v;
                Vector x0 = Lanes::load(p);
                Vector x1 = Lanes::load(p + h);
                Vector x2 = Lanes::load(p + 2 * h);
                Vector x3 = Lanes::load(p + 3 * h);
                butterfly<Lanes, Rounding>(x0, x1, w1, v);
                butterfly<Lanes, Rounding>(x2, x3, w1, v);
                butterfly<Lanes, Rounding>(x0, x2, w2_low, v);
                butterfly<Lanes, Rounding>(x1, x3, w2_high, v);
                Lanes::store(p, x0);
                Lanes::store(p + h, x1);
                Lanes::store(p + 2 * h, x2);
                Lanes::store(p + 3 * h, x3);
            }
        }
    }
}

// The first stage with two points per register: butterflies of neighbouring points, two
// groups per operation, with the stage's only twiddle (1, 0).
template <class Rounding>
void first_stage_in_pairs(float* a, int n, int direction) {
    Twiddle<float> twiddle(2, direction);
    const float wr[2] = {twiddle.wr, twiddle.wr};
    const float wi[2] = {twiddle.wi, twiddle.wi};
    TwiddleRun<FloatLanes> w;
    w.real_factors[0] = FloatLanes::real_factors(wr);
    w.swap_factors[0] = FloatLanes::swap_factors(wi);
    for (int i = 1; i + 7 <= n; i += 8) {
        const __m128 r0 = _mm_loadu_ps(a + i);      // points 0, 1 of two groups
        const __m128 r1 = _mm_loadu_ps(a + i + 4);  // points 0, 1 of the next group
        __m128 low = _mm_movelh_ps(r0, r1);
        __m128 high = _mm_movehl_ps(r1, r0);
        butterfly<FloatLanes, Rounding>(low, high, w, 0);
        _mm_storeu_ps(a + i, _mm_movelh_ps(low, high));
        _mm_storeu_ps(a + i + 4, _mm_movehl_ps(high, low));
    }
}

template <class Lanes, class Rounding>
void transform(typename Lanes::Real* a, int points, int direction) {
    using Real = typename Lanes::Real;
    const int n = 2 * points;
    reorder_values(a, n);

    int half = 1;
    if constexpr (Lanes::points == 2) {
        if (points >= 4) {
            first_stage_in_pairs<Rounding>(a, n, direction);
            half = 2;
        }
    }
    // Stages with groups smaller than a register, one butterfly at a time.
    for (; half < Lanes::points && half < points; half *= 2)
        scalar_stage<Real, Rounding>(a, n, half, direction);
    // An odd number of stages left: one alone, then the rest two at a time.
    const TwiddleTable<Real>& table = twiddle_table<Real>(direction);
    int stages_left = 0;
    for (int h = half; h < points; h *= 2) ++stages_left;
    if (stages_left % 2 == 1) {
        vector_stage<Lanes, Rounding>(a, n, half, table);
        half *= 2;
    }
    for (; half < points; half *= 4) fused_stages<Lanes, Rounding>(a, n, half, table);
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

}  // namespace

void fft(float* buffer, int n, int direction) {
    check_arguments(n, direction);
    transform<FloatLanes, KeepProducts>(buffer, n, direction);
}

void fft(std::int16_t n, std::int16_t direction) { fft(transform_buffer.data(), n, direction); }

void fft_rounded_products(float* buffer, int n, int direction) {
    check_arguments(n, direction);
    transform<FloatLanes, RoundProductsToInt16>(buffer, n, direction);
}

void fft_rounded_products(std::int16_t n, std::int16_t direction) {
    fft_rounded_products(transform_buffer.data(), n, direction);
}

void reorder_bit_reversed(float* buffer, int n) { reorder_values(buffer, 2 * n); }

void fft(double* buffer, int n, int direction) {
    check_arguments(n, direction);
    transform<DoubleLanes, KeepProducts>(buffer, n, direction);
}

}  // namespace dsp
