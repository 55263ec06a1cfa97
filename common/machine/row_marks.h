// Which rows of a screen changed since the window last looked, a bit a row: the screens mark
// the rows each drawing may have touched (more is harmless, never fewer), and the window
// compares only those with what it shows, then forgets the marks.
//
//   RowMarks marks(480);          // every row marked at first
//   marks.mark(10, 25);           // rows 10 to 25, ends included, cut to the screen
//   if (marks.marked(12)) ...
//   for (int row = marks.next_marked(0); row < 480; row = marks.next_marked(row + 1)) ...
//   marks.forget();
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace dsp {

class RowMarks {
public:
    explicit RowMarks(int rows) : rows_(rows), words_(std::size_t((rows + 63) / 64), ~std::uint64_t(0)) {}

    void mark(int first, int last) {
        first = std::max(first, 0);
        last = std::min(last, rows_ - 1);
        for (int row = first; row <= last;) {
            const int bit = row % 64;
            const int count = std::min(64 - bit, last - row + 1);
            const std::uint64_t bits = count == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << count) - 1) << bit;
            words_[std::size_t(row / 64)] |= bits;
            row += count;
        }
    }
    void mark_all() { std::fill(words_.begin(), words_.end(), ~std::uint64_t(0)); }
    bool marked(int row) const { return (words_[std::size_t(row / 64)] >> (row % 64)) & 1; }
    // The first marked row from row on, or the number of rows when none is.
    int next_marked(int row) const {
        if (row >= rows_) return rows_;
        std::size_t word = std::size_t(row / 64);
        std::uint64_t bits = words_[word] & (~std::uint64_t(0) << (row % 64));
        while (bits == 0) {
            if (++word == words_.size()) return rows_;
            bits = words_[word];
        }
        return std::min(rows_, int(word * 64) + std::countr_zero(bits));
    }
    void forget() { std::fill(words_.begin(), words_.end(), std::uint64_t(0)); }

private:
    int rows_;
    std::vector<std::uint64_t> words_;
};

}  // namespace dsp
