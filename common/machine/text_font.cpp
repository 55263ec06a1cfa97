// The 8 x 16 glyphs of the text grids, from the 16-row block of the built-in font file, and
// one text cell drawn opaque onto the 640 x 480 screen.
#include "machine/text_font.h"

#include <cstddef>

namespace dsp {
extern const std::uint8_t embedded_allfonts[];
extern const std::size_t embedded_allfonts_size;
}  // namespace dsp

namespace dsp {

namespace {

// The font file's fourth block: 256 glyphs of 16 rows from byte 7680.
constexpr std::size_t block_8x16_offset = 7680;
constexpr std::size_t glyph_8x16_bytes = 16;

}  // namespace

const std::uint8_t* glyph_8x16(std::uint8_t character) {
    static const std::uint8_t blank[glyph_8x16_bytes] = {};
    const std::size_t offset = block_8x16_offset + glyph_8x16_bytes * character;
    if (offset + glyph_8x16_bytes > embedded_allfonts_size) return blank;
    return embedded_allfonts + offset;
}

void draw_text_cell_640(Screen16& screen, int row, int column, const TextCell& cell) {
    if (row < 1 || row > Screen16::height / 16 || column < 1 || column > Screen16::width / 8)
        return;
    const std::uint8_t* glyph = glyph_8x16(cell.printed ? cell.character : std::uint8_t(' '));
    screen.put_glyph_8x16(8 * (column - 1), 16 * (row - 1), glyph, cell.colour);
}

}  // namespace dsp
