// Where the time of recap's picture of a one-hour recording (36000000 samples at n = 512:
// 70312 rows) goes, on one thread, phase by phase: reading the file's bytes, transforming
// the blocks, colouring and finishing the rows (decorations, packing to 4 bits a pixel), and
// compressing them into the PNG at each zlib level. The counter hour_s projects each
// phase's time for the whole hour.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "spectrum/fft.h"
#include "image_layout.h"
#include "host/png_writer.h"
#include "files/sample_file.h"
#include "spectrogram.h"

namespace {

constexpr int n = 512;
// Integer division leaves out the last part block: 36000000 / 512 gives 70312 whole blocks
// (35999744 samples), and the other 256 samples have no row.
constexpr std::int64_t hour_blocks = 36000000 / n;
constexpr int unit_bytes = 32 * 1024;

// A second of a 1234 Hz tone over noise, as the benchmark scripts record it.
std::vector<std::uint8_t> recording_bytes(std::size_t count) {
    // The fixed seed gives the same bytes on every call and in every run, so the phases work on
    // the same signal and their figures can be compared between runs.
    std::mt19937 generator(1);
    std::normal_distribution<double> noise(0, 8);
    std::vector<std::uint8_t> bytes(count);
    // The tone alone spans 68 to 188. The clamp matters for the noise, whose rare far values would
    // otherwise wrap around when narrowed to a byte.
    for (std::size_t m = 0; m < count; ++m)
        bytes[m] = std::uint8_t(std::clamp(std::lround(128 + 60 * std::sin(2 * M_PI * 1234 * double(m) / 10000) +
                                                       noise(generator)),
                                           0L, 255L));
    return bytes;
}

// Every block a row, as the pass draws them (--rows all).
const dsp::recap::ImageSettings& settings() {
    static const dsp::recap::ImageSettings s = [] {
        dsp::recap::ImageSettings every_block;
        every_block.rows = 0;
        return every_block;
    }();
    return s;
}

const dsp::recap::ImageLayout& layout() {
    // Built on the first call and then shared. The benchmarks call layout() before their timed
    // loops, so its construction is not in their figures.
    static const dsp::recap::ImageLayout l(settings(), "HOUR.DAT", hour_blocks);
    return l;
}

void set_hour(benchmark::State& state, std::int64_t blocks_per_iteration) {
    // The inverted rate is the time per iteration divided by the share of the hour that one
    // iteration covers. With 64 blocks an iteration and 1 ms each, the share is 64 / 70312 and
    // hour_s is about 1.1. The argument must therefore match the blocks the loop really handles.
    state.counters["hour_s"] = benchmark::Counter(
        double(blocks_per_iteration) / double(hour_blocks),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Reading(benchmark::State& state) {
    const std::string path = "/tmp/recording_image_bench_" + std::to_string(::getpid()) + ".dat";
    {
        // An eighth of the hour, 4499968 bytes, is generated and written eight times, which saves
        // both memory and the time of making the noise.
        const std::vector<std::uint8_t> bytes = recording_bytes(std::size_t(hour_blocks * n / 8));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < 8; ++i) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fputc(128, file);
        std::fclose(file);
    }
    dsp::SampleFileReader reader = dsp::SampleFileReader::open(path);
    std::vector<std::uint8_t> unit(unit_bytes);
    for (auto _ : state) {
        // Without the rewind, every iteration after the first would start at the end of the file
        // and read nothing. The inner loop ends at the first piece shorter than 32 KiB.
        reader.rewind();
        while (reader.read_bytes(unit.data(), unit.size()) == unit.size()) benchmark::DoNotOptimize(unit.data());
    }
    ::unlink(path.c_str());
    set_hour(state, hour_blocks);
}
BENCHMARK(Reading)->Unit(benchmark::kMillisecond);

void Transforms(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = recording_bytes(std::size_t(n) * 64);
    dsp::recap::WindowTable table;
    table.prepare(n);
    std::vector<double> points(2 * n + 1);
    for (auto _ : state) {
        for (int t = 0; t < 64; ++t) {
            // The transform works in place, so the points are filled again for each block,
            // imaginary parts included. Point m lies at 2m + 1 and 2m + 2. Element 0 stays unused,
            // hence the size 2n + 1.
            for (int m = 0; m < n; ++m) {
                points[std::size_t(2 * m + 1)] = dsp::sample_value(bytes[std::size_t(t * n + m)]);
                points[std::size_t(2 * m + 2)] = 0;
            }
            dsp::recap::apply_weights(table.weights(dsp::recap::window_hamming), points.data(), n);
            dsp::fft(points.data(), n, 1);
        }
        benchmark::DoNotOptimize(points.data());
    }
    set_hour(state, 64);
}
BENCHMARK(Transforms)->Unit(benchmark::kMillisecond);

// Transformed blocks of the recording, to colour and compress.
const std::vector<std::vector<double>>& transformed_blocks() {
    // Computed once and kept, about 8 MB of doubles, for both benchmarks that use it. Both fetch
    // it before their timed loops, which keeps the transforms out of their times.
    static const std::vector<std::vector<double>> blocks = [] {
        const std::vector<std::uint8_t> bytes = recording_bytes(std::size_t(n) * 1024);
        dsp::recap::WindowTable table;
        table.prepare(n);
        std::vector<std::vector<double>> result;
        for (int t = 0; t < 1024; ++t) {
            // A new vector starts zeroed, so only the real parts need to be set here.
            std::vector<double> points(2 * n + 1);
            for (int m = 0; m < n; ++m) points[std::size_t(2 * m + 1)] = dsp::sample_value(bytes[std::size_t(t * n + m)]);
            dsp::recap::apply_weights(table.weights(dsp::recap::window_hamming), points.data(), n);
            dsp::fft(points.data(), n, 1);
            result.push_back(points);
        }
        return result;
    }();
    return blocks;
}

// Makes one packed picture row from a transformed block; row counts from the first data row, not
// from the top of the picture. The colours are copied after the decorations, so they stand over
// anything drawn in the data columns. colours must hold bins() entries, pixels a full picture
// width and packed the writer's packed_row_bytes.
void finished_row(const std::vector<double>& block, std::int64_t row, std::vector<std::uint8_t>& colours,
                  std::vector<std::uint8_t>& pixels, std::uint8_t* packed) {
    const auto& l = layout();
    // The gain 1 / 0.54 belongs to the Hamming window applied in transformed_blocks, so the two
    // must change together.
    dsp::recap::bin_colours(block.data(), n, l.bins(), 1 / 0.54, settings().colour_scale, colours.data());
    l.draw_decorations(l.data_top() + row, pixels.data());
    std::copy_n(colours.data(), l.bins(), pixels.data() + l.data_left());
    dsp::pack_4_bit_row(pixels.data(), l.width(), packed);
}

void ColoursAndRows(benchmark::State& state) {
    const auto& blocks = transformed_blocks();
    std::vector<std::uint8_t> colours(n / 2), pixels(std::size_t(layout().width()));
    std::vector<std::uint8_t> packed(dsp::PngWriter::packed_row_bytes(layout().width()));
    std::int64_t row = 0;
    for (auto _ : state) {
        // The row number runs on across iterations and wraps at the end of the hour, so the
        // decorations are drawn for positions all along the picture, not just its first 1024 rows.
        for (int t = 0; t < 1024; ++t, row = (row + 1) % hour_blocks)
            finished_row(blocks[std::size_t(t)], row, colours, pixels, packed.data());
        benchmark::DoNotOptimize(packed.data());
    }
    set_hour(state, 1024);
}
BENCHMARK(ColoursAndRows)->Unit(benchmark::kMillisecond);

// The whole hour's rows through the PNG writer into a file, at zlib level range(0), on one thread.
void Compression(benchmark::State& state) {
    const auto& blocks = transformed_blocks();
    const auto& l = layout();
    const std::size_t packed_bytes = dsp::PngWriter::packed_row_bytes(l.width());
    std::vector<std::uint8_t> colours(n / 2), pixels(std::size_t(l.width()));
    // All packed rows are made before the timed loop, which leaves the writer's work as the main
    // thing measured.
    std::vector<std::uint8_t> rows(std::size_t(l.height()) * packed_bytes);
    for (std::int64_t y = 0; y < l.height(); ++y) {
        std::uint8_t* packed = rows.data() + std::size_t(y) * packed_bytes;
        // The 1024 blocks repeat down the picture. When a packed row is longer than 32 bytes, the
        // repeat lies beyond deflate's 32 KiB window, so it cannot make the compression look
        // better than it is.
        if (y >= l.data_top() && y < l.data_top() + l.rows())
            finished_row(blocks[std::size_t(y % 1024)], y - l.data_top(), colours, pixels, packed);
        else {
            l.draw_decorations(y, pixels.data());
            dsp::pack_4_bit_row(pixels.data(), l.width(), packed);
        }
    }
    const std::string path = "/tmp/recording_image_bench_" + std::to_string(::getpid()) + ".png";
    std::size_t bytes = 0;
    for (auto _ : state) {
        dsp::PngSettings png_settings{l.width(), int(l.height()), {}, int(state.range(0))};
        dsp::PngWriter png = dsp::PngWriter::create(path, png_settings, "bench");
        for (std::int64_t y = 0; y < l.height(); ++y) png.write_row(rows.data() + std::size_t(y) * packed_bytes);
        png.finish();
        // The size is read only after finish(), when the picture has been completed. The last
        // iteration's value goes into png_MB.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        bytes = std::size_t(std::ftell(file));
        std::fclose(file);
    }
    ::unlink(path.c_str());
    set_hour(state, hour_blocks);
    state.counters["png_MB"] = double(bytes) / 1e6;
}
// Level 0 stores the data uncompressed, so it shows what the writing costs without the compression
// search.
BENCHMARK(Compression)->Arg(0)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
