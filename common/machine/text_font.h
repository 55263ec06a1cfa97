// The 8 x 16 glyphs of the text grids (the PC character set, code page 437), taken from the
// 16-row block of the font file built into the library, and drawing one text cell opaque
// onto the 640 x 480 screen.
#pragma once

#include <cstdint>

#include "machine/screen16.h"
#include "machine/text_screen.h"

namespace dsp {

// The 16 row bytes of a character's glyph, top row first, bit 7 the leftmost pixel.
const std::uint8_t* glyph_8x16(std::uint8_t character);

// Draws the cell at row, column (from 1) of the 80 x 30 grid: glyph ink in the cell's colour,
// the rest of the 8 x 16 cell in colour 0. Physical coordinates, no viewport.
void draw_text_cell_640(Screen16& screen, int row, int column, const TextCell& cell);

}  // namespace dsp
