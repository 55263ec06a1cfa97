// The layout of recap's picture of a whole recording: a title line with the header's fields,
// the colours' key, a frequency axis over the data area, a time axis down its left, and the
// data area itself (one row per block or per even share of blocks, one column per bin).
// Every row of the picture is drawn on its own, in any order, so that rows can be made on
// several threads and written as a stream.
//
//   const ImageLayout layout(settings, "REC.DAT", blocks);
//   std::vector<std::uint8_t> pixels(layout.width());
//   layout.draw_decorations(y, pixels.data());          // all but the data pixels of row y
//   std::copy(colours, colours + bins, pixels.data() + layout.data_left());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image_options.h"

namespace dsp::recap {

class ImageLayout {
public:
    ImageLayout(const ImageSettings& settings, std::string_view file_label, std::int64_t blocks);

    int width() const { return width_; }
    std::int64_t height() const { return data_top_ + rows_ + bottom_margin; }
    int data_left() const { return data_left_; }
    int data_top() const { return data_top_; }
    int bins() const { return bins_; }
    int data_width() const { return data_width_; }  // columns of the data area, bins() or more
    std::int64_t rows() const { return rows_; }  // rows of the data area
    std::int64_t blocks() const { return blocks_; }

    // The first block of data row r (r = rows() gives blocks()): r * blocks div rows, so that
    // the rows share the blocks as evenly as the division allows.
    std::int64_t first_block_of_row(std::int64_t r) const;
    // The data row that holds block t.
    std::int64_t row_of_block(std::int64_t t) const;

    // Pixel values 0 .. 15 of picture row y, width() of them: the title, key and frequency
    // axis above the data area, the time axis beside it; 0 where the data goes.
    void draw_decorations(std::int64_t y, std::uint8_t* pixels) const;

    // Puts a row's bin colours into its pixels' data area: bin b fills columns
    // first_column_of_bin(b) up to first_column_of_bin(b + 1).
    void draw_data(const std::uint8_t* colours, std::uint8_t* pixels) const;
    // b * data_width div bins: with --width, each bin a run of columns as even as can be.
    int first_column_of_bin(int b) const;

    // The axes' ticks, for those who check where they are.
    struct Tick {
        std::int64_t position;  // frequency: the column in the data area; time: the data row
        std::string label;
    };
    const std::vector<Tick>& frequency_ticks() const { return frequency_ticks_; }
    const std::vector<Tick>& time_ticks() const { return time_ticks_; }

    static constexpr int bottom_margin = 16;  // room for the last time label
    static constexpr int text_colour = 15;

private:
    void draw_header(const ImageSettings& settings, std::string_view file_label);
    void draw_key(const ImageSettings& settings);
    void choose_frequency_ticks(double sampling_rate_hz, int n);
    void choose_time_ticks(double sampling_rate_hz, int n, const RecordingClock& clock);
    void widen_data_area(int columns);
    std::int64_t column_of_bin_centre(std::int64_t b) const;
    void label_the_highest_bin(double bin_width_hz);

    std::int64_t blocks_, rows_;
    int bins_, data_width_ = 0, data_left_ = 0, data_top_ = 0, width_ = 0;
    std::vector<std::uint8_t> header_;  // data_top_ rows of width_ pixels
    std::vector<Tick> frequency_ticks_, time_ticks_;
};

// Draws line `line` (0 .. 15, top first) of the text's 8 x 16 glyphs from x on, opaque:
// ink in the colour, the rest of each cell 0; what falls outside 0 .. width - 1 is left out.
void draw_text_line(std::uint8_t* pixels, int width, int x, int line, std::string_view text, int colour);

}  // namespace dsp::recap
