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
#include <string>
#include <thread>
#include <vector>

#include "fault.h"
#include "spectrum/fft.h"
#include "spectrum/fft_paths.h"
#include "live/live_state.h"

namespace dsp {
namespace {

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

// The transform as the programs call it, and each path this machine can run but the plain
// loop itself.
template <class Real>
struct Path {
    std::string name;
    void (*transform)(Real*, int, int);
};

std::vector<Path<float>> float_paths() {
    std::vector<Path<float>> all = {{"chosen", fft}};
    for (const fft_paths::Path& path : fft_paths::runnable_paths())
        all.push_back({path.name, path.single});
    return all;
}

std::vector<Path<float>> rounded_products_paths() {
    std::vector<Path<float>> all = {{"chosen", fft_rounded_products}};
    for (const fft_paths::Path& path : fft_paths::runnable_paths())
        all.push_back({path.name, path.rounded_products});
    return all;
}

std::vector<Path<double>> double_paths() {
    std::vector<Path<double>> all = {{"chosen", fft}};
    for (const fft_paths::Path& path : fft_paths::runnable_paths())
        all.push_back({path.name, path.double_precision});
    return all;
}

// The plain loop of the reference path in each precision and rounding.
void plain_fft(float* buffer, int points, int direction) {
    fft_paths::reference_path.single(buffer, points, direction);
}
void plain_fft(double* buffer, int points, int direction) {
    fft_paths::reference_path.double_precision(buffer, points, direction);
}
void plain_fft_rounded_products(float* buffer, int points, int direction) {
    fft_paths::reference_path.rounded_products(buffer, points, direction);
}

// Runs every path on its own copy of the block and expects the bits the plain loop gives.
template <class Real>
void expect_bits_of_plain_loop(const std::vector<Path<Real>>& paths, const std::vector<Real>& block,
                               int points, int direction, void (*plain)(Real*, int, int),
                               const std::string& what) {
    std::vector<Real> expected = block;
    plain(expected.data(), points, direction);
    for (const Path<Real>& path : paths) {
        std::vector<Real> fast = block;
        path.transform(fast.data(), points, direction);
        EXPECT_EQ(first_difference(fast, expected), -1)
            << path.name << ", " << what << ", " << points << " points, direction " << direction;
    }
}

TEST(Fft, EqualsThePlainLoopBitForBitForEverySizeAndDirection) {
    for (int points = 2; points <= 8192; points *= 2) {
        for (int direction : {1, -1}) {
            for (bool complex_values : {false, true}) {
                expect_bits_of_plain_loop(
                    float_paths(), random_block<float>(points, std::uint32_t(points), complex_values),
                    points, direction, plain_fft,
                    complex_values ? "complex" : "real");
            }
        }
    }
}

TEST(Fft, VariantsEqualTheirPlainLoopsBitForBit) {
    for (int points = 2; points <= 8192; points *= 2) {
        // Rounded products, with loud blocks whose products run past the 16-bit range.
        for (double amplitude : {128.0, 3000.0}) {
            expect_bits_of_plain_loop(
                rounded_products_paths(),
                random_block<float>(points, 7u + std::uint32_t(points), false, amplitude), points,
                1, plain_fft_rounded_products,
                "rounded products, amplitude " + std::to_string(amplitude));
        }
        // Double precision, both directions.
        for (int direction : {1, -1}) {
            for (bool complex_values : {false, true}) {
                expect_bits_of_plain_loop(
                    double_paths(),
                    random_block<double>(points, 11u + std::uint32_t(points), complex_values),
                    points, direction, plain_fft,
                    complex_values ? "double, complex" : "double, real");
            }
        }
    }
}

// Blocks where the roundings of the products and the signs of zeros show: values picked at
// random from signed zeros, values that round to zero or lie halfway between integers,
// denormals and values past the 16-bit range; and a block whose first half is -0 and whose
// second half is -0.25, so that the first stages meet -0 with products that round to zero.
template <class Real>
std::vector<Real> awkward_block(int points, std::uint32_t seed, bool halves) {
    const Real values[] = {Real(0.0),  Real(-0.0), Real(0.25),  Real(-0.25), Real(0.5),
                           Real(-0.5), Real(1.5),  Real(-2.5),  Real(1e-40), Real(-1e-40),
                           Real(3.0),  Real(-7.0), Real(40000), Real(-40000)};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    std::vector<Real> block(2 * points + 1, Real(0));
    for (int i = 1; i <= 2 * points; ++i)
        block[std::size_t(i)] = halves ? (i <= points ? Real(-0.0) : Real(-0.25))
                                       : values[pick(generator)];
    return block;
}

TEST(Fft, EveryPathKeepsSignedZerosAndRoundsHalvesLikeThePlainLoop) {
    for (int points = 2; points <= 8192; points *= 2) {
        for (int direction : {1, -1}) {
            for (bool halves : {false, true}) {
                const std::uint32_t seed = std::uint32_t(points) + 17u;
                const std::string what = halves ? "-0 against -0.25" : "awkward values";
                expect_bits_of_plain_loop(float_paths(), awkward_block<float>(points, seed, halves),
                                          points, direction, plain_fft, what);
                expect_bits_of_plain_loop(rounded_products_paths(),
                                          awkward_block<float>(points, seed, halves), points,
                                          direction, plain_fft_rounded_products,
                                          "rounded products, " + what);
                expect_bits_of_plain_loop(double_paths(), awkward_block<double>(points, seed, halves),
                                          points, direction, plain_fft, "double, " + what);
            }
        }
    }
}

// Each thread has its own work area: transforms on several threads at once keep their bits.
TEST(Fft, TransformsOnSeveralThreadsAtOnceKeepThePlainBits) {
    const int sizes[] = {64, 512, 1024, 8192};
    std::vector<int> differences(std::size(sizes), -1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(sizes); ++t) {
        threads.emplace_back([&, t] {
            const int points = sizes[t];
            const std::vector<float> block = random_block<float>(points, 23u + std::uint32_t(t), true);
            std::vector<float> plain = block;
            plain_fft(plain.data(), points, 1);
            for (int round = 0; round < 50 && differences[t] == -1; ++round) {
                std::vector<float> fast = block;
                fft(fast.data(), points, 1);
                differences[t] = first_difference(fast, plain);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < std::size(sizes); ++t)
        EXPECT_EQ(differences[t], -1) << sizes[t] << " points";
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
        plain_fft(plain.data(), points, 1);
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
