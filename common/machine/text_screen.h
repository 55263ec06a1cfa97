// A grid of character cells with a cursor: the 80 x 25 text screen, and the 80 x 30 text
// grid printed over the 640 x 480 graphics screen. Rows and columns count from 1. Printing
// writes opaque cells (character and colour on black) at the cursor and advances it; a line
// end moves to column 1 of the next row and scrolls when on the bottom row; printing on the
// bottom row without a line end never scrolls (a text that runs past column 80 continues on
// the next row, scrolling only below the bottom row).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsp {

struct TextCell {
    std::uint8_t character = ' ';  // PC character set (code page 437)
    std::uint8_t colour = 7;       // foreground 0-15, background always 0
    bool printed = false;          // false for cells never printed or cleared
};

class TextGrid {
public:
    TextGrid(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    void clear();  // every cell blank and unprinted, cursor to (1, 1)
    void locate(int row, int column);
    int cursor_row() const { return row_; }
    // columns() + 1 after a character in the last column: the wrap waits for the next one.
    int cursor_column() const { return column_; }
    void set_colour(int colour) { colour_ = std::uint8_t(colour & 15); }
    int colour() const { return colour_; }

    // Prints the text at the cursor ('\n' is a line end, every other byte a character).
    // Returns the number of rows the grid scrolled (the graphics screen scrolls its pixels
    // by as many text rows).
    int print(std::string_view text);
    int line_end();
    // Moves the cursor to the column (on the next row when already past it).
    int tab(int column);
    // Removes the character before the cursor (line editing).
    void backspace();

    const TextCell& cell(int row, int column) const;
    // One line per row, each exactly columns() characters and a '\n', unprinted cells as
    // blanks; characters as the UTF-8 of what the PC shows for them (205 "═", 219 "█").
    std::string as_text() const;

    // Bumped on every change, so a backend presents only what changed.
    std::uint64_t generation() const { return generation_; }
    // Cells changed since the last call (row-major flags), for redrawing glyphs.
    std::vector<bool> take_changed_cells();
    // The same, without a copy of the flags: calls draw(row, column, cell) for each changed
    // cell in row-major order, looking only at the stretch of cells that changed.
    template <class Draw>
    void take_changed_cells(Draw draw) {
        for (std::size_t index = changed_first_; index < changed_end_; ++index) {
            if (!changed_[index]) continue;
            changed_[index] = false;
            const int row = int(index / std::size_t(columns_)) + 1, column = int(index % std::size_t(columns_)) + 1;
            draw(row, column, cells_[index]);
        }
        changed_first_ = changed_end_ = 0;
    }

private:
    int scroll_if_needed();
    void mark_changed(std::size_t index);
    void mark_all_changed();
    int rows_, columns_;
    int row_ = 1, column_ = 1;
    std::uint8_t colour_ = 7;
    std::vector<TextCell> cells_;
    std::vector<bool> changed_;
    std::size_t changed_first_ = 0, changed_end_ = 0;  // no changed cell outside
    std::uint64_t generation_ = 0;
};

}  // namespace dsp
