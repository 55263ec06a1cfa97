// The picture of a whole recording, made as a stream: the file is cut into units of whole
// blocks (never more than a row's blocks, and never across a row unless the row alone is
// larger than a unit); worker threads take the units in turn, read their bytes, transform
// and colour them into finished rows (or, for a part of a row, the sums of its powers), and
// the main thread writes the units' rows to the PNG in order. The cut depends only on the
// sizes, never on the number of threads, so every number of threads gives the same bits.
#include "recording_image.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "fault.h"
#include "spectrum/fft.h"
#include "image_layout.h"
#include "machine/dos_files.h"
#include "host/png_writer.h"
#include "host/program.h"
#include "host/progress_line.h"
#include "files/sample_file.h"
#include "link/startup.h"
#include "recording_stretch.h"

namespace dsp::recap {

namespace {

// A unit's bytes and rows stay small, so that the units in flight on every core together
// take a few megabytes whatever the recording's length.
constexpr std::int64_t unit_sample_bytes = 128 * 1024;
constexpr std::int64_t unit_row_bytes = 128 * 1024;
// Units in flight: two for each thread, so that a thread seldom waits for the writer, but
// never more than 32, whatever the number of cores.
constexpr int most_slots = 32;

struct Unit {
    std::int64_t index = 0;
    std::int64_t first_row = 0, row_end = 0;      // whole rows, or the one row of a part
    std::int64_t first_block = 0, block_end = 0;
    bool part = false;       // a part of a row larger than a unit: its power sums
    bool last_part = false;  // the part that ends its row
};

// Walks the data rows in order and cuts them into units.
class UnitCursor {
public:
    UnitCursor(const ImageLayout& layout, std::int64_t blocks_per_unit, std::int64_t rows_per_unit)
        : layout_(layout), blocks_per_unit_(blocks_per_unit), rows_per_unit_(rows_per_unit) {}

    bool next(Unit& unit) {
        const std::int64_t rows = layout_.rows();
        if (row_ >= rows) return false;
        unit.index = index_++;
        const std::int64_t row_first = layout_.first_block_of_row(row_);
        const std::int64_t row_end_block = layout_.first_block_of_row(row_ + 1);
        if (row_end_block - row_first > blocks_per_unit_) {
            if (block_ < row_first) block_ = row_first;
            const std::int64_t end = std::min(block_ + blocks_per_unit_, row_end_block);
            unit = {unit.index, row_, row_ + 1, block_, end, true, end == row_end_block};
            block_ = end;
            if (end == row_end_block) ++row_;
            return true;
        }
        std::int64_t row_end = row_ + 1;
        while (row_end < rows && row_end - row_ < rows_per_unit_ &&
               layout_.first_block_of_row(row_end + 1) - row_first <= blocks_per_unit_)
            ++row_end;
        unit = {unit.index, row_, row_end, row_first, layout_.first_block_of_row(row_end), false, false};
        row_ = row_end;
        block_ = unit.block_end;
        return true;
    }

    std::int64_t units_made() const { return index_; }

private:
    const ImageLayout& layout_;
    std::int64_t blocks_per_unit_, rows_per_unit_;
    std::int64_t row_ = 0, block_ = 0, index_ = 0;
};

// A unit's results on their way to the writer.
struct Slot {
    std::int64_t next_unit = 0;  // the unit this slot takes next
    bool ready = false;          // next_unit's results are in
    Unit unit;
    std::vector<std::uint8_t> rows;  // packed rows of whole-row units
    std::vector<double> sums;        // a part's power sums, bin by bin
};

class ImageMaker {
public:
    ImageMaker(const ImageSettings& settings, SampleFileReader& samples, const ImageLayout& layout)
        : settings_(settings),
          samples_(samples),
          layout_(layout),
          n_(settings.fft_size),
          packed_bytes_(PngWriter::packed_row_bytes(layout.width())),
          blocks_per_unit_(std::max<std::int64_t>(1, unit_sample_bytes / n_)),
          rows_per_unit_(std::min(blocks_per_unit_,
                                  std::max<std::int64_t>(1, unit_row_bytes / std::int64_t(packed_bytes_)))),
          cursor_(layout, blocks_per_unit_, rows_per_unit_),
          gain_(window_gain(settings.window_type)) {
        window_table_.prepare(n_);
    }

