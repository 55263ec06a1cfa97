// river's waterfall screen: one line of pixels per M captured and transformed blocks, one
// pixel per bin in the colour map's index, filling rows 0 to 196 from the top and then
// scrolling up or starting again at the top; the current-line indicator beside the newest
// row, the marker tick below the waterfall, the colour scale and the status panel at the right.
//
//   draw_colour_scale(); draw_status_panel(); update_marker();   // start-up and restarts
//   draw_waterfall_line();                                       // every pass of the loop
#pragma once

#include <cstdint>

namespace dsp::river {

constexpr int waterfall_rows = 197;       // rows 0 to 196
constexpr std::uint8_t marker_index = 255;  // the indicator and the marker tick
constexpr std::uint8_t text_index = 128;    // all of river's text

// Captures M blocks of N points (M = averages, N = transform_size as they stand now),
// windows them, transforms them with 16-bit rounded butterfly products and sums their bin
// powers into power_sum; then paints the line. A capture that faults (the converter went
// away) is reported and waited out a second: no line is painted, false.
bool draw_waterfall_line();
// The drawing part: chooses the row from line_counter (scrolling or wrapping when the area
// is full), moves the indicator to column min(257, N/2 + 1) of that row, and draws bin k in
// column k - pan_offset (columns 1 to 256) with p = power_sum(k) / (M^2 N^2), clearing the
// sums it reads.
void paint_waterfall_line(std::int16_t n, std::int16_t m);
// One line more since the last restart. Past the last row only "full" matters, so the count
// stops there and never overflows.
void count_waterfall_line();
// Rows 1 to 196 up by one, columns 0 to min(N/2 + 1, 257) - 1 only.
void scroll_waterfall(std::int16_t n);

// Clears the screen and draws the colour bar (columns 315 to 319, rows 2 to 129) with its six
// labels, in dB for the Log map.
void draw_colour_scale();
// Clears columns 256 to 319 of rows 145 to 199 and writes the span, the end frequency, the
// bin width, the averages and the colour map's name.
void draw_status_panel();
// m = marker frequency / b - o, rounded; the tick (rows 197 to 199) moves to column m when
// 1 <= m <= 255 and is removed otherwise. A marker frequency of 0 or less draws none.
void update_marker();

}  // namespace dsp::river
