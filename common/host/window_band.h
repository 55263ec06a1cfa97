// What a window shows besides the program's picture: a band of two text rows below the
// picture (the notices, and a line of what the program waits for or how to see its keys)
// and the key list laid over the window on F2. Both are drawn by the window only, never into
// the screen memory, so snapshots and captures stay as the program drew them. Here the
// layout and the pixels (ARGB, 8 x 16 glyphs of the PC character set); the window backend
// puts them on the display.
//
//   const WindowLayout layout = window_layout(1000, 500);   // picture and band rectangles
//   TextPixels band = render_band("no data arriving from /dev/ttyUSB0", "F2: the keys");
//   TextPixels keys = render_key_list(key_list_of(help_text));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsp {

// The band below the picture, in the picture's 640 x 480 units: two rows of 8 x 16 cells.
constexpr int band_rows = 2;
constexpr int band_height_units = band_rows * 16;
// The key that shows the key list in a window; no program gives it a meaning.
constexpr std::string_view key_list_key_name = "F2";

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The picture and the band in a window (renderer pixels) of the given size: the largest
// rectangle of 640 x (480 + band) shape, centred, its top 4:3 part the picture and the rest
// the band; black bars around.
// panel_rows more text rows below the band hold the measurement panel (window_measure.h).
struct WindowLayout {
    WindowRect picture, band, panel;
};
WindowLayout window_layout(int window_width, int window_height, int panel_rows = 0);

// A rendered text: width x height ARGB pixels, row after row.
struct TextPixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// The band: the notice (white on red, the row left black when there is none; a notice longer
// than a row goes on over the second row) and the hint (light grey on black) on the row
// below; 640 x 32 pixels.
TextPixels render_band(std::string_view notice, std::string_view hint);

// The PC's bytes of a UTF-8 text ("?" for what the PC cannot show).
std::string pc_text_bytes(std::string_view text);
// One row of PC bytes from cell column first_column (from 0) of text row `row` (from 0) of
// out, opaque; the rest of the row in paper.
void draw_text_row(TextPixels& out, int row, int first_column, std::string_view bytes, std::uint32_t ink,
                   std::uint32_t paper);

// The key section of a program's help: from its first line that starts with "Keys" to the
// next blank line ("" when the help has none).
std::string key_list_of(std::string_view help_text);

// The key list as a panel, light text on dark blue with a border, its lines as they stand
// and a last line saying how it goes away.
TextPixels render_key_list(std::string_view key_list);

}  // namespace dsp
