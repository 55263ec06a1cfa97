// The picture's block loops against the pass's own expressions, bit for bit: bytes to
// weighted points, power sums and the colours of mean powers, for every size and window,
// odd counts of bins, and powers from tiny to infinite and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block_kernels.h"
#include "files/sample_file.h"
#include "spectrogram.h"

namespace dsp {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RecapBlockKernels, GiveThePassesBits) {
    std::uint64_t state = 99;
    const auto next = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 33;
    };
    recap::WindowTable table;
    for (const int n : {1, 2, 8, 64, 512, 8192}) {
        table.prepare(n);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
        for (std::uint8_t& byte : bytes) byte = std::uint8_t(next());
        bytes[0] = 0, bytes[std::size_t(n - 1)] = 255;
        for (const int window : {recap::window_none, recap::window_hamming, recap::window_blackman_harris}) {
            SCOPED_TRACE(std::to_string(n) + " window " + std::to_string(window));
            const double* weights = table.weights(window);
            std::vector<double> points(std::size_t(2 * n + 1), -1.0), plain(points);
            recap::load_block_points(bytes.data(), weights, points.data(), n);
            for (int j = 0; j < n; ++j) {
                plain[std::size_t(2 * j + 1)] = sample_value(bytes[std::size_t(j)]);
                plain[std::size_t(2 * j + 2)] = 0;
            }
            recap::apply_weights(weights, plain.data(), n);
            for (std::size_t i = 0; i < points.size(); ++i) ASSERT_TRUE(same_bits(points[i], plain[i])) << i;

            // Power sums over three blocks, bins an odd count and the whole half.
            for (const int bins : {n / 2, std::max(n / 2 - 1, 0)}) {
                std::vector<double> sums(std::size_t(bins) + 1, 0.0), plain_sums(sums);
                for (int block = 0; block < 3; ++block) {
                    for (std::size_t i = 1; i < points.size(); ++i)
                        points[i] = double(std::int64_t(next() % 2000001) - 1000000) * (block == 2 ? 1e-160 : 1.0);
                    if (n >= 64) points[3] = INFINITY, points[6] = NAN;
                    recap::add_bin_powers(points.data(), n, bins, window == 1 ? 1 : 1 / 0.54, sums.data());
                    for (int b = 0; b < bins; ++b)
                        plain_sums[std::size_t(b)] += recap::bin_power(points.data(), b, n, window == 1 ? 1 : 1 / 0.54);
                }
                for (int b = 0; b <= bins; ++b) ASSERT_TRUE(same_bits(sums[std::size_t(b)], plain_sums[std::size_t(b)])) << b;
                std::vector<std::uint8_t> colours(std::size_t(bins) + 1, 0);
                for (const double scale : {recap::initial_colour_scale, 1e-9, 7.5}) {
                    recap::mean_power_colours(sums.data(), 3, bins, scale, colours.data());
                    for (int b = 0; b < bins; ++b)
                        ASSERT_EQ(int(colours[std::size_t(b)]),
                                  recap::colour_of_power(sums[std::size_t(b)] / 3.0, scale)) << b;
                    EXPECT_EQ(colours[std::size_t(bins)], 0);  // nothing past the bins
                }
            }
        }
    }
}

}  // namespace
}  // namespace dsp
