// The rows of recap's picture of a whole recording from the bytes of their blocks: each
// block weighted and transformed as a pass does it, a row of one block coloured as the pass
// colours it, a row of several by the mean of their powers (or, with --db, by its level
// below the peak), then the row's decorations and the packing to 4 bits a pixel as the
// image data holds it. Const and without state of its own: any number of threads use one,
// each with its own Buffers.
//
//   const RowMaker rows(settings, layout);
//   RowMaker::Buffers buffers(layout, settings.fft_size);
//   rows.draw_rows(unit, unit_bytes, buffers, data_rows);   // data_row_bytes each
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image_layout.h"
#include "image_options.h"
#include "image_units.h"
#include "spectrogram.h"

namespace dsp::recap {

class RowMaker {
public:
    RowMaker(const ImageSettings& settings, const ImageLayout& layout);

    // A thread's working arrays.
    struct Buffers {
        Buffers(const ImageLayout& layout, int n);
        std::vector<double> samples;  // the 1-based interleaved points of one block
        std::vector<double> sums;
        std::vector<std::uint8_t> colours, pixels;
    };

    // The unit's whole rows, from its bytes (block first_block on), into data_rows (the
    // image data's rows, filter byte first); data_rows == nullptr: only the highest mean
    // power of a bin in them, which is returned (0 otherwise).
    double draw_rows(const Unit& unit, const std::uint8_t* bytes, Buffers& buffers, std::uint8_t* data_rows) const;
    // A part of a row: the sums of its blocks' powers, bin by bin.
    void sum_part(const Unit& unit, const std::uint8_t* bytes, Buffers& buffers, double* sums) const;
    // The colours of a row from its power sums over `count` blocks.
    void colour_mean_powers(const double* sums, std::int64_t count, std::uint8_t* colours) const;
    double peak_of_row(const double* sums, std::int64_t count) const;
    // Data row `row` as the image data holds it: its filter byte, then the decorations with
    // the colours in the data area, packed.
    void finish_row(std::int64_t row, const std::uint8_t* colours, Buffers& buffers, std::uint8_t* data_row) const;

private:
    void transform_block(const std::uint8_t* block_bytes, Buffers& buffers) const;
    // sums[b] = the sum of bin b's powers over the `count` blocks from bytes on.
    void sum_blocks(const std::uint8_t* bytes, std::int64_t count, Buffers& buffers, double* sums) const;

    const ImageSettings& settings_;
    const ImageLayout& layout_;
    const int n_;
    const std::size_t data_row_bytes_;
    const double gain_;
    const bool decibels_;
    const std::array<double, 14> thresholds_;
    WindowTable window_table_;
};

}  // namespace dsp::recap
