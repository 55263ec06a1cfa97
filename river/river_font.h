// river's text on the 320 x 200 screen: the four bitmap fonts of the font file "allfonts"
// (read once at start-up) and text drawn glyph by glyph into the frame buffer, transparently.
//
//   load_fonts();                                  // before the dialogue; Fault when unusable
//   draw_text("Bin  19.5", 258, 175, 128, 1);      // baseline row 175: rows 167 to 174
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dsp::river {

constexpr std::size_t font_file_bytes = 11776;

// Finds "allfonts" where the suite keeps data files (the current directory, beside the
// program, the install data directory), opens it for reading only and reads its four blocks.
// An entry of that name that is no regular file (a directory, a FIFO, a device) is passed
// over; with no regular file anywhere the Fault names that entry as "not a regular file",
// else every place looked in, each once. A file shorter than 11776 bytes is a Fault naming
// it and its length. Nothing is ever created.
void load_fonts();
// The same from a given file (for a path known to exist).
void load_fonts_from(const std::string& path);

// The font codes: 1, 5, 7 the 8-row font drawn 6 pixels apart; 2, 8 the 8-row font 8 apart;
// 3, 14 the 14-row font; 4, 16 the 16-row font. Any other code draws nothing.
struct FontBlock {
    std::size_t file_offset = 0;
    int height = 0;   // glyph rows H
    int advance = 0;  // pixels from one character to the next
};
bool font_block_of(int font_code, FontBlock& block);

// Draws the text with its first cell's left edge at column x and its baseline at row y (the
// glyphs cover rows y - H to y - 1): each ink bit sets its pixel to colour, 0 bits leave the
// screen as it is. Nothing is clipped: callers keep text inside the screen.
void draw_text(std::string_view text, int x, int y, std::uint8_t colour, int font_code);

}  // namespace dsp::river
