// The transform: bit for bit the same as the plain loop below for every size and both
// directions, close to a double-precision DFT, and the known transforms of small blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fault.h"
#include "fft.h"
#include "fft_paths.h"
#include "live_state.h"

namespace dsp {
namespace {

// The algorithm as plainly as it can be written: 1-based interleaved buffer, reordering,
// then the stages with the rotated twiddle factor, every value stored in Real. round_product
// is applied to tempr and tempi (identity for the plain transform).
template <class Real, class RoundProduct>
void plain_fft(Real* a, int points, int direction, Real pi, RoundProduct round_product) {
    const int n = 2 * points;
    int j = 1;
    for (int i = 1; i <= n - 1; i += 2) {
        if (i < j) {
            Real t = a[i]; a[i] = a[j]; a[j] = t;
            t = a[i + 1]; a[i + 1] = a[j + 1]; a[j + 1] = t;
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j = j - m;
            m = m / 2;
        }
        j = j + m;
    }
    int mmax = 2;
    while (n > mmax) {
        const int istep = 2 * mmax;
        const Real theta = (2 * pi) / Real(mmax * direction);
        const Real wpr = Real(std::cos(double(theta)));
        const Real wpi = Real(std::sin(double(theta)));
        Real wr = 1;
        Real wi = 0;
        for (int m = 1; m <= mmax - 1; m += 2) {
            for (int i = m; i <= n; i += istep) {
                const int jj = i + mmax;
                const Real tempr = round_product(Real(wr * a[jj] - wi * a[jj + 1]));
                const Real tempi = round_product(Real(wr * a[jj + 1] + wi * a[jj]));
                a[jj] = a[i] - tempr;
                a[jj + 1] = a[i + 1] - tempi;
                a[i] = a[i] + tempr;
                a[i + 1] = a[i + 1] + tempi;
            }
            const Real wtemp = wr;
            wr = wpr * wr - wpi * wi;
            wi = wpr * wi + wpi * wtemp;
        }
        mmax = istep;
    }
}

const auto keep = [](auto t) { return t; };

// Nearest 16-bit integer, halves to even, limited to the 16-bit range.
float round_to_int16(float t) {
    if (t > 32767.0f) return 32767.0f;
    if (t < -32768.0f) return -32768.0f;
    return std::nearbyint(t);
}

constexpr double double_pi = 3.141592653589793;

// A block of 1-based interleaved values: converter-like integers with imaginary part 0, or
// arbitrary complex values.
template <class Real>
std::vector<Real> random_block(int points, std::uint32_t seed, bool complex_values,
                               double amplitude = 128) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-amplitude, amplitude);
    std::vector<Real> block(2 * points + 1, Real(0));
    for (int m = 0; m < points; ++m) {
        if (complex_values) {
            block[2 * m + 1] = Real(value(generator));
            block[2 * m + 2] = Real(value(generator));
        } else {
            block[2 * m + 1] = Real(std::floor(value(generator)));
        }
    }
    return block;
}

// Index of the first value whose bits differ, or -1.
template <class Real>
int first_difference(const std::vector<Real>& a, const std::vector<Real>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(Real)) != 0) return int(i);
    }
    return -1;
}

// The transform as the programs call it, and each instruction-set path this machine can run.
template <class Real>
struct Path {
    const char* name;
    void (*transform)(Real*, int, int);
};

std::vector<Path<float>> float_paths() {
    std::vector<Path<float>> all = {{"chosen", fft}, {"SSE2", fft_paths::fft_sse2}};
    if (fft_paths::avx2_available()) all.push_back({"AVX2", fft_paths::fft_avx2});
    return all;
}

std::vector<Path<float>> rounded_products_paths() {
    std::vector<Path<float>> all = {{"chosen", fft_rounded_products},
                                    {"SSE2", fft_paths::fft_rounded_products_sse2}};
    if (fft_paths::avx2_available()) all.push_back({"AVX2", fft_paths::fft_rounded_products_avx2});
    return all;
}

std::vector<Path<double>> double_paths() {
    std::vector<Path<double>> all = {{"chosen", fft}, {"SSE2", fft_paths::fft_sse2}};
    if (fft_paths::avx2_available()) all.push_back({"AVX2", fft_paths::fft_avx2});
    return all;
}

