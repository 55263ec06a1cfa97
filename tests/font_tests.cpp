// The font file: its four blocks, the glyphs the programs rely on (letters, blanks, the
// box-drawing and block characters in every cell size), the copy built into the library,
// the 8 x 16 text cell drawn on the graphics screen, and that the file is what
// tools/make_fonts.py makes from the installed fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/screen16.h"
#include "machine/text_font.h"
#include "test_support.h"

namespace dsp {
extern const std::uint8_t embedded_allfonts[];
extern const std::size_t embedded_allfonts_size;
}  // namespace dsp

namespace dsp {
namespace {

struct Block {
    std::size_t offset;
    int height;
    std::uint8_t full_row;  // the pixels of one character cell's width
};
// Block 0 is drawn 6 pixels apart, so its cells are 6 pixels wide.
constexpr Block blocks[4] = {{0, 8, 0xFC}, {2048, 8, 0xFF}, {4096, 14, 0xFF}, {7680, 16, 0xFF}};

std::string font_file() { return test::read_file(std::string(DSP_SOURCE_DIR) + "/data/allfonts"); }

std::uint8_t row_of(const std::string& font, const Block& b, int code, int row) {
    return static_cast<std::uint8_t>(font[b.offset + std::size_t(b.height * code + row)]);
}

int ink_count(std::uint8_t bits) { return __builtin_popcount(bits); }

TEST(FontFile, HasFourBlocksAndIsTheCopyInTheLibrary) {
    const std::string font = font_file();
    ASSERT_EQ(font.size(), 11776u);
    ASSERT_EQ(embedded_allfonts_size, font.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(embedded_allfonts), embedded_allfonts_size), font);
    // "A": bytes 520-527 in block 0 and 8720-8735 in block 3, ink in every block.
    for (const Block& b : blocks) {
        int ink = 0;
        for (int r = 0; r < b.height; ++r) ink += ink_count(row_of(font, b, 'A', r));
        EXPECT_GT(ink, 8) << "block at " << b.offset;
    }
    EXPECT_EQ(blocks[0].offset + 8 * 65, 520u);
    EXPECT_EQ(blocks[3].offset + 16 * 65, 8720u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(glyph_8x16('A')), 16), font.substr(8720, 16));
}

TEST(FontFile, BlankCodesAreBlankAndPrintableAsciiHasInk) {
    const std::string font = font_file();
    for (const Block& b : blocks) {
        for (int code : {0, 32}) {
            for (int r = 0; r < b.height; ++r)
                EXPECT_EQ(row_of(font, b, code, r), 0) << b.offset << " code " << code;
        }
        for (int code = 33; code < 127; ++code) {
            int ink = 0;
            for (int r = 0; r < b.height; ++r) ink += ink_count(row_of(font, b, code, r));
            EXPECT_GT(ink, 0) << b.offset << " code " << code;
            // In the narrow font the glyph must leave the sixth column free for spacing.
            if (b.offset == 0) {
                for (int r = 0; r < b.height; ++r)
                    EXPECT_EQ(row_of(font, b, code, r) & 0x07, 0) << "code " << code;
            }
        }
    }
}

TEST(FontFile, FullBlockAndDoubleLineFillTheCellWidth) {
    const std::string font = font_file();
    for (const Block& b : blocks) {
        SCOPED_TRACE("block at " + std::to_string(b.offset));
        for (int r = 0; r < b.height; ++r) EXPECT_EQ(row_of(font, b, 219, r), b.full_row) << r;
        // 205: two full rows with one blank row between them, nothing else.
        std::vector<int> inked;
        for (int r = 0; r < b.height; ++r) {
            const std::uint8_t bits = row_of(font, b, 205, r);
            if (bits) {
                inked.push_back(r);
                EXPECT_EQ(bits, b.full_row) << r;
            }
        }
        ASSERT_EQ(inked.size(), 2u);
        EXPECT_EQ(inked[1] - inked[0], 2);
    }
}

