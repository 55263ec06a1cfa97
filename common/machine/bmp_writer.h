// Writing a picture as an uncompressed 24-bit Windows bitmap (bottom row first, rows padded
// to four bytes), for screen snapshots and test pictures.
//
//   write_bmp_24("shot.bmp", 640, 480, [&](int x, int y) { return colour_at(x, y); });
#pragma once

#include <functional>
#include <string>

#include "machine/vga_palette.h"

namespace dsp {

// The colour of pixel (x, y), (0, 0) at the top left.
using PixelRgbFn = std::function<Rgb8(int x, int y)>;

// Creates or replaces path, whole or not at all: a failure raises a Fault naming the file and
// leaves what path named as it was; a path naming a device, a pipe or a directory is refused.
void write_bmp_24(const std::string& path, int width, int height, const PixelRgbFn& pixel_rgb);

}  // namespace dsp