TEST(Fft, EqualsThePlainLoopBitForBitForEverySizeAndDirection) {
    for (const Path<float>& path : float_paths()) {
        for (int points = 2; points <= 8192; points *= 2) {
            for (int direction : {1, -1}) {
                for (bool complex_values : {false, true}) {
                    std::vector<float> fast =
                        random_block<float>(points, std::uint32_t(points), complex_values);
                    std::vector<float> plain = fast;
                    path.transform(fast.data(), points, direction);
                    plain_fft(plain.data(), points, direction, transform_pi, keep);
                    EXPECT_EQ(first_difference(fast, plain), -1)
                        << path.name << ", " << points << " points, direction " << direction
                        << ", complex " << complex_values;
                }
            }
        }
    }
}

TEST(Fft, VariantsEqualTheirPlainLoopsBitForBit) {
    for (int points = 2; points <= 8192; points *= 2) {
        // Rounded products, with loud blocks whose products run past the 16-bit range.
        for (const Path<float>& path : rounded_products_paths()) {
            for (double amplitude : {128.0, 3000.0}) {
                std::vector<float> fast =
                    random_block<float>(points, 7u + std::uint32_t(points), false, amplitude);
                std::vector<float> plain = fast;
                path.transform(fast.data(), points, 1);
                plain_fft(plain.data(), points, 1, transform_pi, round_to_int16);
                EXPECT_EQ(first_difference(fast, plain), -1)
                    << path.name << ", " << points << " points, amplitude " << amplitude;
            }
        }
        // Double precision, both directions.
        for (const Path<double>& path : double_paths()) {
            for (int direction : {1, -1}) {
                for (bool complex_values : {false, true}) {
                    std::vector<double> fast =
                        random_block<double>(points, 11u + std::uint32_t(points), complex_values);
                    std::vector<double> plain = fast;
                    path.transform(fast.data(), points, direction);
                    plain_fft(plain.data(), points, direction, double_pi, keep);
                    EXPECT_EQ(first_difference(fast, plain), -1)
                        << path.name << ", " << points << " points, double, direction "
                        << direction << ", complex " << complex_values;
                }
            }
        }
    }
}

TEST(Fft, AgreesWithADoublePrecisionDft) {
    for (int points = 8; points <= 8192; points *= 2) {
        for (int direction : {1, -1}) {
            if (direction == -1 && points > 2048) continue;  // the same code; spare the O(N^2) sums
            // e^(2 pi i direction r / N) for r = m k mod N.
            std::vector<std::complex<double>> roots(points);
            for (int r = 0; r < points; ++r)
                roots[r] = std::polar(1.0, 2 * double_pi * direction * r / points);
            const std::vector<float> block = random_block<float>(points, 99u, true);
            std::vector<float> fast = block;
            fft(fast.data(), points, direction);
            std::vector<double> rounded = std::vector<double>(block.begin(), block.end());
            fft(rounded.data(), points, direction);
            double worst_single = 0;
            double worst_double = 0;
            for (int k = 0; k < points; ++k) {
                std::complex<double> sum = 0;
                for (int m = 0; m < points; ++m) {
                    sum += std::complex<double>(block[2 * m + 1], block[2 * m + 2]) *
                           roots[(std::int64_t(m) * k) % points];
                }
                worst_single = std::max(worst_single,
                    std::abs(sum - std::complex<double>(fast[2 * k + 1], fast[2 * k + 2])));
                worst_double = std::max(worst_double,
                    std::abs(sum - std::complex<double>(rounded[2 * k + 1], rounded[2 * k + 2])));
            }
            // The values reach 128 * sqrt(2N). The twiddle factor rotated in single precision
            // drifts by a few units in the last place per step, so the error grows with N.
            const double scale = 128.0 * std::sqrt(2.0 * points);
            EXPECT_LT(worst_single, 1e-5 * scale * std::log2(points)) << points;
            EXPECT_LT(worst_double, 1e-12 * scale * std::log2(points)) << points;
        }
    }
}

TEST(Fft, ReorderingOfEightPoints) {
    std::vector<float> block(17, 0.0f);
    for (int m = 0; m < 8; ++m) {
        block[2 * m + 1] = float(m);
        block[2 * m + 2] = float(10 * m);
    }
    reorder_bit_reversed(block.data(), 8);
    const int order[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(block[2 * m + 1], float(order[m])) << m;
        EXPECT_EQ(block[2 * m + 2], float(10 * order[m])) << m;
    }
}

