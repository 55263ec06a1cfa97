// The window's rows of pixels: the changed pieces of a row are exactly those a byte-by-byte
// comparison finds, and the shown row becomes the new one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/pixel_rows.h"

namespace dsp {
namespace {

TEST(PixelRows, ChangedPiecesAreThoseThatDifferAndTheShownRowBecomesTheNewOne) {
    {
        const auto take = take_changed_pieces;
        std::mt19937 random(1224);
        for (int width : {0, 1, 31, 32, 33, 100, 320, 640, 1000}) {
            for (int round = 0; round < 200; ++round) {
                std::vector<std::uint8_t> row(std::size_t(width) + 1), shown(std::size_t(width) + 1);
                for (int i = 0; i < width; ++i) row[std::size_t(i)] = shown[std::size_t(i)] = std::uint8_t(random());
                // A few single bytes changed, at the pieces' edges too, or none.
                const int changes = int(random() % 4);
                for (int k = 0; k < changes && width > 0; ++k) row[std::size_t(random() % unsigned(width))] ^= std::uint8_t(1 + random() % 255);
                shown[std::size_t(width)] = 0x5A;  // one past the row: never touched
                RowPieces expected = 0;
                for (int i = 0; i < width; ++i)
                    if (row[std::size_t(i)] != shown[std::size_t(i)]) expected |= RowPieces(1) << (i / row_piece_width);
                ASSERT_EQ(take(row.data(), shown.data(), width), expected) << width << " columns";
                for (int i = 0; i < width; ++i) ASSERT_EQ(shown[std::size_t(i)], row[std::size_t(i)]) << "column " << i;
                ASSERT_EQ(shown[std::size_t(width)], 0x5A);
            }
        }
    }
}

}  // namespace
}  // namespace dsp
