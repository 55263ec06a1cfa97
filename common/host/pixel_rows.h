// Palette indices to the window's 32-bit pixels, a row at a time, and which pieces of a row
// changed since it was shown.
//
//   colour_row(source, count, colours, out);     // out[i] = colours[source[i]]
//   colour_row_16(source, count, colours, out);  // out[i] = colours[source[i] & 15]
//   colour_row_16_streamed(source, count, colours, out);  // the same, past the caches
//   streamed_rows_written();                     // before another process is told to read
//   RowPieces changed = take_changed_pieces(row, shown, width);
//       // bit k: row and shown differ in columns 32 k .. 32 k + 31; shown becomes row
//
// The 16-colour form takes whole groups of 16 pixels at once where the processor can
// (a table look-up in a vector register); both give the same pixels as the plain loop.
// The streamed form is for memory the X server reads and this program does not read back
// (the window's shared frame): its stores need not fetch each line into the cache first.
#pragma once

#include <cstdint>

namespace dsp {

// Pieces of a row of at most 32 x row_piece_width columns, a bit each.
using RowPieces = std::uint32_t;
constexpr int row_piece_width = 32;
constexpr int max_row_pieces = 32;

RowPieces take_changed_pieces(const std::uint8_t* row, std::uint8_t* shown, int width);
// Its two forms, which take_changed_pieces chooses between; the tests check each.
RowPieces take_changed_pieces_sse2(const std::uint8_t* row, std::uint8_t* shown, int width);
RowPieces take_changed_pieces_avx2(const std::uint8_t* row, std::uint8_t* shown, int width);
bool changed_pieces_avx2_available();

void colour_row(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out);
void colour_row_16(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out);
void colour_row_16_streamed(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out);
void streamed_rows_written();

}  // namespace dsp
