// The text grids: character cells with a colour, a cursor that advances as text is printed,
// line ends, scrolling, and the grid read back as lines of text.
//
// Wrapping is deferred: a character printed in the last column leaves the cursor just past
// it (cursor_column() == columns() + 1), and only the next character moves it to the next
// row. So a text that ends in the bottom row's last column does not scroll the screen.
#include "machine/text_screen.h"

#include <algorithm>

#include "machine/code_page_437.h"

namespace dsp {

TextGrid::TextGrid(int rows, int columns)
    : rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      cells_(std::size_t(rows_) * std::size_t(columns_)),
      changed_(cells_.size(), true),
      changed_end_(cells_.size()) {}

void TextGrid::mark_changed(std::size_t index) {
    changed_[index] = true;
    if (changed_first_ == changed_end_) {
        changed_first_ = index;
        changed_end_ = index + 1;
        return;
    }
    changed_first_ = std::min(changed_first_, index);
    changed_end_ = std::max(changed_end_, index + 1);
}

void TextGrid::mark_all_changed() {
    std::fill(changed_.begin(), changed_.end(), true);
    changed_first_ = 0;
    changed_end_ = cells_.size();
}

void TextGrid::clear() {
    std::fill(cells_.begin(), cells_.end(), TextCell{});
    mark_all_changed();
    row_ = 1;
    column_ = 1;
    ++generation_;
}

void TextGrid::locate(int row, int column) {
    row_ = std::clamp(row, 1, rows_);
    column_ = std::clamp(column, 1, columns_);
}

int TextGrid::print(std::string_view text) {
    int scrolled = 0;
    for (const char c : text) {
        if (c == '\n') {
            scrolled += line_end();
            continue;
        }
        if (column_ > columns_) {  // the wrap left pending by the last column
            column_ = 1;
            ++row_;
            scrolled += scroll_if_needed();
        }
        const std::size_t index = std::size_t(row_ - 1) * std::size_t(columns_) + std::size_t(column_ - 1);
        cells_[index] = TextCell{static_cast<std::uint8_t>(c), colour_, true};
        mark_changed(index);
        ++column_;
        ++generation_;
    }
    return scrolled;
}

int TextGrid::line_end() {
    column_ = 1;
    ++row_;
    const int scrolled = scroll_if_needed();
    ++generation_;
    return scrolled;
}

int TextGrid::tab(int column) {
    column = std::clamp(column, 1, columns_);
    int scrolled = 0;
    if (column_ > column) scrolled = line_end();
    column_ = column;
    ++generation_;
    return scrolled;
}

void TextGrid::backspace() {
    if (column_ > 1) {
        --column_;
    } else if (row_ > 1) {
        --row_;
        column_ = columns_;
    } else {
        return;
    }
    const std::size_t index = std::size_t(row_ - 1) * std::size_t(columns_) + std::size_t(column_ - 1);
    cells_[index] = TextCell{' ', colour_, true};
    mark_changed(index);
    ++generation_;
}

const TextCell& TextGrid::cell(int row, int column) const {
    static const TextCell outside{};
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return outside;
    return cells_[std::size_t(row - 1) * std::size_t(columns_) + std::size_t(column - 1)];
}

std::string TextGrid::as_text() const {
    std::string text;
    text.reserve(cells_.size() + std::size_t(rows_));
    for (int row = 1; row <= rows_; ++row) {
        for (int column = 1; column <= columns_; ++column) {
            const TextCell& c = cell(row, column);
            // Characters from 128 up (and the PC's symbols below 32) as the UTF-8 of what the
            // screen shows, so each cell is one character of the line.
            text += c.printed ? utf8_of_cp437(c.character) : std::string(" ");
        }
        text += '\n';
    }
    return text;
}

std::vector<bool> TextGrid::take_changed_cells() {
    std::vector<bool> taken(cells_.size(), false);
    taken.swap(changed_);
    changed_first_ = changed_end_ = 0;
    return taken;
}

// Below the bottom row: everything moves up one row and the bottom row comes in blank.
int TextGrid::scroll_if_needed() {
    if (row_ <= rows_) return 0;
    const auto row_cells = std::ptrdiff_t(columns_);
    std::move(cells_.begin() + row_cells, cells_.end(), cells_.begin());
    std::fill(cells_.end() - row_cells, cells_.end(), TextCell{});
    mark_all_changed();
    row_ = rows_;
    ++generation_;
    return 1;
}

}  // namespace dsp
