// Palette indices to the window's 32-bit pixels, a row at a time, and which pieces of a row
// changed since it was shown. Plain loops: the compiler vectorises them where it can.
//
//   colour_row(source, count, colours, out);     // out[i] = colours[source[i]]
//   RowPieces changed = take_changed_pieces(row, shown, width);
//       // bit k: row and shown differ in columns 32 k .. 32 k + 31; shown becomes row
#pragma once

#include <cstdint>

namespace dsp {

// Pieces of a row of at most 32 x row_piece_width columns, a bit each.
using RowPieces = std::uint32_t;
constexpr int row_piece_width = 32;
constexpr int max_row_pieces = 32;

RowPieces take_changed_pieces(const std::uint8_t* row, std::uint8_t* shown, int width);

void colour_row(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out);

}  // namespace dsp