    void make(PngWriter& png, int threads) {
        slots_.resize(std::size_t(std::min(2 * threads + 2, most_slots)));
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].next_unit = std::int64_t(i);
            slots_[i].rows.resize(std::size_t(rows_per_unit_) * packed_bytes_);
            slots_[i].sums.resize(std::size_t(layout_.bins()));
        }
        std::vector<std::thread> workers;
        try {
            for (int t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
            write_rows(png);
        } catch (...) {
            stop(std::current_exception());
        }
        {
            std::lock_guard lock(state_mutex_);
            stopping_ = true;
        }
        workers_wake_.notify_all();
        for (std::thread& worker : workers) worker.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // ---- the workers ----

    void work() {
        std::vector<std::uint8_t> bytes(std::size_t(blocks_per_unit_ * n_));
        Buffers buffers(layout_, n_);
        try {
            for (;;) {
                Unit unit;
                if (!take_unit(unit, bytes)) return;
                Slot& slot = slots_[std::size_t(unit.index) % slots_.size()];
                {
                    std::unique_lock lock(state_mutex_);
                    workers_wake_.wait(lock, [&] { return stopping_ || slot.next_unit == unit.index; });
                    if (stopping_) return;
                }
                slot.unit = unit;
                if (unit.part)
                    sum_part(unit, bytes.data(), buffers, slot.sums.data());
                else
                    draw_rows(unit, bytes.data(), buffers, slot.rows.data());
                {
                    std::lock_guard lock(state_mutex_);
                    slot.ready = true;
                }
                writer_wake_.notify_one();
            }
        } catch (...) {
            stop(std::current_exception());
        }
    }

    // The next unit and its bytes, in the file's order.
    bool take_unit(Unit& unit, std::vector<std::uint8_t>& bytes) {
        std::lock_guard read_lock(read_mutex_);
        {
            std::lock_guard lock(state_mutex_);
            if (stopping_) return false;
        }
        if (!cursor_.next(unit)) {
            {
                std::lock_guard lock(state_mutex_);
                units_total_ = cursor_.units_made();
            }
            writer_wake_.notify_one();
            return false;
        }
        const std::uint64_t first_byte = std::uint64_t(unit.first_block) * std::uint64_t(n_);
        const std::size_t wanted = std::size_t((unit.block_end - unit.first_block) * n_);
        std::size_t got = 0;
        try {
            got = samples_.read_bytes(bytes.data(), wanted);
        } catch (const Fault& fault) {
            raise_fault(fault.error_number(), std::string(fault.words()) + " (reading from byte " +
                                                   std::to_string(first_byte) + ")");
        }
        if (got < wanted)
            raise_fault(error_input_past_end,
                        samples_.name() + " was cut short while it was read: it ends at byte " +
                            std::to_string(first_byte + got) + ", where it was " +
                            std::to_string(samples_.length()) + " bytes long");
        return true;
    }

    struct Buffers {
        Buffers(const ImageLayout& layout, int n)
            : samples(std::size_t(2 * n + 1)),
              sums(std::size_t(std::max(layout.bins(), 1))),
              colours(std::size_t(std::max(layout.bins(), 1))),
              pixels(std::size_t(layout.width())) {}
        std::vector<double> samples;  // the 1-based interleaved points of one block
        std::vector<double> sums;
        std::vector<std::uint8_t> colours, pixels;
    };

    // Block t of the unit: its points, weighted and transformed, as a pass makes them.
    void transform_block(const std::uint8_t* block_bytes, Buffers& buffers) const {
        double* points = buffers.samples.data();
        for (int m = 0; m < n_; ++m) {
            points[2 * m + 1] = sample_value(block_bytes[m]);
            points[2 * m + 2] = 0;
        }
        apply_weights(window_table_.weights(settings_.window_type), points, n_);
        if (n_ >= 2) fft(points, n_, 1);
    }

    void add_powers(const Buffers& buffers, double* sums) const {
        for (int b = 0; b < layout_.bins(); ++b) sums[b] += bin_power(buffers.samples.data(), b, n_, gain_);
    }

    void sum_part(const Unit& unit, const std::uint8_t* bytes, Buffers& buffers, double* sums) const {
        std::fill_n(sums, layout_.bins(), 0.0);
        for (std::int64_t t = unit.first_block; t < unit.block_end; ++t) {
            transform_block(bytes + (t - unit.first_block) * n_, buffers);
            add_powers(buffers, sums);
        }
    }

    // Colours of the mean powers: the sums over `count` blocks.
    void colours_of_sums(const double* sums, std::int64_t count, std::uint8_t* colours) const {
        for (int b = 0; b < layout_.bins(); ++b)
            colours[b] = std::uint8_t(colour_of_power(sums[b] / double(count), settings_.colour_scale));
    }

    // A finished data row: decorations, the colours in the data area, packed.
    void finish_row(std::int64_t row, const std::uint8_t* colours, Buffers& buffers, std::uint8_t* packed) const {
        layout_.draw_decorations(layout_.data_top() + row, buffers.pixels.data());
        std::copy_n(colours, layout_.bins(), buffers.pixels.data() + layout_.data_left());
        pack_4_bit_row(buffers.pixels.data(), layout_.width(), packed);
    }

    void draw_rows(const Unit& unit, const std::uint8_t* bytes, Buffers& buffers, std::uint8_t* packed) const {
        for (std::int64_t row = unit.first_row; row < unit.row_end; ++row) {
            const std::int64_t first = layout_.first_block_of_row(row);
            const std::int64_t count = layout_.first_block_of_row(row + 1) - first;
            const std::uint8_t* row_bytes = bytes + (first - unit.first_block) * n_;
            if (count == 1) {
                // One block: the pass's own colouring of its powers.
                transform_block(row_bytes, buffers);
                bin_colours(buffers.samples.data(), n_, layout_.bins(), gain_, settings_.colour_scale,
                            buffers.colours.data());
            } else {
                std::fill(buffers.sums.begin(), buffers.sums.end(), 0.0);
                for (std::int64_t k = 0; k < count; ++k) {
                    transform_block(row_bytes + k * n_, buffers);
                    add_powers(buffers, buffers.sums.data());
                }
                colours_of_sums(buffers.sums.data(), count, buffers.colours.data());
            }
            finish_row(row, buffers.colours.data(), buffers,
                       packed + std::size_t(row - unit.first_row) * packed_bytes_);
        }
    }

    // ---- the writer ----

    void write_rows(PngWriter& png) {
        std::vector<std::uint8_t> pixels(std::size_t(layout_.width())), packed(packed_bytes_);
        const auto write_decorations_only = [&](std::int64_t y) {
            layout_.draw_decorations(y, pixels.data());
            pack_4_bit_row(pixels.data(), layout_.width(), packed.data());
            png.write_row(packed.data());
        };
        for (std::int64_t y = 0; y < layout_.data_top(); ++y) write_decorations_only(y);

        ProgressLine progress(layout_.blocks(), "blocks");
        Buffers buffers(layout_, n_);
        std::vector<double> row_sums(std::size_t(std::max(layout_.bins(), 1)));
        std::int64_t row_blocks = 0;
        for (std::int64_t u = 0;; ++u) {
            Slot& slot = slots_[std::size_t(u) % slots_.size()];
            {
                std::unique_lock lock(state_mutex_);
                writer_wake_.wait(lock, [&] {
                    return failure_ || (slot.ready && slot.next_unit == u) || units_total_ == u;
                });
                if (failure_) return;
                if (units_total_ == u && !(slot.ready && slot.next_unit == u)) break;
            }
            if (interrupt_requested()) throw Interrupted{};
            const Unit& unit = slot.unit;
            if (!unit.part) {
                for (std::int64_t r = 0; r < unit.row_end - unit.first_row; ++r)
                    png.write_row(slot.rows.data() + std::size_t(r) * packed_bytes_);
            } else {
                if (row_blocks == 0) std::fill(row_sums.begin(), row_sums.end(), 0.0);
                for (int b = 0; b < layout_.bins(); ++b) row_sums[std::size_t(b)] += slot.sums[std::size_t(b)];
                row_blocks += unit.block_end - unit.first_block;
                if (unit.last_part) {
                    colours_of_sums(row_sums.data(), row_blocks, buffers.colours.data());
                    finish_row(unit.first_row, buffers.colours.data(), buffers, packed.data());
                    png.write_row(packed.data());
                    row_blocks = 0;
                }
            }
            const std::int64_t blocks_done = unit.block_end;
            {
                std::lock_guard lock(state_mutex_);
                slot.ready = false;
                slot.next_unit = u + std::int64_t(slots_.size());
            }
            workers_wake_.notify_all();
            progress.update(blocks_done);
        }
        progress.clear();
        for (std::int64_t y = layout_.data_top() + layout_.rows(); y < layout_.height(); ++y)
            write_decorations_only(y);
    }

    void stop(std::exception_ptr failure) {
        {
            std::lock_guard lock(state_mutex_);
            if (!failure_) failure_ = failure;
            stopping_ = true;
        }
        workers_wake_.notify_all();
        writer_wake_.notify_all();
    }

    const ImageSettings& settings_;
    SampleFileReader& samples_;
    const ImageLayout& layout_;
    const int n_;
    const std::size_t packed_bytes_;
    const std::int64_t blocks_per_unit_, rows_per_unit_;
    UnitCursor cursor_;  // read_mutex_
    const double gain_;
    WindowTable window_table_;

    std::mutex read_mutex_;
    std::mutex state_mutex_;
    std::condition_variable workers_wake_, writer_wake_;
    std::vector<Slot> slots_;  // state_mutex_ for next_unit and ready
    std::int64_t units_total_ = -1;
    bool stopping_ = false;
    std::exception_ptr failure_;
};

// The colours of pixel values 0 .. 15 as the pass's screen and its snapshots show them.
std::array<Rgb8, 16> picture_colours(bool grey) {
    VgaPalette palette;
    palette.load_16_colour_defaults();
    if (grey)
        set_grey_palette(palette);
    else
        set_colour_palette(palette);
    std::array<Rgb8, 16> colours;
    for (int k = 0; k < 16; ++k) colours[std::size_t(k)] = to_rgb8(palette.displayed_16(k));
    return colours;
}

int thread_count(int asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int(cores) : 1;
}

}  // namespace

ImageOutcome write_recording_image(const ImageSettings& settings) {
    const auto start = std::chrono::steady_clock::now();
    SampleFileReader samples = SampleFileReader::open(settings.input_name);
    ImageOutcome outcome;
    outcome.blocks = stretch_block_count(settings, samples.block_count(settings.fft_size));
    if (outcome.blocks > 0) {
        samples.skip_to(std::uint64_t(settings.first_block) * std::uint64_t(settings.fft_size));
        const ImageLayout layout(settings, upper_case(settings.input_name), outcome.blocks);
        outcome.width = layout.width();
        outcome.height = layout.height();
        if (outcome.height > 0x7FFFFFFF)
            raise_fault(error_overflow, "a picture of " + std::to_string(outcome.height) +
                                            " rows is more than PNG allows: give --rows");
        PngWriter png = PngWriter::create(settings.output_path,
                                          {layout.width(), int(layout.height()), picture_colours(settings.grey)}, "--image");
        ImageMaker maker(settings, samples, layout);
        maker.make(png, thread_count(settings.threads));
        png.finish();
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

std::string image_outcome_line(const ImageSettings& settings, const ImageOutcome& outcome) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", outcome.seconds);
    if (outcome.height == 0)
        return "recap: " + settings.input_name + " holds no block of " + std::to_string(settings.fft_size) +
               " samples: no picture written (" + seconds + " s)";
    return std::to_string(outcome.blocks) + " blocks drawn, " + std::to_string(outcome.width) + " x " +
           std::to_string(outcome.height) + " pixels in " + settings.output_path + ", " + seconds + " s";
}

}  // namespace dsp::recap
