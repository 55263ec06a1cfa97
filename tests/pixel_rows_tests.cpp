// The window's rows of pixels: the 16-colour form, vector path included, gives what the plain
// table look-up gives, for every length and start and for values past 15 (text attributes).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/pixel_rows.h"

namespace dsp {
namespace {

TEST(PixelRows, SixteenColoursGiveThePlainLookUpAtEveryLengthAndStart) {
    std::mt19937 random(20261224);
    std::vector<std::uint32_t> colours(256);
    for (int i = 0; i < 256; ++i) colours[std::size_t(i)] = 0xFF000000u | (random() & 0xFFFFFFu);
    // The 16-colour table repeats its first 16 entries, as the window's does.
    std::vector<std::uint32_t> sixteen(256);
    for (int i = 0; i < 256; ++i) sixteen[std::size_t(i)] = colours[std::size_t(i & 15)];
    std::vector<std::uint8_t> source(700);
    for (auto& value : source) value = std::uint8_t(random());
    for (int start = 0; start < 17; ++start) {
        for (int count : {0, 1, 15, 16, 17, 31, 32, 33, 639, 640, 683 - start}) {
            std::vector<std::uint32_t> got(700, 7), plain(700, 7), wide(700, 7);
            colour_row_16(source.data() + start, count, colours.data(), got.data() + start);
            colour_row(source.data() + start, count, sixteen.data(), plain.data() + start);
            ASSERT_EQ(got, plain) << "start " << start << ", " << count << " pixels";
            colour_row(source.data() + start, count, colours.data(), wide.data() + start);
            for (int i = start; i < start + count; ++i)
                ASSERT_EQ(wide[std::size_t(i)], colours[source[std::size_t(i)]]);
        }
    }
}

}  // namespace
}  // namespace dsp
