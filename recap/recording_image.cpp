// The picture of a whole recording, made as a stream: the file is cut into units of whole
// blocks (image_units.h); worker threads take the units in turn, read their bytes, transform
// and colour them into finished rows and compress those rows as a piece of the PNG's zlib
// stream (or, for a part of a row, keep the sums of its powers; image_rows.h makes the
// rows), and the main thread writes the units' pieces to the PNG in order, compressing
// itself the rows it is waiting for when their worker has only drawn them. Each thread waits
// only for what it needs: a worker for its own slot to be free (and, to prime its
// compressor, for the rows of the unit before its own), the writer for the unit it writes
// next; each is woken alone.
#include "recording_image.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fault.h"
#include "image_layout.h"
#include "image_rows.h"
#include "image_units.h"
#include "machine/dos_files.h"
#include "host/png_writer.h"
#include "machine/output_placement.h"
#include "host/program.h"
#include "host/progress_line.h"
#include "files/sample_file.h"
#include "link/startup.h"
#include "recording_stretch.h"
#include "recording_rate.h"

namespace dsp::recap {

namespace {

// A unit's bytes and rows stay small, so that the units in flight on every core together
// take a few megabytes whatever the recording's length.
constexpr std::int64_t unit_sample_bytes = 128 * 1024;
constexpr std::int64_t unit_row_bytes = 128 * 1024;
// Units in flight: two for each thread, so that a thread seldom waits for the writer, but
// never more than 32, whatever the number of cores.
constexpr int most_slots = 32;

// A unit's results on their way to the writer. The writer frees a slot once the unit after
// it is written, so that a primed unit always finds the rows before its own.
struct Slot {
    std::int64_t next_unit = 0;  // the unit this slot takes next
    bool drawn = false;          // next_unit's rows (or sums) are in
    bool handed_over = false;    // ... and the writer, waiting for them, compresses them
    bool ready = false;          // ... and its rows compressed
    Unit unit;
    std::vector<std::uint8_t> rows;  // whole-row units: rows as the image data holds them
    std::vector<double> sums;        // a part's power sums, bin by bin
    double peak = 0;                 // looking for the peak: the highest mean power of the rows
    CompressedPiece piece;
    std::condition_variable freed;   // its next unit's worker waits for it
    std::condition_variable filled;  // the next unit's worker waits for the rows
};

class ImageMaker {
public:
    ImageMaker(const ImageSettings& settings, SampleFileReader& samples, const ImageLayout& layout)
        : settings_(settings),
          samples_(samples),
          layout_(layout),
          n_(settings.fft_size),
          packed_bytes_(PngWriter::packed_row_bytes(layout.width())),
          data_row_bytes_(PngWriter::data_row_bytes(layout.width())),
          blocks_per_unit_(std::max<std::int64_t>(1, unit_sample_bytes / n_)),
          rows_per_unit_(std::min(blocks_per_unit_,
                                  std::max<std::int64_t>(1, unit_row_bytes / std::int64_t(data_row_bytes_)))),
          cursor_(layout, blocks_per_unit_, rows_per_unit_),
          rows_(settings, layout) {}

    // The highest mean power of a bin in any row, as the rows of the picture hold them: what
    // --db counts its decibels from. The same work as a picture, without colours or PNG.
    double find_peak_power(int threads) {
        peak_only_ = true;
        make(nullptr, threads);
        return peak_;
    }

