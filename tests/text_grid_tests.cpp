// The text grids: printing at the cursor, the bottom row that scrolls only on a line end or
// a wrap, tab, backspace, and the grid read back as rows of exactly 80 characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/text_screen.h"
#include "test_support.h"

namespace dsp {
namespace {

std::string row_of(const TextGrid& grid, int row) { return test::text_row(grid.as_text(), row); }

// Characters (not bytes) of a UTF-8 line.
std::size_t characters(const std::string& line) {
    std::size_t n = 0;
    for (const char c : line)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

TEST(TextGrid, PrintsOpaqueCellsInTheColourAndAdvances) {
    TextGrid grid(30, 80);
    grid.locate(5, 15);
    grid.set_colour(14);
    EXPECT_EQ(grid.print("Serial"), 0);
    EXPECT_EQ(grid.cursor_row(), 5);
    EXPECT_EQ(grid.cursor_column(), 21);
    EXPECT_EQ(grid.cell(5, 15).character, 'S');
    EXPECT_EQ(grid.cell(5, 15).colour, 14);
    EXPECT_TRUE(grid.cell(5, 15).printed);
    EXPECT_FALSE(grid.cell(5, 21).printed);
    EXPECT_EQ(row_of(grid, 5), std::string(14, ' ') + "Serial" + std::string(60, ' '));
    grid.set_colour(3);
    grid.locate(5, 15);
    grid.print("  ");  // blanks replace what the cells held
    EXPECT_EQ(row_of(grid, 5).substr(14, 6), "  rial");
    EXPECT_EQ(grid.cell(5, 15).colour, 3);
}

TEST(TextGrid, BottomRowPrintingNeverScrollsLineEndThereDoes) {
    TextGrid grid(30, 80);
    grid.locate(1, 1);
    grid.print("top");
    grid.locate(30, 25);
    EXPECT_EQ(grid.print("Interface on COM2  Address 2F8"), 0);
    // Up to and including the very last cell of the screen: still no scroll.
    grid.locate(30, 71);
    EXPECT_EQ(grid.print("##### Hz.."), 0);
    EXPECT_EQ(grid.cursor_row(), 30);
    EXPECT_EQ(row_of(grid, 1).substr(0, 3), "top");
    EXPECT_EQ(row_of(grid, 30).substr(70), "##### Hz..");

    EXPECT_EQ(grid.line_end(), 1);
    EXPECT_EQ(grid.cursor_row(), 30);
    EXPECT_EQ(grid.cursor_column(), 1);
    EXPECT_EQ(row_of(grid, 1).substr(0, 3), "   ");
    EXPECT_EQ(row_of(grid, 29).substr(24, 9), "Interface");
    EXPECT_EQ(row_of(grid, 30), std::string(80, ' '));
    EXPECT_FALSE(grid.cell(30, 25).printed);
}

TEST(TextGrid, LineEndElsewhereMovesToTheNextRowOnly) {
    TextGrid grid(25, 80);
    grid.locate(10, 30);
    EXPECT_EQ(grid.print("Setting interface...."), 0);
    EXPECT_EQ(grid.line_end(), 0);
    EXPECT_EQ(grid.cursor_row(), 11);
    EXPECT_EQ(grid.cursor_column(), 1);
    // A text that ends in column 80 leaves the wrap pending: the line end moves one row.
    grid.locate(12, 71);
    grid.print("0123456789");
    EXPECT_EQ(grid.cursor_row(), 12);
    grid.line_end();
    EXPECT_EQ(grid.cursor_row(), 13);
}

TEST(TextGrid, TextPastColumnEightyWrapsAndScrollsOnlyBelowTheBottomRow) {
    TextGrid grid(25, 80);
    grid.locate(3, 75);
    EXPECT_EQ(grid.print("abcdefghij"), 0);
    EXPECT_EQ(row_of(grid, 3).substr(74), "abcdef");
    EXPECT_EQ(row_of(grid, 4).substr(0, 5), "ghij ");
    EXPECT_EQ(grid.cursor_row(), 4);
    EXPECT_EQ(grid.cursor_column(), 5);

    grid.locate(1, 1);
    grid.print("first");
    grid.locate(25, 78);
    EXPECT_EQ(grid.print("xyz!"), 1);
    EXPECT_EQ(row_of(grid, 24).substr(77), "xyz");
    EXPECT_EQ(row_of(grid, 25).substr(0, 2), "! ");
    EXPECT_EQ(row_of(grid, 1).substr(0, 5), "     ");  // "first" scrolled off
    EXPECT_EQ(grid.cursor_row(), 25);
    EXPECT_EQ(grid.cursor_column(), 2);
}

TEST(TextGrid, TabMovesToTheColumnOrToItOnTheNextRow) {
    TextGrid grid(30, 80);
    grid.locate(18, 10);
    grid.print("Sampling rate  Hz  ");
    EXPECT_EQ(grid.tab(30), 0);
    EXPECT_EQ(grid.cursor_row(), 18);
    EXPECT_EQ(grid.cursor_column(), 30);
    grid.print("1 ");
    EXPECT_EQ(grid.tab(30), 0);  // already past it: next row
    EXPECT_EQ(grid.cursor_row(), 19);
    EXPECT_EQ(grid.cursor_column(), 30);
    EXPECT_FALSE(grid.cell(19, 1).printed);  // tab moves, it does not blank
    grid.locate(30, 50);
    EXPECT_EQ(grid.tab(10), 1);  // from the bottom row to the next: a scroll
    EXPECT_EQ(grid.cursor_row(), 30);
    EXPECT_EQ(grid.cursor_column(), 10);
}

TEST(TextGrid, BackspaceBlanksTheCellBeforeTheCursor) {
    TextGrid grid(30, 80);
    grid.locate(24, 46);
    grid.print("25");
    grid.backspace();
    EXPECT_EQ(grid.cursor_column(), 47);
    EXPECT_EQ(row_of(grid, 24).substr(45, 2), "2 ");
    grid.print("5");
    EXPECT_EQ(row_of(grid, 24).substr(45, 2), "25");
    // At column 1 it takes back the last character of the row above.
    grid.locate(5, 78);
    grid.print("abc");
    grid.print("d");
    grid.backspace();
    grid.backspace();
    EXPECT_EQ(grid.cursor_row(), 5);
    EXPECT_EQ(grid.cursor_column(), 80);
    EXPECT_EQ(row_of(grid, 5).substr(77), "ab ");
    grid.locate(1, 1);
    grid.backspace();  // nothing before the first cell
    EXPECT_EQ(grid.cursor_row(), 1);
    EXPECT_EQ(grid.cursor_column(), 1);
}

TEST(TextGrid, AsTextHasRowsOfExactlyTheColumnsInCharacters) {
    TextGrid grid(25, 80);
    grid.locate(2, 1);
    grid.print(std::string(80, char(205)));
    grid.locate(3, 40);
    grid.print(std::string{char(219), char(0), char(1), char(176), 'x'});
    grid.locate(25, 1);
    grid.print(std::string(80, 'z'));
    const std::string text = grid.as_text();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size());  // a line end after every row, the last one too
    ASSERT_EQ(lines.size(), 25u);
    for (const std::string& line : lines) EXPECT_EQ(characters(line), 80u) << line;
    std::string doubles;
    for (int i = 0; i < 80; ++i) doubles += "\u2550";
    EXPECT_EQ(lines[1], doubles);
    EXPECT_EQ(lines[2].substr(39), "\u2588 \u263A\u2591x" + std::string(36, ' '));
    EXPECT_EQ(lines[0], std::string(80, ' '));
    EXPECT_EQ(lines[24], std::string(80, 'z'));
}

TEST(TextGrid, ClearBlanksEverythingAndChangedCellsAreReported) {
    TextGrid grid(30, 80);
    grid.take_changed_cells();
    grid.locate(2, 3);
    grid.print("ab");
    std::vector<bool> changed = grid.take_changed_cells();
    ASSERT_EQ(changed.size(), 30u * 80u);
    EXPECT_TRUE(changed[80 + 2]);
    EXPECT_TRUE(changed[80 + 3]);
    EXPECT_FALSE(changed[80 + 4]);
    EXPECT_FALSE(grid.take_changed_cells()[80 + 2]);
    const auto g = grid.generation();
    grid.clear();
    EXPECT_GT(grid.generation(), g);
    EXPECT_EQ(grid.cursor_row(), 1);
    EXPECT_EQ(grid.cursor_column(), 1);
    EXPECT_FALSE(grid.cell(2, 3).printed);
    EXPECT_EQ(row_of(grid, 2), std::string(80, ' '));
    // Positions outside the grid are kept inside it.
    grid.locate(99, 0);
    EXPECT_EQ(grid.cursor_row(), 30);
    EXPECT_EQ(grid.cursor_column(), 1);
}

}  // namespace
}  // namespace dsp
