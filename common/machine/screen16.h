// The 640 x 480 16-colour graphics screen: a frame buffer of pixel values 0-15 and the
// drawing primitives of the PC's graphics library — pixel, read pixel, line with a colour and a
// 16-bit dash pattern, filled box, clear; a viewport (optional border) in both forms (screen
// coordinates, or relative to the viewport's corner); a logical coordinate window with y
// upwards mapped onto the viewport; everything clipped to the viewport; coordinates rounded to
// the nearest pixel, halves to even.
//
//   screen.set_viewport(64, 80, 575, 448, ViewportCoords::screen, /*border*/ 0);
//   screen.line(64, 448, 575, 448, 7);
//   screen.line(x, 448, x, 80, 7, 0xF0F0);   // dashed: four on, four off
#pragma once

#include <array>
#include <cstdint>
#include <optional>


namespace dsp {

// Dash patterns of lines: bit 15 is the first pixel.
constexpr std::uint16_t solid_line = 0xFFFF;
constexpr std::uint16_t dashed_line = 0xF0F0;  // four pixels on, four off

enum class ViewportCoords {
    screen,    // drawing positions are screen coordinates, clipped to the viewport
    relative,  // drawing positions count from the viewport's top-left corner
};

// The ends of a line in whole pixels: the two physical positions rounded, and cut back along
// the line to within 2^29 of the origin when one lies farther out (phase then counts the
// dash steps cut off before the first end). False for a line with nothing to draw (a
// position not finite, or a far line that misses the square). Screen16::line draws the
// pixels between them; the screen's tests use it to check that drawing.
struct LineEnds {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int phase = 0;  // 0 .. 15
};
bool whole_line_ends(double ax, double ay, double bx, double by, LineEnds& ends);

class Screen16 {
public:
    static constexpr int width = 640;
    static constexpr int height = 480;

    Screen16();

    // Whole screen to 0; viewport and logical window reset.
    void clear();
    // The viewport (both corners included). A border colour draws a one-pixel frame just
    // outside it; a fill colour clears it to that colour.
    void set_viewport(int x1, int y1, int x2, int y2, ViewportCoords coords,
                      std::optional<int> border_colour = {}, std::optional<int> fill_colour = {});
    void reset_viewport();
    // Logical coordinates: (x1, y1) is the viewport's bottom-left, (x2, y2) its top-right.
    void set_logical_window(double x1, double y1, double x2, double y2);
    void reset_logical_window();
    // Clears the viewport (the whole screen when none is set) to colour 0.
    void clear_viewport();

    // Drawing, in the current coordinates, clipped to the viewport.
    void pset(double x, double y, int colour);
    void line(double x1, double y1, double x2, double y2, int colour,
              std::uint16_t dash_pattern = 0xFFFF);
    void box_filled(double x1, double y1, double x2, double y2, int colour);
    // Pixel value at a position in the current coordinates; -1 outside the viewport.
    int point(double x, double y) const;

    // Physical access, no viewport or window: (0, 0) top left.
    int pixel(int x, int y) const { return pixels_[y * width + x]; }
    void set_pixel(int x, int y, int colour) {
        if (x < 0 || x >= width || y < 0 || y >= height) return;
        pixels_[std::size_t(y * width + x)] = std::uint8_t(colour & 15);
        ++generation_;
    }
    // An 8 x 16 character cell at (left, top), opaque: the glyph's set bits (one byte a row,
    // the leftmost pixel in bit 7) in ink, the others in colour 0. Parts outside the screen
    // are left out.
    void put_glyph_8x16(int left, int top, const std::uint8_t* glyph, int ink);
    const std::uint8_t* pixels() const { return pixels_.data(); }

    // Scrolls the whole screen up by the given number of pixel rows, filling with 0.
    void scroll_up(int rows);

    // Bumped on every change of a pixel, so a backend presents only what changed.
    std::uint64_t generation() const { return generation_; }

    // Physical pixel of a position in the current coordinates (rounded, halves to even).
    void to_physical(double x, double y, int& px, int& py) const;

    // The unrounded physical position of a point in the current coordinates.
    void exact_physical(double x, double y, double& fx, double& fy) const;

private:
    std::array<std::uint8_t, width * height> pixels_{};
    int view_x1_ = 0, view_y1_ = 0, view_x2_ = width - 1, view_y2_ = height - 1;
    bool view_relative_ = false;
    bool window_set_ = false;
    double window_x1_ = 0, window_y1_ = 0, window_x2_ = 1, window_y2_ = 1;
    std::uint64_t generation_ = 0;
};

}  // namespace dsp
