// Palette indices to the window's 32-bit pixels, a row at a time.
//
//   colour_row(source, count, colours, out);     // out[i] = colours[source[i]]
//   colour_row_16(source, count, colours, out);  // out[i] = colours[source[i] & 15]
//
// The 16-colour form takes whole groups of 16 pixels at once where the processor can
// (a table look-up in a vector register); both give the same pixels as the plain loop.
#pragma once

#include <cstdint>

namespace dsp {

void colour_row(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out);
void colour_row_16(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out);

}  // namespace dsp