    void make(PngWriter* png, int threads) {
        slot_count_ = std::size_t(std::min(2 * threads + 2, most_slots));
        slots_ = std::make_unique<Slot[]>(slot_count_);
        for (std::size_t i = 0; i < slot_count_; ++i) {
            slots_[i].next_unit = std::int64_t(i);
            slots_[i].rows.resize(std::size_t(rows_per_unit_) * data_row_bytes_);
            slots_[i].sums.resize(std::size_t(layout_.bins()));
        }
        if (png) level_ = png->compression_level();
        std::vector<std::thread> workers;
        try {
            for (int t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
            write_rows(png);
        } catch (...) {
            stop(std::current_exception());
        }
        stop(nullptr);
        for (std::thread& worker : workers) worker.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    Slot& slot_of(std::int64_t unit) { return slots_[std::size_t(unit) % slot_count_]; }

    // ---- the workers ----

    void work() {
        std::vector<std::uint8_t> bytes(std::size_t(blocks_per_unit_ * n_));
        RowMaker::Buffers buffers(layout_, n_);
        try {
            PieceCompressor compressor(level_);
            for (;;) {
                Unit unit;
                if (!take_unit(unit, bytes)) return;
                Slot& slot = slot_of(unit.index);
                {
                    std::unique_lock lock(state_mutex_);
                    slot.freed.wait(lock, [&] { return stopping_ || slot.next_unit == unit.index; });
                    if (stopping_) return;
                }
                slot.unit = unit;
                if (unit.part)
                    rows_.sum_part(unit, bytes.data(), buffers, slot.sums.data());
                else
                    draw_rows(unit, bytes.data(), buffers, slot);
                // Rows the writer is already waiting for go to it to compress (on one thread
                // the writer then compresses a unit while the worker draws the next);
                // otherwise the worker compresses them itself.
                const bool compressed_here = !unit.part && !peak_only_;
                bool wake_writer = false, handed_over = false;
                {
                    std::lock_guard lock(state_mutex_);
                    slot.drawn = true;
                    wake_writer = writer_waits_for_ == unit.index;
                    handed_over = slot.handed_over = compressed_here && wake_writer;
                    slot.ready = !compressed_here;
                }
                slot.filled.notify_one();
                if (wake_writer) writer_wake_.notify_one();
                if (!compressed_here || handed_over) continue;
                if (!compress_rows(unit, slot, compressor)) return;
                {
                    std::lock_guard lock(state_mutex_);
                    slot.ready = true;
                    wake_writer = writer_waits_for_ == unit.index;
                }
                if (wake_writer) writer_wake_.notify_one();
            }
        } catch (...) {
            stop(std::current_exception());
        }
    }

    // The unit's rows as a piece of the zlib stream, primed with the end of the rows before
    // them when they are another worker's (the slot stays theirs until this unit is written).
    bool compress_rows(const Unit& unit, Slot& slot, PieceCompressor& compressor) {
        const std::uint8_t* dictionary = nullptr;
        std::size_t dictionary_bytes = 0;
        if (unit.primed) {
            Slot& previous = slot_of(unit.index - 1);
            std::unique_lock lock(state_mutex_);
            previous.filled.wait(lock, [&] {
                return stopping_ || (previous.drawn && previous.next_unit == unit.index - 1);
            });
            if (stopping_) return false;
            dictionary_bytes = std::size_t(previous.unit.row_end - previous.unit.first_row) * data_row_bytes_;
            dictionary = previous.rows.data();
        }
        compressor.compress(slot.rows.data(), std::size_t(unit.row_end - unit.first_row) * data_row_bytes_,
                            dictionary, dictionary_bytes, false, slot.piece);
        return true;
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

    // The unit's rows into its slot, or only their peak.
    void draw_rows(const Unit& unit, const std::uint8_t* bytes, RowMaker::Buffers& buffers, Slot& slot) const {
        slot.peak = rows_.draw_rows(unit, bytes, buffers, peak_only_ ? nullptr : slot.rows.data());
    }

    // ---- the writer ----

    void write_rows(PngWriter* png) {
        std::vector<std::uint8_t> pixels(std::size_t(layout_.width())), packed(packed_bytes_),
            data_row(data_row_bytes_);
        const auto write_decorations_only = [&](std::int64_t y) {
            layout_.draw_decorations(y, pixels.data());
            pack_4_bit_row(pixels.data(), layout_.width(), packed.data());
            png->write_row(packed.data());
        };
        if (png)
            for (std::int64_t y = 0; y < layout_.data_top(); ++y) write_decorations_only(y);

        ProgressLine progress(layout_.blocks(), "blocks");
        RowMaker::Buffers buffers(layout_, n_);
        PieceCompressor compressor(level_);
        std::vector<double> row_sums(std::size_t(std::max(layout_.bins(), 1)));
        std::int64_t row_blocks = 0;
        for (std::int64_t u = 0;; ++u) {
            Slot& slot = slot_of(u);
            {
                std::unique_lock lock(state_mutex_);
                writer_waits_for_ = u;
                const auto arrived = [&] {
                    return slot.next_unit == u && (slot.ready || slot.handed_over);
                };
                writer_wake_.wait(lock, [&] { return failure_ || arrived() || units_total_ == u; });
                writer_waits_for_ = -1;
                if (failure_) return;
                if (units_total_ == u && !arrived()) break;
            }
            // Rows handed over (the rows before them are written, so still there).
            if (slot.handed_over && !slot.ready && !compress_rows(slot.unit, slot, compressor)) return;
            if (interrupt_requested()) throw Interrupted{};
            const Unit& unit = slot.unit;
            if (!unit.part) {
                if (peak_only_)
                    peak_ = std::max(peak_, slot.peak);
                else
                    png->write_piece(slot.piece, slot.rows.data(), int(unit.row_end - unit.first_row));
            } else {
                if (row_blocks == 0) std::fill(row_sums.begin(), row_sums.end(), 0.0);
                for (int b = 0; b < layout_.bins(); ++b) row_sums[std::size_t(b)] += slot.sums[std::size_t(b)];
                row_blocks += unit.block_end - unit.first_block;
                if (unit.last_part && peak_only_) {
                    peak_ = std::max(peak_, rows_.peak_of_row(row_sums.data(), row_blocks));
                    row_blocks = 0;
                } else if (unit.last_part) {
                    rows_.colour_mean_powers(row_sums.data(), row_blocks, buffers.colours.data());
                    rows_.finish_row(unit.first_row, buffers.colours.data(), buffers, data_row.data());
                    png->write_row(data_row.data() + 1);
                    row_blocks = 0;
                }
            }
            const std::int64_t blocks_done = unit.block_end;
            if (u > 0) free_slot(u - 1);
            progress.update(blocks_done);
        }
        progress.clear();
        if (png)
            for (std::int64_t y = layout_.data_top() + layout_.rows(); y < layout_.height(); ++y)
                write_decorations_only(y);
    }

    void free_slot(std::int64_t unit) {
        Slot& slot = slot_of(unit);
        {
            std::lock_guard lock(state_mutex_);
            slot.drawn = slot.handed_over = slot.ready = false;
            slot.next_unit = unit + std::int64_t(slot_count_);
        }
        slot.freed.notify_all();  // its one waiter (more only past 30 threads, when units outnumber slots)
    }

    // Ends the work (a failure is kept, the first one); every waiting thread wakes.
    void stop(std::exception_ptr failure) {
        {
            std::lock_guard lock(state_mutex_);
            if (failure && !failure_) failure_ = failure;
            stopping_ = true;
        }
        for (std::size_t i = 0; i < slot_count_; ++i) {
            slots_[i].freed.notify_all();
            slots_[i].filled.notify_all();
        }
        writer_wake_.notify_all();
    }

    const ImageSettings& settings_;
    SampleFileReader& samples_;
    const ImageLayout& layout_;
    const int n_;
    const std::size_t packed_bytes_, data_row_bytes_;
    const std::int64_t blocks_per_unit_, rows_per_unit_;
    UnitCursor cursor_;  // read_mutex_
    const RowMaker rows_;
    int level_ = 3;
    bool peak_only_ = false;
    double peak_ = 0;  // the writer's, looking for the peak

    std::mutex read_mutex_;
    std::mutex state_mutex_;
    std::condition_variable writer_wake_;
    std::unique_ptr<Slot[]> slots_;  // state_mutex_ for next_unit, drawn and ready
    std::size_t slot_count_ = 0;
    std::int64_t units_total_ = -1, writer_waits_for_ = -1;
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

}  // namespace

int thread_count(int asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int(cores) : 1;
}

ImageOutcome write_recording_image(const ImageSettings& given) {
    const auto start = std::chrono::steady_clock::now();
    SampleFileReader samples = SampleFileReader::open(given.input_name);
    place_waiting_outputs();  // the picture's run reads no other file
    const ImageSettings settings = settings_for_recording(given, samples);
    ImageOutcome outcome;
    outcome.blocks = stretch_block_count(settings, samples.block_count(settings.fft_size));
    outcome.file_bytes = samples.length();
    if (outcome.blocks > 0) {
        const std::uint64_t first_byte = std::uint64_t(settings.first_block) * std::uint64_t(settings.fft_size);
        samples.skip_to(first_byte);  // a stretch (--from) starts there
        ImageSettings drawn = settings;
        if (settings.db_range > 0) {
            const ImageLayout rows_only(settings, upper_case(settings.input_name), outcome.blocks);
            drawn.peak_power = ImageMaker(settings, samples, rows_only).find_peak_power(thread_count(settings.threads));
            samples.rewind();
            samples.skip_to(first_byte);
        }
        const ImageLayout layout(drawn, upper_case(settings.input_name), outcome.blocks);
        outcome.width = layout.width();
        outcome.height = layout.height();
        if (outcome.height > 0x7FFFFFFF)
            raise_fault(error_overflow, "a picture of " + std::to_string(outcome.height) +
                                            " rows is more than PNG allows: give --rows");
        PngWriter png = PngWriter::create(settings.output_path,
                                          {layout.width(), int(layout.height()), picture_colours(settings.grey)}, "--image");
        ImageMaker maker(drawn, samples, layout);
        maker.make(&png, thread_count(settings.threads));
        png.finish();
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

std::string image_outcome_line(const ImageSettings& settings, const ImageOutcome& outcome) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", outcome.seconds);
    if (outcome.height == 0)
        return "recap: " + settings.input_name + " holds " + std::to_string(outcome.file_bytes) +
               " bytes, no block of " + std::to_string(settings.fft_size) + " samples (one needs " +
               std::to_string(settings.fft_size + 1) + " bytes): no picture written (" + seconds + " s)";
    return std::to_string(outcome.blocks) + " blocks drawn, " + std::to_string(outcome.width) + " x " +
           std::to_string(outcome.height) + " pixels in " + settings.output_path + ", " + seconds + " s";
}

}  // namespace dsp::recap
