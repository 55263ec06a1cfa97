/*
 * Finds which 32-column pieces of a row differ from the copy last shown, updating that copy, and
 * maps palette indices to 32-bit pixels.
 */
#include "host/pixel_rows.h"

#include <algorithm>
#include <cstring>

namespace dsp {

RowPieces take_changed_pieces(const std::uint8_t* row, std::uint8_t* shown, int width) {
    RowPieces changed = 0;
    for (int piece = 0, at = 0; at < width; ++piece, at += row_piece_width) {
        const std::size_t bytes = std::size_t(std::min(row_piece_width, width - at));
        if (std::memcmp(row + at, shown + at, bytes) == 0) continue;
        // Width may be at most 1024: a 33rd piece would shift past the mask's 32 bits.
        changed |= RowPieces(1) << piece;
        std::memcpy(shown + at, row + at, bytes);
    }
    return changed;
}

void colour_row(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out) {
    for (int i = 0; i < count; ++i) out[i] = colours[source[i]];
}

}  // namespace dsp