// Each box-drawing character meets the cell's edges with as many strokes as its arms have,
// at the same places in every character, so neighbouring cells join up.
TEST(FontFile, BoxDrawingArmsReachTheEdgesAndJoin) {
    // Arms up, down, left, right of codes 179-218 (0 none, 1 single, 2 double).
    const char* arms[40] = {"1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200",
                            "0220", "2020", "2010", "1020", "0110", "1001", "1011", "0111",
                            "1101", "0011", "1111", "1102", "2201", "2002", "0202", "2022",
                            "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211",
                            "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101"};
    const std::string font = font_file();
    for (const Block& b : blocks) {
        const int width = b.full_row == 0xFC ? 6 : 8;
        const std::uint8_t single_column = row_of(font, b, 179, 0);  // │ at the top edge
        const std::uint8_t double_columns = row_of(font, b, 186, 0);  // ║
        ASSERT_EQ(ink_count(single_column), 1);
        ASSERT_EQ(ink_count(double_columns), 2);
        for (int i = 0; i < 40; ++i) {
            const int code = 179 + i;
            SCOPED_TRACE("block at " + std::to_string(b.offset) + " code " + std::to_string(code));
            const int up = arms[i][0] - '0', down = arms[i][1] - '0';
            const int left = arms[i][2] - '0', right = arms[i][3] - '0';
            const auto at_weight = [&](int w) -> std::uint8_t {
                return w == 0 ? 0 : w == 1 ? single_column : double_columns;
            };
            EXPECT_EQ(row_of(font, b, code, 0), at_weight(up));
            EXPECT_EQ(row_of(font, b, code, b.height - 1), at_weight(down));
            // The left and right edge columns, as a mask of rows.
            const auto column_rows = [&](int column) {
                std::uint32_t rows = 0;
                for (int r = 0; r < b.height; ++r)
                    if (row_of(font, b, code, r) & (0x80 >> column)) rows |= 1u << r;
                return rows;
            };
            const auto rows_of = [&](int w) -> std::uint32_t {
                if (w == 0) return 0;
                std::uint32_t rows = 0;
                for (int r = 0; r < b.height; ++r)
                    if (row_of(font, b, w == 1 ? 196 : 205, r)) rows |= 1u << r;
                return rows;
            };
            EXPECT_EQ(column_rows(0), rows_of(left));
            EXPECT_EQ(column_rows(width - 1), rows_of(right));
        }
    }
}

TEST(TextCell, IsDrawnOpaqueInItsColourOnTheGraphicsScreen) {
    auto screen = std::make_unique<Screen16>();
    screen->box_filled(0, 0, 639, 479, 1);
    draw_text_cell_640(*screen, 2, 3, TextCell{'A', 14, true});
    const std::uint8_t* glyph = glyph_8x16('A');
    for (int y = 15; y <= 32; ++y) {
        for (int x = 15; x <= 24; ++x) {
            const bool inside = x >= 16 && x < 24 && y >= 16 && y < 32;
            const int expected = !inside ? 1 : (glyph[y - 16] & (0x80 >> (x - 16))) ? 14 : 0;
            EXPECT_EQ(screen->pixel(x, y), expected) << x << "," << y;
        }
    }
    draw_text_cell_640(*screen, 30, 80, TextCell{219, 7, true});  // the last cell
    EXPECT_EQ(screen->pixel(639, 479), 7);
    EXPECT_EQ(screen->pixel(632, 464), 7);
    draw_text_cell_640(*screen, 31, 1, TextCell{219, 7, true});  // no such row: nothing
    draw_text_cell_640(*screen, 1, 81, TextCell{219, 7, true});
    EXPECT_EQ(screen->pixel(0, 0), 1);
}

TEST(FontFile, IsWhatTheFontScriptMakesNow) {
    const char* python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) ||
        !std::filesystem::exists("/usr/share/consolefonts/spleen-5x8.psfu.gz") ||
        !std::filesystem::exists("/usr/share/consolefonts/spleen-8x16.psfu.gz"))
        GTEST_SKIP() << "needs /usr/bin/python3 and the Spleen console fonts (fonts-spleen)";
    test::TempDir dir;
    const std::string out = dir.file("allfonts");
    const std::string command = std::string(python) + " " + DSP_SOURCE_DIR +
                                "/tools/make_fonts.py " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(test::read_file(out) == font_file())
        << "data/allfonts differs from what tools/make_fonts.py makes: rerun the script";
}

}  // namespace
}  // namespace dsp