// Transforms of known blocks: x(m) for m = 0 .. N-1 and the expected X(k).
TEST(Fft, KnownTransforms) {
    struct Case {
        const char* name;
        int points;
        int direction;
        std::complex<double> (*x)(int m, int points);
        std::complex<double> (*expected)(int k, int points);
    };
    const Case cases[] = {
        {"impulse", 64, 1, [](int m, int) { return std::complex<double>(m == 0 ? 1 : 0); },
         [](int, int) { return std::complex<double>(1); }},
        {"constant", 256, 1, [](int, int) { return std::complex<double>(-3.5); },
         [](int k, int n) { return std::complex<double>(k == 0 ? -3.5 * n : 0); }},
        {"cosine at bin 3", 64, 1,
         [](int m, int n) { return std::complex<double>(std::cos(2 * double_pi * 3 * m / n)); },
         [](int k, int) { return std::complex<double>(k == 3 || k == 61 ? 32 : 0); }},
        {"sine at bin 3, +1", 64, 1,
         [](int m, int n) { return std::complex<double>(std::sin(2 * double_pi * 3 * m / n)); },
         [](int k, int) { return std::complex<double>(0, k == 3 ? 32 : k == 61 ? -32 : 0); }},
        {"sine at bin 3, -1", 64, -1,
         [](int m, int n) { return std::complex<double>(std::sin(2 * double_pi * 3 * m / n)); },
         [](int k, int) { return std::complex<double>(0, k == 3 ? -32 : k == 61 ? 32 : 0); }},
    };
    for (const Case& c : cases) {
        std::vector<float> block(2 * c.points + 1, 0.0f);
        for (int m = 0; m < c.points; ++m) {
            block[2 * m + 1] = float(c.x(m, c.points).real());
            block[2 * m + 2] = float(c.x(m, c.points).imag());
        }
        fft(block.data(), c.points, c.direction);
        for (int k = 0; k < c.points; ++k) {
            const std::complex<double> want = c.expected(k, c.points);
            EXPECT_NEAR(block[2 * k + 1], want.real(), 1e-4) << c.name << ", X(" << k << ")";
            EXPECT_NEAR(block[2 * k + 2], want.imag(), 1e-4) << c.name << ", X(" << k << ")";
        }
    }
}

TEST(Fft, ForwardThenBackwardGivesTheBlockTimesN) {
    for (int points : {8, 1024, 8192}) {
        const std::vector<float> block = random_block<float>(points, 5u, false);
        std::vector<float> work = block;
        fft(work.data(), points, 1);
        fft(work.data(), points, -1);
        for (int i = 1; i <= 2 * points; ++i)
            ASSERT_NEAR(work[i], block[i] * float(points), 1e-4 * 128 * points) << points << ", " << i;
    }
}

TEST(Fft, OnTransformBufferTouchesOnlyPositionsOneTo2N) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::int16_t points : {std::int16_t(8), std::int16_t(1024), std::int16_t(8192)}) {
        transform_buffer.fill(nan);
        const std::vector<float> block = random_block<float>(points, 3u, false);
        std::copy(block.begin() + 1, block.end(), transform_buffer.begin() + 1);
        std::vector<float> plain = block;
        plain_fft(plain.data(), points, 1, transform_pi, keep);
        fft(points, 1);
        EXPECT_TRUE(std::isnan(transform_buffer[0]));
        for (int i = 1; i <= 2 * points; ++i) ASSERT_EQ(transform_buffer[i], plain[i]) << i;
        for (std::size_t i = 2 * std::size_t(points) + 1; i < transform_buffer.size(); ++i)
            ASSERT_TRUE(std::isnan(transform_buffer[i])) << i;
    }
    transform_buffer.fill(0.0f);
}

TEST(Fft, SizesAndDirectionsOutsideTheBufferAreFaults) {
    const std::int16_t bad[][2] = {{0, 1}, {1, 1}, {12, 1}, {16384, 1}, {-8, 1}, {64, 0}, {64, 2}};
    std::vector<float> single(2 * 16384 + 1, 0.0f);
    std::vector<double> wide(2 * 16384 + 1, 0.0);
    for (const auto& args : bad) {
        EXPECT_THROW(fft(args[0], args[1]), Fault) << args[0] << ", " << args[1];
        EXPECT_THROW(fft_rounded_products(args[0], args[1]), Fault) << args[0] << ", " << args[1];
        // The same limits on any buffer, however large.
        EXPECT_THROW(fft(single.data(), args[0], args[1]), Fault) << args[0] << ", " << args[1];
        EXPECT_THROW(fft(wide.data(), args[0], args[1]), Fault) << args[0] << ", " << args[1];
    }
}

}  // namespace
}  // namespace dsp
