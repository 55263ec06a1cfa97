// The window's rows of pixels: the 16-colour form, vector path and streamed stores included,
// gives what the plain table look-up gives, for every length and start (every alignment of
// the pixels) and for values past 15 (text attributes);
// the changed pieces of a row, in each form, are exactly those a byte-by-byte comparison
// finds; the rows marked as drawn in are walked in order without one skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/pixel_rows.h"
#include "machine/row_marks.h"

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
            std::vector<std::uint32_t> got(700, 7), streamed(700, 7), plain(700, 7), wide(700, 7);
            colour_row_16(source.data() + start, count, colours.data(), got.data() + start);
            colour_row_16_streamed(source.data() + start, count, colours.data(), streamed.data() + start);
            streamed_rows_written();
            colour_row(source.data() + start, count, sixteen.data(), plain.data() + start);
            ASSERT_EQ(got, plain) << "start " << start << ", " << count << " pixels";
            ASSERT_EQ(streamed, plain) << "streamed, start " << start << ", " << count << " pixels";
            colour_row(source.data() + start, count, colours.data(), wide.data() + start);
            for (int i = start; i < start + count; ++i)
                ASSERT_EQ(wide[std::size_t(i)], colours[source[std::size_t(i)]]);
        }
    }
}

TEST(PixelRows, ChangedPiecesAreThoseThatDifferAndTheShownRowBecomesTheNewOne) {
    using Take = RowPieces (*)(const std::uint8_t*, std::uint8_t*, int);
    std::vector<Take> forms{take_changed_pieces, take_changed_pieces_sse2};
    if (changed_pieces_avx2_available()) forms.push_back(take_changed_pieces_avx2);
    for (const Take take : forms) {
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

TEST(RowMarks, NextMarkedWalksEveryMarkedRowInOrder) {
    std::mt19937 random(480);
    for (const int rows : {1, 63, 64, 65, 200, 400, 480}) {
        for (int round = 0; round < 50; ++round) {
            RowMarks marks(rows);
            marks.forget();
            for (int k = int(random() % 6); k > 0; --k) {
                const int first = int(random() % unsigned(rows + 10)) - 5;
                marks.mark(first, first + int(random() % 70));
            }
            std::vector<int> walked, expected;
            for (int row = marks.next_marked(0); row < rows; row = marks.next_marked(row + 1)) walked.push_back(row);
            for (int row = 0; row < rows; ++row)
                if (marks.marked(row)) expected.push_back(row);
            ASSERT_EQ(walked, expected) << rows << " rows";
            EXPECT_EQ(marks.next_marked(rows), rows);
        }
    }
}

}  // namespace
}  // namespace dsp
