// river's 256 colour registers and colour maps: the registers are loaded from the palette
// settings (scheme, gain, offset), so a change recolours the whole screen at once; the colour
// map turns a bin's normalised power into the palette index of its pixel.
//
//   set_waterfall_palette();                   // after entering the 320 x 200 screen, after keys
//   std::uint8_t index = colour_index(p);      // under the dialogue's colour map
#pragma once

#include <cstdint>

#include "machine/vga_palette.h"

namespace dsp::river {

// Register `index` (0 to 255) under scheme, gain and offset: v = max(index - offset, 0),
// a = gain v, then red, green and blue by the scheme, each limited to 0 .. 63 and rounded
// (halves to even).
DacColour waterfall_colour(int scheme, float gain, int offset, int index);

// Pixel mask FFh, then registers 0 to 255 from palette_scheme, palette_gain, palette_offset.
void set_waterfall_palette();

// Voltage min(8 sqrt p, 255), Power min(p, 255), Log 50 log10 p limited to 0 .. 255 (p = 0
// gives 0), rounded, halves to even.
std::uint8_t colour_index(float p, std::int16_t map);
std::uint8_t colour_index(float p);  // under colour_map

}  // namespace dsp::river
