// The waterfall line, its scrolling, the indicator, the marker tick, the colour scale and the
// status panel, all written byte by byte into the 320 x 200 frame buffer.
#include "waterfall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "link/capture.h"
#include "spectrum/fft.h"
#include "live/live_faults.h"
#include "live/live_state.h"
#include "number_template.h"
#include "numbers.h"
#include "machine/display.h"
#include "river_font.h"
#include "river_state.h"
#include "files/spectra_writer.h"
#include "spectrum/spectrum.h"
#include "waterfall_palette.h"

namespace dsp::river {

namespace {

constexpr int last_column = 256;        // waterfall columns 1 to 256
constexpr int indicator_limit = 257;    // the indicator's column at most
constexpr int river_font = 1;           // the narrow 8-row font, 6 pixels apart

// The column just right of the last bin, so the indicator stays clear of the line's data: 129 at
// 256 points, 257 from 512 points up.
int indicator_column_for(std::int16_t n) { return std::min(indicator_limit, n / 2 + 1); }

// Both corners belong to the box, and the coordinates are not checked here.
void fill_box(int x0, int y0, int x1, int y1, std::uint8_t value) {
    Screen256& screen = frame_buffer();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) screen.set_pixel(x, y, value);
}

constexpr std::array<std::string_view, 3> map_labels = {"Voltage", "  Power", "    Log"};

}  // namespace

// Sums the power of M windowed blocks in power_sum, which has to be zero at the start:
// paint_waterfall_line clears it after a finished line, and the failure path clears it here. False
// tells the caller that no line was painted and none is to be counted.
bool draw_waterfall_line() {
    const std::int16_t n = transform_size, m = averages;
    const std::int16_t window = window_kind;
    for (int block = 0; block < m; ++block) {
        if (!capture_or_wait(n)) {
            clear_power_sum(n);  // the line's blocks so far go with it
            return false;
        }
        apply_window(window, n);
        fft_rounded_products(n, 1);
        accumulate_power(n);
    }
    paint_waterfall_line(n, m);
    return true;
}

// Picks the row from line_counter but leaves the counting to count_waterfall_line. While
// scrolling, a full screen keeps the counter at waterfall_rows, so each further line moves the
// picture up and goes into the bottom row.
void paint_waterfall_line(std::int16_t n, std::int16_t m) {
    int row;
    if (line_counter < waterfall_rows) {
        row = int(line_counter);
    } else if (scrolling) {
        scroll_waterfall(n);
        row = waterfall_rows - 1;
    } else {
        line_counter = 0;  // wrapping: the next lines follow from the top over the old picture
        row = 0;
    }

    Screen256& screen = frame_buffer();
    const int column = indicator_column_for(n);
    // The old pixel is erased before the new one is set because, once scrolling, both are the same
    // pixel; the other way round the indicator would disappear.
    screen.set_pixel(indicator_column, indicator_row, 0);
    screen.set_pixel(column, row, marker_index);
    indicator_row = row;
    indicator_column = column;

    // The square of M: the sums of M blocks, each of them N^2 times the power of a bin.
    const float scale = float(m) * float(m) * float(n) * float(n);
    float* sums = power_sum.data();
    // Must come before the loop below, which zeroes the sums. The writer is given all N / 2 bins,
    // whatever the pan.
    write_spectra_row(n / 2, bin_width_hz, [&](int k) { return sums[k] / scale; });
    for (int k = 0; k < n / 2; ++k) {
        const float p = sums[k] / scale;
        // Cleared for bins outside the view as well, or they would carry over into the next line.
        sums[k] = 0;
        // Bin pan_offset falls on column 0, which is not painted: at offset 256 the columns 1 to
        // 256 stand for bins 257 to 512.
        const int x = k - pan_offset;
        if (x >= 1 && x <= last_column) screen.set_pixel(x, row, colour_index(p));
    }
}

// Stopping at waterfall_rows is what tells paint_waterfall_line that the screen is full.
void count_waterfall_line() {
    if (line_counter < waterfall_rows) ++line_counter;
}

// Goes from the top down so that a row is copied up before it is overwritten itself. The width
// ends just before the indicator's column, so the indicator is not smeared upwards.
void scroll_waterfall(std::int16_t n) {
    Screen256& screen = frame_buffer();
    const std::size_t width = std::size_t(std::min(n / 2 + 1, indicator_limit));
    for (int r = 1; r < waterfall_rows; ++r)
        screen.move(std::size_t(r) * Screen256::width, std::size_t(r - 1) * Screen256::width, width);
}

// Clears the whole screen, then draws the odd colour indices from 255 down to 1, one row each.
// Labels stand at 251, 201, 151, 101, 51 and 1; index 251 reads 50 dB (251 / 5) on the log map and
// 1000 (4 x 250) on the others.
void draw_colour_scale() {
    frame_buffer().clear();
    for (int i = 0; i < 128; ++i) {
        const int c = 255 - 2 * i;
        fill_box(315, 2 + i, 319, 2 + i, std::uint8_t(c));
        if (c % 50 != 1) continue;
        const std::string label =
            colour_map == map_log ? format_template("## dB", {double(float(c) / 5)})
                                  : format_template("####", {double(4 * (c - 1))});
        draw_text(label, 280, 6 + i, text_index, river_font);
    }
}

// Reads bin_width_hz and span_hz, so recompute_rates has to run first. The box is blanked because
// draw_text leaves the old pixels between its strokes.
void draw_status_panel() {
    fill_box(256, 145, 319, 199, 0);
    const float start_hz = float(pan_offset) * bin_width_hz;
    draw_text(format_template("Span ####", {double(start_hz)}), 258, 155, text_index, river_font);
    draw_text("    -" + format_template("####", {double(start_hz + span_hz)}), 258, 165, text_index,
              river_font);
    draw_text(format_template("Bin ###.#", {double(bin_width_hz)}), 258, 175, text_index, river_font);
    draw_text(format_template("Avge ##", {double(averages)}), 258, 185, text_index, river_font);
    draw_text(map_labels[std::size_t(std::clamp<int>(colour_map, 0, 2))], 270, 140, text_index,
              river_font);
}

// The column is the marker's distance from the left edge in bins: 1000 Hz at 19.53 Hz a bin is
// 51.2, so column 51 without pan. The clamp comes before the conversion because a high frequency
// over narrow bins could exceed 16 bits. Without a marker frequency the column stays at 0 and no
// tick is drawn.
void update_marker() {
    if (marker_frequency_hz > 0)
        marker_column = std::int16_t(std::clamp(
            round_half_even(double(marker_frequency_hz / bin_width_hz - float(pan_offset))),
            -32768.0, 32767.0));
    Screen256& screen = frame_buffer();
    // The old tick is removed even when the new position is out of view, so a marker panned off
    // the screen leaves nothing behind.
    if (tick_column >= 0) {
        for (int y = 197; y <= 199; ++y) screen.set_pixel(tick_column, y, 0);
        tick_column = -1;
    }
    // Ends at 255 because the status panel begins at column 256.
    if (marker_column >= 1 && marker_column <= 255) {
        for (int y = 197; y <= 199; ++y) screen.set_pixel(marker_column, y, marker_index);
        tick_column = marker_column;
    }
}

}  // namespace dsp::river
