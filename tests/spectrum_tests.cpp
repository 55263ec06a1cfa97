// Windows, accumulation and normalisation: the coefficient values, the level of a sine on a
// bin, averaging of identical blocks, and what clearing leaves after the size is halved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "spectrum/fft.h"
#include "live/live_state.h"
#include "spectrum/spectrum.h"

namespace dsp {
namespace {

constexpr double pi = 3.141592653589793;

// With N = 8 the Hamming value at m = 0 is (0.54 - 0.46) / 0.54 = 0.148148, and at m = 4 it is 1 /
// 0.54 = 1.851852. The peak falls exactly on m = N / 2, so the cosine's period is N, not N - 1.
TEST(Windows, CoefficientsAtKnownPoints) {
    struct Case { float (*coefficient)(int, int); int m; double value; };
    const Case cases[] = {
        {hamming_coefficient, 0, 0.148148}, {hamming_coefficient, 2, 1.0},
        {hamming_coefficient, 4, 1.851852}, {hamming_coefficient, 6, 1.0},
        {blackman_harris_coefficient, 0, 0.011667}, {blackman_harris_coefficient, 2, 0.819071},
        {blackman_harris_coefficient, 4, 2.380952},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.coefficient(c.m, 8), c.value, 2e-6) << c.m;
}

// A window's mean is the factor by which it scales a sine centred on a bin. The Blackman-Harris
// mean is 0.42323 / 0.42 = 1.00769, so levels read through it come out slightly high.
TEST(Windows, MeansKeepTheLevelOfASine) {
    double hamming = 0, blackman_harris = 0;
    for (int m = 0; m < 1024; ++m) {
        hamming += hamming_coefficient(m, 1024);
        blackman_harris += blackman_harris_coefficient(m, 1024);
    }
    EXPECT_NEAR(hamming / 1024, 1.0, 1e-5);
    EXPECT_NEAR(blackman_harris / 1024, 1.00769, 1e-5);  // divided by 0.42, not 0.42323
}

TEST(Windows, MultiplyRealAndImaginaryPartsOfTheBlockOnly) {
    const float sentinel = 77.0f;
    for (std::int16_t kind : {window_none, window_hamming, window_blackman_harris}) {
        // Point m has its real part at 2m + 1 and its imaginary part at 2m + 2. For 16 points that
        // is 1 to 32 of these 35 elements, so 0, 33 and 34 must keep the sentinel.
        std::vector<float> block(2 * 16 + 3, sentinel);
        for (int m = 0; m < 16; ++m) {
            block[2 * m + 1] = 2.0f;
            block[2 * m + 2] = -3.0f;
        }
        apply_window(kind, block.data(), 16);
        for (int m = 0; m < 16; ++m) {
            const float w = kind == window_hamming ? hamming_coefficient(m, 16)
                          : kind == window_blackman_harris ? blackman_harris_coefficient(m, 16)
                          : 1.0f;
            EXPECT_EQ(block[2 * m + 1], 2.0f * w) << kind << ", " << m;
            EXPECT_EQ(block[2 * m + 2], -3.0f * w) << kind << ", " << m;
        }
        EXPECT_EQ(block[0], sentinel);
        EXPECT_EQ(block[33], sentinel);
        EXPECT_EQ(block[34], sentinel);
    }
}

TEST(Windows, Names) {
    EXPECT_EQ(window_name(0), "No window           ");
    EXPECT_EQ(window_name(1), "Hamming window      ");
    EXPECT_EQ(window_name(2), "Black. Harris Window");
    // Names are padded to equal width.
    for (int kind = 0; kind <= 2; ++kind) EXPECT_EQ(window_name(kind).size(), 20u);
}

// M captures of one block, each windowed, transformed and accumulated into power_sum.
void accumulate_blocks(const std::vector<float>& points, std::int16_t kind, int blocks) {
    // The size must fit in 16 bits, so at most 32767 points.
    const auto n = static_cast<std::int16_t>(points.size());
    for (int b = 0; b < blocks; ++b) {
        // The block is loaded afresh each time because the window and the transform work in
        // transform_buffer itself.
        for (int m = 0; m < n; ++m) {
            transform_buffer[2 * m + 1] = points[m];
            transform_buffer[2 * m + 2] = 0.0f;
        }
        apply_window(kind, n);
        fft(n, 1);
        // This adds to power_sum and never clears it; the caller starts from zeroed sums.
        accumulate_power(n);
    }
}

// power_sum and transform_buffer are shared globals, so they are zeroed on both sides of each
// test.
class Accumulation : public ::testing::Test {
protected:
    void SetUp() override { power_sum.fill(0.0f); transform_buffer.fill(0.0f); }
    void TearDown() override { power_sum.fill(0.0f); transform_buffer.fill(0.0f); }
};

// A cosine of amplitude 127 gives |X| = 127 * 1024 / 2 = 65024 in bin 16. Divided by N that is
// 63.5, whose square is 4032.25. Dividing by the number of blocks as well makes one block and
// three agree.
TEST_F(Accumulation, SineOnABinGivesItsPowerWhateverTheNumberOfBlocks) {
    const std::int16_t n = 1024;
    std::vector<float> cosine(n);
    for (int m = 0; m < n; ++m) cosine[m] = float(127 * std::cos(2 * pi * 16 * m / n));
    for (int blocks : {1, 3}) {
        // Without this, the second pass would add its three blocks to the sum of the first.
        clear_power_sum(n);
        accumulate_blocks(cosine, window_none, blocks);
        const auto averages = static_cast<std::int16_t>(blocks);
        const float v = normalised_power(16, n, averages);
        EXPECT_NEAR(v, 4032.25, 4032.25 * 1e-5) << blocks;
        EXPECT_NEAR(10 * std::log10(1 + v), 36.06, 0.005) << blocks;
        for (int k = 0; k <= n / 2; ++k) {
            if (k == 16) continue;
            EXPECT_LT(normalised_power(k, n, averages), 1e-6) << blocks << ", " << k;
        }
    }
    // A window keeps the level within its mean: Hamming on a bin centre gives the same v.
    clear_power_sum(n);
    accumulate_blocks(cosine, window_hamming, 2);
    EXPECT_NEAR(normalised_power(16, n, 2), 4032.25, 4032.25 * 1e-4);
}

// X[0] = -5 * 256 = -1280, and (1280 / 256)^2 = 25, so the sign is lost. The other bins are
// compared with exact zero, since equal inputs cancel without rounding.
TEST_F(Accumulation, ConstantBlockHasPowerOnlyInBinZero) {
    const std::int16_t n = 256;
    accumulate_blocks(std::vector<float>(n, -5.0f), window_none, 2);
    EXPECT_FLOAT_EQ(normalised_power(0, n, 2), 25.0f);
    for (int k = 1; k <= n / 2; ++k) EXPECT_EQ(normalised_power(k, n, 2), 0.0f) << k;
}

// Bin 0 becomes 5 + 1 + 4 = 10. Accumulation stops at bin N/2 - 1 = 15, whereas clear_power_sum
// also reaches N/2.
TEST_F(Accumulation, AddsTheLowerHalfOfTheCoefficientsOnly) {
    const float sentinel = 5.0f;
    std::vector<float> sums(40, sentinel);
    std::vector<float> buffer(2 * 32 + 1);
    for (int i = 1; i <= 64; ++i) buffer[i] = float(i);
    accumulate_power(buffer.data(), sums.data(), 32);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(sums[k], sentinel + float((2 * k + 1) * (2 * k + 1)) + float((2 * k + 2) * (2 * k + 2)));
    for (int k = 16; k < 40; ++k) EXPECT_EQ(sums[k], sentinel) << k;
}

TEST_F(Accumulation, HalvingTheSizeClearsUpToTheNewHalfAndLeavesTheRest) {
    // Each sum is distinct and nonzero, so an element cleared or kept wrongly shows up.
    for (int k = 0; k < 1024; ++k) power_sum[k] = float(k + 1);  // the sums of an N = 2048 frame
    clear_power_sum(1024);
    for (int k = 0; k <= 512; ++k) ASSERT_EQ(power_sum[k], 0.0f) << k;
    for (int k = 513; k < 1024; ++k) ASSERT_EQ(power_sum[k], float(k + 1)) << k;
    // The left-over sums never reach a spectrum of the smaller size: bins from N/2 on read 0.
    for (int k : {512, 513, 1023, -1, 20000}) EXPECT_EQ(normalised_power(k, 1024, 1), 0.0f) << k;
    power_sum[4096] = 1.0f;
    clear_power_sum(8192);
    EXPECT_EQ(power_sum[4096], 0.0f);  // position N/2 included
}

}  // namespace
}  // namespace dsp
