// The window's pixels: the picture as last shown (palette indices and their colours) with
// the pieces of its rows changed since, and one nearest-pixel scaling into the window for
// whole and partial frames alike, so that a frame drawn in parts shows what one drawn whole
// does. Plain memory and plain loops (the compiler vectorises them where it can), no SDL:
// the backend hands in the window's frame buffer.
//
//   RowPieces changed = take_changed_pieces(row, shown, width);
//       // bit k: row and shown differ in columns 32 k .. 32 k + 31; shown becomes row
//   ShownPicture picture;
//   picture.take(screen_bytes, 640, 480, colours, recoloured);  // compares with what is shown
//   for (const WindowRect& r : picture.draw(frame, area, whole)) ...  // the rectangles written
//   scale_pixels(band.pixels.data(), band.width, band.height, nullptr, band_area, frame);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/window_band.h"

namespace dsp {

// Pieces of a row of at most 32 x row_piece_width columns, a bit each.
using RowPieces = std::uint32_t;
constexpr int row_piece_width = 32;

RowPieces take_changed_pieces(const std::uint8_t* row, std::uint8_t* shown, int width);

// A frame buffer of 32-bit pixels, rows pitch_bytes apart.
struct PixelFrame {
    std::uint8_t* bytes = nullptr;
    int pitch_bytes = 0, width = 0, height = 0;
    std::uint32_t* row(int y) const {
        return reinterpret_cast<std::uint32_t*>(bytes + std::size_t(y) * std::size_t(pitch_bytes));
    }
};

// Scales a source of width x height pixels into area of the frame (nearest pixel: window
// column x shows source column (2x + 1) * width / (2 * area width), rows alike). pieces, one
// per source row (row_piece_width columns a bit), says what to draw; nullptr draws it all.
// The parts of area outside the frame are left out. Returns the rectangles written, one per
// run of neighbouring window rows.
std::vector<WindowRect> scale_pixels(const std::uint32_t* source, int width, int height, const RowPieces* pieces,
                                     const WindowRect& area, const PixelFrame& frame);
// The same for palette indices, each shown in colours[index].
std::vector<WindowRect> scale_indices(const std::uint8_t* source, const std::uint32_t* colours, int width, int height,
                                      const RowPieces* pieces, const WindowRect& area, const PixelFrame& frame);

class ShownPicture {
public:
    // Takes the screen's width x height palette indices and their colours (256 entries): the
    // pieces of rows that differ from what is shown are kept for the next draw, which colours
    // them as it scales them; anew takes every row (new colours or a new size).
    void take(const std::uint8_t* indices, int width, int height, const std::uint32_t* colours, bool anew);
    // Draws what changed since the last draw (whole: everything) into area of the frame and
    // returns the rectangles written.
    std::vector<WindowRect> draw(const PixelFrame& frame, const WindowRect& area, bool whole);
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> shown_;      // the indices last taken
    std::array<std::uint32_t, 256> colours_{};  // and their colours
    std::vector<RowPieces> changed_;       // per row, the pieces changed since the last draw
};

}  // namespace dsp
