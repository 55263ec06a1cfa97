// The picture's rows: the block loops of block_kernels.h in the order a pass uses them.
#include "image_rows.h"

#include <algorithm>

#include "block_kernels.h"
#include "host/png_writer.h"
#include "spectrum/fft.h"

namespace dsp::recap {

// Makes packed picture rows from the raw bytes of blocks: each block is weighted and transformed,
// its bin powers are summed over the row, and the mean becomes colours that are laid over the
// decorations. The scratch space lies in Buffers passed in by the caller, so calls running at the
// same time need one each. With --db the thresholds are fixed at construction from the settings'
// peak power, so the peak must be found first, by draw_rows without an output, and a RowMaker
// built with it then draws.
RowMaker::Buffers::Buffers(const ImageLayout& layout, int n)
    : samples(std::size_t(2 * n + 1)),
      sums(std::size_t(std::max(layout.bins(), 1))),
      colours(std::size_t(std::max(layout.bins(), 1))),
      pixels(std::size_t(layout.width())) {}

RowMaker::RowMaker(const ImageSettings& settings, const ImageLayout& layout)
    : settings_(settings),
      layout_(layout),
      n_(settings.fft_size),
      data_row_bytes_(PngWriter::data_row_bytes(layout.width())),
      gain_(window_gain(settings.window_type)),
      decibels_(settings.db_range > 0),
      thresholds_(decibel_thresholds(settings.peak_power, settings.db_range)) {
    // transform_block reads the weights for n_ points from this table, so it is filled before any
    // block is handled.
    window_table_.prepare(n_);
}

// A block's points, weighted and transformed, as a pass makes them.
void RowMaker::transform_block(const std::uint8_t* block_bytes, Buffers& buffers) const {
    double* points = buffers.samples.data();
    load_block_points(block_bytes, window_table_.weights(settings_.window_type), points, n_);
    // A size of 1 has no bins (1 / 2 is 0), so there is nothing to transform.
    if (n_ >= 2) fft(points, n_, 1);
}

void RowMaker::sum_blocks(const std::uint8_t* bytes, std::int64_t count, Buffers& buffers, double* sums) const {
    // Replaces what sums held, so one buffer can serve row after row.
    std::fill_n(sums, layout_.bins(), 0.0);
    for (std::int64_t k = 0; k < count; ++k) {
        transform_block(bytes + k * n_, buffers);
        add_bin_powers(buffers.samples.data(), n_, layout_.bins(), gain_, sums);
    }
}

// Sums all the unit's blocks without regard to its rows and does not divide, so sums of several
// parts can be added before the mean is taken.
void RowMaker::sum_part(const Unit& unit, const std::uint8_t* bytes, Buffers& buffers, double* sums) const {
    sum_blocks(bytes, unit.block_end - unit.first_block, buffers, sums);
}

void RowMaker::finish_row(std::int64_t row, const std::uint8_t* colours, Buffers& buffers,
                          std::uint8_t* data_row) const {
    // The decorations clear the whole row first, so the data must be drawn after them.
    layout_.draw_decorations(layout_.data_top() + row, buffers.pixels.data());
    layout_.draw_data(colours, buffers.pixels.data());
    // A PNG row begins with its filter type; 0 means the pixels follow unfiltered.
    data_row[0] = 0;
    pack_4_bit_row(buffers.pixels.data(), layout_.width(), data_row + 1);
}

void RowMaker::colour_mean_powers(const double* sums, std::int64_t count, std::uint8_t* colours) const {
    if (decibels_)
        decibel_colours(sums, count, layout_.bins(), thresholds_, colours);
    else
        mean_power_colours(sums, count, layout_.bins(), settings_.colour_scale, colours);
}

double RowMaker::peak_of_row(const double* sums, std::int64_t count) const {
    double peak = 0;
    for (int b = 0; b < layout_.bins(); ++b) peak = std::max(peak, sums[b] / double(count));
    return peak;
}

double RowMaker::draw_rows(const Unit& unit, const std::uint8_t* bytes, Buffers& buffers,
                           std::uint8_t* data_rows) const {
    double peak = 0;
    for (std::int64_t row = unit.first_row; row < unit.row_end; ++row) {
        const std::int64_t first = layout_.first_block_of_row(row);
        // Ten blocks in four rows start at 0, 2, 5, 7 and end at 10, giving counts of 2, 3, 2 and
        // 3. The layout has no more rows than blocks, so a row holds at least one.
        const std::int64_t count = layout_.first_block_of_row(row + 1) - first;
        // bytes starts at the unit's first block, not the recording's, and a block takes n_ bytes.
        const std::uint8_t* row_bytes = bytes + (first - unit.first_block) * n_;
        if (count == 1 && !decibels_ && data_rows) {
            // One block: the pass's own colouring of its powers.
            transform_block(row_bytes, buffers);
            bin_colours(buffers.samples.data(), n_, layout_.bins(), gain_, settings_.colour_scale,
                        buffers.colours.data());
        } else {
            sum_blocks(row_bytes, count, buffers, buffers.sums.data());
            // Without an output this is the measuring pass: only the peak is gathered. When rows
            // are drawn the peak stays 0.
            if (!data_rows) {
                peak = std::max(peak, peak_of_row(buffers.sums.data(), count));
                continue;
            }
            colour_mean_powers(buffers.sums.data(), count, buffers.colours.data());
        }
        finish_row(row, buffers.colours.data(), buffers, data_rows + std::size_t(row - unit.first_row) * data_row_bytes_);
    }
    return peak;
}

}  // namespace dsp::recap
