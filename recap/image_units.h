// How recap's picture of a whole recording is cut into units of work: whole blocks, never
// more than a row's blocks in a unit and never across a row unless the row alone is larger
// than a unit (then the unit is a part of it). The cut depends only on the sizes, never on
// the number of threads, so that every number of threads gives the same bits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image_layout.h"

namespace dsp::recap {

struct Unit {
    std::int64_t index = 0;
    std::int64_t first_row = 0, row_end = 0;      // whole rows, or the one row of a part
    std::int64_t first_block = 0, block_end = 0;
    bool part = false;       // a part of a row larger than a unit: its power sums
    bool last_part = false;  // the part that ends its row
    bool primed = false;     // whole rows after a unit of whole rows: its compression is
                             // primed with the end of that unit's rows
};

// Walks the data rows in order and cuts them into units.
class UnitCursor {
public:
    UnitCursor(const ImageLayout& layout, std::int64_t blocks_per_unit, std::int64_t rows_per_unit)
        : layout_(layout), blocks_per_unit_(blocks_per_unit), rows_per_unit_(rows_per_unit) {}

    bool next(Unit& unit) {
        const std::int64_t rows = layout_.rows();
        if (row_ >= rows) return false;
        unit.index = index_++;
        const std::int64_t row_first = layout_.first_block_of_row(row_);
        const std::int64_t row_end_block = layout_.first_block_of_row(row_ + 1);
        if (row_end_block - row_first > blocks_per_unit_) {
            if (block_ < row_first) block_ = row_first;
            const std::int64_t end = std::min(block_ + blocks_per_unit_, row_end_block);
            unit = {unit.index, row_, row_ + 1, block_, end, true, end == row_end_block, false};
            block_ = end;
            if (end == row_end_block) ++row_;
            previous_whole_ = false;
            return true;
        }
        std::int64_t row_end = row_ + 1;
        while (row_end < rows && row_end - row_ < rows_per_unit_ &&
               layout_.first_block_of_row(row_end + 1) - row_first <= blocks_per_unit_)
            ++row_end;
        unit = {unit.index, row_, row_end, row_first, layout_.first_block_of_row(row_end), false, false,
                previous_whole_};
        row_ = row_end;
        block_ = unit.block_end;
        previous_whole_ = true;
        return true;
    }

    std::int64_t units_made() const { return index_; }

private:
    const ImageLayout& layout_;
    std::int64_t blocks_per_unit_, rows_per_unit_;
    std::int64_t row_ = 0, block_ = 0, index_ = 0;
    bool previous_whole_ = false;
};

}  // namespace dsp::recap
