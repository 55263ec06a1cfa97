// recap's picture of a whole recording as its user sees it: `recap --image` run on small
// stored files made here, its PNG read back by an independent reader (Pillow) and held
// against a headless pass of the same file pixel for pixel, its rows of mean powers, its
// axes' labels, the same bytes on any number of threads, and its refusals.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image_layout.h"
#include "machine/text_font.h"
#include "spectrogram.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::RunResult;
using test::TempDir;

// A picture read back by Pillow, as the red, green and blue of every pixel.
struct RgbPicture {
    int width = 0, height = 0;
    std::string mode;
    std::vector<std::uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = 3 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // The text of `length` 8 x 16 cells from x, y (top left), read by matching each cell's
    // ink (white, all else the background of the bottom right corner) against the font's
    // glyphs; '?' for no match.
    std::string text_at(int x, int y, int length) const {
        const std::array<int, 3> ink{255, 255, 255}, paper = at(width - 1, height - 1);
        std::string text;
        for (int cell = 0; cell < length; ++cell) {
            char found = '?';
            for (int code = 32; code < 256 && found == '?'; ++code) {
                const std::uint8_t* glyph = glyph_8x16(std::uint8_t(code));
                bool same = true;
                for (int line = 0; line < 16 && same; ++line)
                    for (int bit = 0; bit < 8 && same; ++bit) {
                        const bool on = glyph[line] & (0x80 >> bit);
                        const auto pixel = at(x + 8 * cell + bit, y + line);
                        same = pixel == (on ? ink : paper);
                    }
                if (same) found = char(code);
            }
            text += found;
        }
        return text;
    }
};

RgbPicture read_picture(const std::string& path, const std::string& scratch) {
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "im.load(); rgb = im.convert('RGB'); open(sys.argv[2], 'wb').write(('%d %d %s\\n' % "
        "(rgb.size[0], rgb.size[1], im.mode)).encode() + rgb.tobytes())\" " +
        path + " " + scratch + " 2>/dev/null";
    RgbPicture picture;
    if (std::system(command.c_str()) != 0) return picture;
    const std::string data = test::read_file(scratch);
    const std::size_t line_end = data.find('\n');
    if (line_end == std::string::npos) return picture;
    char mode[16] = {};
    if (std::sscanf(data.substr(0, line_end).c_str(), "%d %d %15s", &picture.width, &picture.height, mode) != 3)
        return picture;
    picture.mode = mode;
    if (data.size() - line_end - 1 != 3 * std::size_t(picture.width) * std::size_t(picture.height)) return picture;
    picture.rgb.assign(data.begin() + std::ptrdiff_t(line_end) + 1, data.end());
    return picture;
}

// A recording of `blocks` blocks of n samples with something in every block: a tone whose
// bin and loudness change from block to block, over noise, and the one byte no block reads.
std::string varied_recording(int n, int blocks) {
    std::string bytes;
    std::uint32_t noise = 12345;
    for (int t = 0; t < blocks; ++t) {
        const double amplitude = 5 + (t * 7) % 60, bin = (t * 13) % (n / 2);
        for (int m = 0; m < n; ++m) {
            noise = noise * 1103515245u + 12345u;
            const double value = 128 + amplitude * std::sin(2 * M_PI * bin * m / n + t) + int(noise >> 28) - 8;
            bytes.push_back(char(std::lround(std::clamp(value, 0.0, 255.0))));
        }
    }
    bytes.push_back(char(128));
    return bytes;
}

// Blocks of n samples, each one constant value (128 + c: bin 0 has P = c * c without a
// window, every other bin 0), and the one byte no block reads.
std::string constant_blocks(const std::vector<int>& offsets, int n) {
    std::string bytes;
    for (int c : offsets) bytes.append(std::size_t(n), char(128 + c));
    bytes.push_back(char(128));
    return bytes;
}

struct ImageRun {
    TempDir dir;
    RunResult result;
    void run(const std::string& bytes, std::vector<std::string> options, const std::string& out = "out.png",
             const std::map<std::string, std::string>& env = {}) {
        if (!bytes.empty()) test::write_file(dir.file("rec.dat"), bytes);
        std::vector<std::string> args{"--image", out};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("rec.dat");
        result = test::run("recap", args, env, dir.path());
    }
    RgbPicture picture(const std::string& out = "out.png") const {
        return read_picture(dir.file(out), dir.file("pixels.raw"));
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
};

recap::ImageLayout layout_for(const recap::ImageSettings& settings, std::int64_t blocks) {
    return recap::ImageLayout(settings, "REC.DAT", blocks);
}

// The picture against a pass over the same file: every pixel the pass shows of every block
// in the same RGB, the picture's title the pass's header line, and the n/2 bins in full.
TEST(RecapImage, AgreesWithAPassPixelForPixel) {
    struct Case {
        int n, blocks;
        std::string window;  // the dialogue's key and --window
        bool grey;
        int scale_presses;   // C pressed in a first pass, kept for the second
    };
    const Case cases[] = {
        {512, 300, "H", false, 0},
        {1024, 200, "B", true, 2},
        {128, 400, "N", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.window);
        const std::string bytes = varied_recording(c.n, c.blocks);
        TempDir dir;
        test::write_file(dir.file("rec.dat"), bytes);
        // The pass: a first one to raise the scale (C after a block each, then Esc), then
        // the pass to compare, snapped while it waits after the end tone.
        std::string keys = std::string(c.grey ? "G" : "C") + "{Enter}";
        const std::string dialogue = std::to_string(c.n) + "{Enter}" + c.window + "W";
        if (c.scale_presses > 0) keys += dialogue + std::string(std::size_t(c.scale_presses), 'C') + "{Esc}{idle}Y";
        keys += dialogue + "{idle}{snap pass}N";
        const RunResult pass = test::run("recap", {"rec.dat"}, {{"DSP_KEYS", keys}, {"DSP_SNAPSHOT", dir.file("end")}},
                                         dir.path());
        ASSERT_EQ(pass.exit_code, 0) << pass.err;
        const RgbPicture screen = read_picture(dir.file("pass.bmp"), dir.file("screen.raw"));
        ASSERT_FALSE(screen.empty());

        recap::ImageSettings settings;
        settings.fft_size = c.n;
        settings.window_type = c.window == "N" ? 1 : c.window == "H" ? 2 : 3;
        settings.grey = c.grey;
        settings.colour_scale = recap::initial_colour_scale;
        for (int i = 0; i < c.scale_presses; ++i) settings.colour_scale *= 1.1;
        char scale[40];
        std::snprintf(scale, sizeof scale, "%.17g", settings.colour_scale);
        std::vector<std::string> args{"--image", "out.png", "--rows", "all", "--fft", std::to_string(c.n),
                                      "--window", c.window, "--scale", scale, "rec.dat"};
        if (c.grey) args.insert(args.begin() + 2, "--grey");
        const RunResult image = test::run("recap", args, {}, dir.path());
        ASSERT_EQ(image.exit_code, 0) << image.err;
        const RgbPicture picture = read_picture(dir.file("out.png"), dir.file("out.raw"));
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(picture.mode, "P");

        const recap::ImageLayout layout = layout_for(settings, c.blocks);
        EXPECT_EQ(picture.width, layout.width());
        EXPECT_EQ(picture.height, layout.height());
        EXPECT_EQ(layout.bins(), c.n / 2);  // every bin, none cut at 640
        EXPECT_NE(image.out.find(std::to_string(c.blocks) + " blocks drawn, " + std::to_string(layout.width()) +
                                 " x " + std::to_string(layout.height())),
                  std::string::npos)
            << image.out;
        std::set<std::array<int, 3>> colours_seen;
        int compared = 0, differing = 0;
        for (int t = 0; t < c.blocks; ++t)
            for (int b = 0; b < c.n / 2; ++b) {
                const int x = c.n >= 256 ? b + 1 : 2 * b + 2;
                if (x > 639) break;
                const auto shown = screen.at(x, t);
                colours_seen.insert(shown);
                ++compared;
                differing += picture.at(layout.data_left() + b, layout.data_top() + t) != shown;
            }
        EXPECT_EQ(differing, 0) << "of " << compared;
        EXPECT_GE(colours_seen.size(), 10u);  // the comparison spans the palette
        // The title is the pass's header line with the window's name.
        const std::string header = test::text_row(test::read_file(dir.file("pass.txt")), 30);
        EXPECT_EQ(picture.text_at(0, 0, 80), header);
    }
}

// --rows R: row r holds the mean power of blocks r * B div R up to (r + 1) * B div R, also
// where a row holds more blocks than are read at once; the same bytes on one thread and on four.
TEST(RecapImage, RowsHoldTheMeanPowerOfTheirShareOfBlocks) {
    struct Case {
        std::vector<int> offsets;  // the constant of each block
        std::int64_t rows;
        std::vector<int> bin_0_colours;  // the colour of bin 0, row by row
    };
    std::vector<int> long_rows;  // 2 rows of 1000 blocks
    for (int t = 0; t < 2000; ++t) long_rows.push_back(t < 1000 ? (t % 2) * 40 : 30);
    const Case cases[] = {
        // Shares of 2, 3, 2, 3 blocks; mean P 800, 466.7, 500, 1100 at scale 0.01.
        {{0, 40, 10, 20, 30, 30, 10, 20, 20, 50}, 4, {8, 5, 5, 11}},
        {long_rows, 2, {8, 9}},  // P 0 and 1600 in turn, then 900
        {{0, 40, 10}, 5, {1, 15, 1}},  // more rows than blocks: one row a block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offsets.size()) + " blocks in " + std::to_string(c.rows) + " rows");
        ImageRun one, four;
        const std::string bytes = constant_blocks(c.offsets, 64);
        const std::vector<std::string> options{"--fft", "64", "--window", "N", "--scale", "0.01", "--rows",
                                               std::to_string(c.rows)};
        one.run(bytes, options);
        std::vector<std::string> threaded = options;
        threaded.insert(threaded.end(), {"--threads", "4"});
        four.run(bytes, threaded);
        ASSERT_EQ(one.result.exit_code, 0) << one.result.err;
        ASSERT_EQ(four.result.exit_code, 0) << four.result.err;
        EXPECT_EQ(test::read_file(one.dir.file("out.png")), test::read_file(four.dir.file("out.png")));
        const RgbPicture picture = one.picture();
        ASSERT_FALSE(picture.empty());
        recap::ImageSettings settings;
        settings.fft_size = 64;
        settings.rows = c.rows;
        const recap::ImageLayout layout = layout_for(settings, std::int64_t(c.offsets.size()));
        ASSERT_EQ(layout.rows(), std::int64_t(c.bin_0_colours.size()));
        ASSERT_EQ(picture.height, layout.height());
        // The colours as the pass shows them: pixel value k of the colour palette.
        const std::array<int, 3> palette[16] = {
            {0, 0, 0},     {0, 0, 85},     {0, 0, 170},   {0, 0, 255},   {0, 85, 255},    {170, 0, 170},
            {170, 0, 85},  {170, 0, 0},    {255, 0, 0},   {255, 85, 0},  {255, 170, 0},   {0, 255, 85},
            {170, 255, 0}, {255, 255, 85}, {255, 255, 170}, {255, 255, 255}};
        for (std::size_t r = 0; r < c.bin_0_colours.size(); ++r) {
            SCOPED_TRACE(r);
            const int y = layout.data_top() + int(r);
            EXPECT_EQ(picture.at(layout.data_left(), y), palette[c.bin_0_colours[r]]);
            for (int b = 1; b < 32; ++b) EXPECT_EQ(picture.at(layout.data_left() + b, y), palette[1]) << b;
        }
    }
}

// The shares of blocks: rows r * B div R up to (r + 1) * B div R, every block in the row it
// is drawn in, also where r * B passes 2^63 (a recording of 2^50 one-point blocks).
TEST(RecapImage, RowsShareTheBlocksEvenly) {
    struct Case {
        std::int64_t blocks, rows;
    };
    for (const Case& c : {Case{10, 4}, Case{2000, 2}, Case{70312, 2000}, Case{7, 7}, Case{5, 9}}) {
        recap::ImageSettings settings;
        settings.fft_size = 64;
        settings.rows = c.rows;
        const recap::ImageLayout layout = layout_for(settings, c.blocks);
        const std::int64_t rows = std::min(c.rows, c.blocks);
        ASSERT_EQ(layout.rows(), rows);
        EXPECT_EQ(layout.first_block_of_row(0), 0);
        EXPECT_EQ(layout.first_block_of_row(rows), c.blocks);
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t first = layout.first_block_of_row(r), end = layout.first_block_of_row(r + 1);
            EXPECT_GE(end - first, c.blocks / rows);
            EXPECT_LE(end - first, (c.blocks + rows - 1) / rows);
            EXPECT_EQ(layout.row_of_block(first), r);
            EXPECT_EQ(layout.row_of_block(end - 1), r);
        }
    }
    recap::ImageSettings settings;
    settings.fft_size = 1;
    settings.rows = 3000;
    const std::int64_t blocks = std::int64_t(1) << 50;
    const recap::ImageLayout huge = layout_for(settings, blocks);
    EXPECT_EQ(huge.first_block_of_row(2999), blocks / 3000 * 2999 + (blocks % 3000) * 2999 / 3000);
    EXPECT_EQ(huge.row_of_block(blocks - 1), 2999);
}

// The same bytes whatever the number of threads, over many units of work: units of whole
// rows (each compressed on its worker's thread, primed with the rows before it), rows larger
// than a unit (summed in parts) and both in one picture; no window is needed (none of the
// display's variables set).
TEST(RecapImage, SameBytesOnAnyNumberOfThreads) {
    struct Case {
        std::string what, bytes;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"whole rows", varied_recording(512, 1500), {"--rows", "all"}},
        {"parts", varied_recording(64, 10000), {"--fft", "64", "--rows", "3"}},
        {"rows of 2048 and 2049 blocks", varied_recording(64, 4097), {"--fft", "64", "--rows", "2"}},
        {"decibels, in parts", varied_recording(64, 10000), {"--fft", "64", "--rows", "3", "--db"}},
        {"decibels, a row a block", varied_recording(512, 300), {"--db", "30", "--rows", "all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first;
        for (const std::string threads : {"1", "4", "7"}) {
            ImageRun run;
            std::vector<std::string> options = c.options;
            options.insert(options.end(), {"--threads", threads});
            run.run(c.bytes, options, "out.png", {{"DSP_VIDEO", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
            ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
            EXPECT_EQ(run.result.err, "");  // no progress line where standard error is no terminal
            const std::string picture = test::read_file(run.dir.file("out.png"));
            EXPECT_GT(picture.size(), 1000u);
            if (first.empty())
                first = picture;
            else
                EXPECT_EQ(picture, first) << threads << " threads";
        }
    }
}

// The picture read by libpng (its simplified reader, as viewers use it).
struct LibpngPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
LibpngPicture read_with_libpng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    LibpngPicture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
}

// By default at most 4000 rows, which libpng, Pillow and ImageMagick open with their own
// default limits, and read alike, its image data joined from many pieces; --rows all keeps
// every block.
TEST(RecapImage, OpensInEveryReaderAndDrawsAtMost4000RowsByDefault) {
    ImageRun run;
    const std::string bytes = varied_recording(64, 9000);
    run.run(bytes, {"--fft", "64", "--threads", "3"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    recap::ImageSettings settings;
    settings.fft_size = 64;
    const recap::ImageLayout layout = layout_for(settings, 9000);
    EXPECT_EQ(layout.rows(), 4000);
    const RgbPicture pillow = run.picture();
    ASSERT_FALSE(pillow.empty());
    EXPECT_EQ(pillow.height, layout.height());
    const LibpngPicture libpng = read_with_libpng(run.dir.file("out.png"));
    EXPECT_EQ(libpng.width, pillow.width);
    EXPECT_EQ(libpng.height, pillow.height);
    EXPECT_TRUE(libpng.rgb == pillow.rgb);
    const std::string identify = "identify -format '%w %h' " + run.dir.file("out.png") + " > " +
                                 run.dir.file("identify.txt") + " 2>&1";
    ASSERT_EQ(std::system(identify.c_str()), 0);
    EXPECT_EQ(test::read_file(run.dir.file("identify.txt")),
              std::to_string(layout.width()) + " " + std::to_string(layout.height()));

    ImageRun every;
    every.run(bytes, {"--fft", "64", "--rows", "all"});
    ASSERT_EQ(every.result.exit_code, 0) << every.result.err;
    const LibpngPicture all = read_with_libpng(every.dir.file("out.png"));
    settings.rows = 0;
    EXPECT_EQ(all.height, layout_for(settings, 9000).height());
    EXPECT_EQ(all.height, 9000 + layout.data_top() + recap::ImageLayout::bottom_margin);
}

// The frequency axis's labels centred over their ticks, the time axis's to the left of
// theirs, at the places the rate and the FFT size give.
TEST(RecapImage, AxesAreLabelledAtTheirTicks) {
    ImageRun run;
    run.run(varied_recording(512, 400), {});  // 400 blocks of 51.2 ms: 20.48 s
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const RgbPicture picture = run.picture();
    ASSERT_FALSE(picture.empty());
    recap::ImageSettings settings;
    const recap::ImageLayout layout = layout_for(settings, 400);
    const int left = layout.data_left(), top = layout.data_top();
    const std::array<int, 3> white{255, 255, 255};
    // 1000 Hz is bin 51.2, drawn at bin 51; "1000" centred over it above the data area.
    struct FrequencyTick {
        int column;
        std::string label;
    };
    for (const FrequencyTick& tick : {FrequencyTick{0, "0"}, {51, "1000"}, {102, "2000"}, {205, "4000"}}) {
        SCOPED_TRACE(tick.label);
        EXPECT_EQ(picture.at(left + tick.column, top - 1), white);
        const int width = 8 * int(tick.label.size());
        EXPECT_EQ(picture.text_at(left + tick.column - width / 2, top - 20, int(tick.label.size())), tick.label);
    }
    EXPECT_EQ(picture.text_at(left - 24, top - 20, 2), "Hz");
    // Whole seconds at the block they fall in (5 s: block 97), labels h:mm:ss to the left.
    struct TimeTick {
        int row;
        std::string label;
    };
    for (const TimeTick& tick : {TimeTick{0, "0:00:00"}, {97, "0:00:05"}, {195, "0:00:10"}, {390, "0:00:20"}}) {
        SCOPED_TRACE(tick.label);
        EXPECT_EQ(picture.at(left - 2, top + tick.row), white);
        EXPECT_NE(picture.at(left - 2, top + tick.row + 1), white);
        const int label_top = std::max(0, tick.row - 8);
        EXPECT_EQ(picture.text_at(left - 8 - 56, top + label_top, 7), tick.label);
    }
    // The key: colours 1 to 15 in a bar under the title, three cells each, the power at the
    // middle of each colour's band under it.
    for (int c = 1; c <= 15; ++c) EXPECT_NE(picture.at(24 * (c - 1) + 12, 24), (std::array<int, 3>{0, 0, 0})) << c;
    EXPECT_EQ(picture.text_at(4, 32, 2), "10");
    EXPECT_EQ(picture.text_at(24 * 14, 32, 3), "150");
    EXPECT_EQ(picture.text_at(368, 16, 21), "P: P x 0.1, rounded  ");
}

// --width W: each bin a run of columns, b * W div bins up to (b + 1) * W div bins, in the
// colour of its one column without --width; the frequency labels spread with it, and every
// size labels its range (0 and the highest bin where no step fits between).
TEST(RecapImage, WidthGivesEachBinARunOfColumnsAndEverySizeItsLabels) {
    const std::string bytes = varied_recording(64, 300);
    ImageRun narrow, wide;
    narrow.run(bytes, {"--fft", "64", "--rows", "all"});
    wide.run(bytes, {"--fft", "64", "--rows", "all", "--width", "500"});
    ASSERT_EQ(narrow.result.exit_code, 0) << narrow.result.err;
    ASSERT_EQ(wide.result.exit_code, 0) << wide.result.err;
    recap::ImageSettings settings;
    settings.fft_size = 64;
    settings.rows = 0;
    const recap::ImageLayout one_column = layout_for(settings, 300);
    settings.data_width = 500;
    const recap::ImageLayout runs = layout_for(settings, 300);
    EXPECT_EQ(runs.data_width(), 500);
    const RgbPicture a = narrow.picture(), b = wide.picture();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(b.width, runs.width());
    int differing = 0;
    for (int t = 0; t < 300; ++t)
        for (int x = 0; x < 500; ++x)
            differing += b.at(runs.data_left() + x, runs.data_top() + t) !=
                         a.at(one_column.data_left() + ((x + 1) * 32 - 1) / 500, one_column.data_top() + t);
    EXPECT_EQ(differing, 0);
    std::vector<std::string> narrow_labels, wide_labels;
    for (const auto& tick : one_column.frequency_ticks()) narrow_labels.push_back(tick.label);
    for (const auto& tick : runs.frequency_ticks()) wide_labels.push_back(tick.label);
    EXPECT_EQ(narrow_labels, (std::vector<std::string>{"0", "4844"}));
    EXPECT_EQ(one_column.frequency_ticks().back().position, 31);
    EXPECT_GE(wide_labels.size(), 5u);
    // Every size from 4 points on labels at least 0 and one frequency above it, in its data area.
    for (int n = 4; n <= 8192; n *= 2) {
        recap::ImageSettings sized;
        sized.fft_size = n;
        const recap::ImageLayout sized_layout = layout_for(sized, 10);
        const auto& ticks = sized_layout.frequency_ticks();
        ASSERT_GE(ticks.size(), 2u) << n;
        EXPECT_EQ(ticks.front().label, "0") << n;
        EXPECT_LT(ticks.back().position, sized_layout.data_width()) << n;
    }
    for (const auto& tick : runs.frequency_ticks())
        EXPECT_EQ(b.text_at(runs.data_left() + int(tick.position) - 4 * int(tick.label.size()), runs.data_top() - 20,
                            int(tick.label.size())),
                  tick.label);
}

// --db [RANGE]: colour 15 at the recording's peak power, colour 1 at RANGE dB below it (and
// for no power), 14 equal steps of dB between; the key labelled in dB and naming the peak.
TEST(RecapImage, DecibelsCountDownFromTheRecordingsPeak) {
    struct Case {
        std::vector<std::string> options;
        std::vector<int> bin_0_colours;  // blocks of P 0, 1600 (the peak), 100, 400
        std::string first_label;
    };
    // 400 is 6.02 dB below the peak, 100 12.04 dB: over 60 dB, levels 13.6 and 12.2; over 20
    // dB, 10.8 and 6.6.
    const Case cases[] = {
        {{"--db"}, {1, 15, 12, 14}, "-60"},
        {{"--db", "20"}, {1, 15, 7, 11}, "-20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        ImageRun run;
        std::vector<std::string> options{"--fft", "64", "--window", "N", "--rows", "all"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        run.run(constant_blocks({0, 40, 10, 20}, 64), options);
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        const RgbPicture picture = run.picture();
        ASSERT_FALSE(picture.empty());
        recap::ImageSettings settings;
        settings.fft_size = 64;
        settings.rows = 0;
        settings.db_range = 60;
        const recap::ImageLayout layout = layout_for(settings, 4);
        const std::array<int, 3> palette[16] = {
            {0, 0, 0},     {0, 0, 85},     {0, 0, 170},   {0, 0, 255},   {0, 85, 255},    {170, 0, 170},
            {170, 0, 85},  {170, 0, 0},    {255, 0, 0},   {255, 85, 0},  {255, 170, 0},   {0, 255, 85},
            {170, 255, 0}, {255, 255, 85}, {255, 255, 170}, {255, 255, 255}};
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(picture.at(layout.data_left(), layout.data_top() + t), palette[c.bin_0_colours[std::size_t(t)]]) << t;
            EXPECT_EQ(picture.at(layout.data_left() + 5, layout.data_top() + t), palette[1]) << t;
        }
        // The bar: colour c three cells wide from 24 (c - 1), its level under it.
        for (int colour = 1; colour <= 15; ++colour)
            EXPECT_EQ(picture.at(24 * (colour - 1) + 12, 24), palette[colour]) << colour;
        EXPECT_EQ(picture.text_at(0, 32, 3), c.first_label);
        EXPECT_EQ(picture.text_at(24 * 14 + 8, 32, 1), "0");
        EXPECT_EQ(picture.text_at(368, 16, 27), "dB below the peak, P = 1600");
    }
    // A silent recording has no peak to count from: colour 1 throughout.
    ImageRun silent;
    silent.run(constant_blocks({0, 0, 0}, 64), {"--fft", "64", "--window", "N", "--db"});
    ASSERT_EQ(silent.result.exit_code, 0) << silent.result.err;
    const RgbPicture picture = silent.picture();
    ASSERT_FALSE(picture.empty());
    recap::ImageSettings settings;
    settings.fft_size = 64;
    const recap::ImageLayout layout = layout_for(settings, 3);
    for (int t = 0; t < 3; ++t)
        for (int b = 0; b < 32; ++b)
            EXPECT_EQ(picture.at(layout.data_left() + b, layout.data_top() + t), (std::array<int, 3>{0, 0, 85}));
}

// Refused options end with status 2, a message and no picture; a file of 1 byte has no
// block: said on the one line, status 0, no picture.
TEST(RecapImage, RefusalsAndAFileWithoutABlock) {
    struct Case {
        std::vector<std::string> args;
        std::string words;
    };
    const Case cases[] = {
        {{"--image", "out.png", "--fft", "0", "rec.dat"}, "FFT size must be 1 to 8192"},
        {{"--image", "out.png", "--fft", "8193", "rec.dat"}, "FFT size must be 1 to 8192"},
        {{"--image", "out.png", "--fft", "big", "rec.dat"}, "--fft takes a number"},
        {{"--image", "out.png", "--rate", "0", "rec.dat"}, "finite number above 0"},
        {{"--image", "out.png", "--rate", "-10", "rec.dat"}, "finite number above 0"},
        {{"--image", "out.png", "--rate", "inf", "rec.dat"}, "finite number above 0"},
        {{"--image", "out.png", "--rate", "nan", "rec.dat"}, "finite number above 0"},
        {{"--image", "out.png", "--window", "X", "rec.dat"}, "--window takes N"},
        {{"--image", "out.png", "--scale", "0", "rec.dat"}, "--scale"},
        {{"--image", "out.png", "--rows", "1.5", "rec.dat"}, "--rows"},
        {{"--image", "out.png", "--rows", "0", "rec.dat"}, "or all"},
        {{"--image", "out.png", "--threads", "0", "rec.dat"}, "--threads"},
        {{"--image", "out.png", "--db", "0", "rec.dat"}, "--db: the range"},
        {{"--image", "out.png", "--width", "0", "rec.dat"}, "--width takes a whole number from 1 to 65536"},
        {{"--image", "out.png", "--colour", "rec.dat"}, "unknown option --colour"},
        {{"--image", "out.png"}, "recording to show is missing"},
        {{"rec.dat", "--image"}, "--image needs a value"},
    };
    TempDir dir;
    test::write_file(dir.file("rec.dat"), varied_recording(512, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const RunResult result = test::run("recap", c.args, {}, dir.path());
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Usage: recap --image OUT.png"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    }
    // FFT entries as the dialogue takes them: 724 gives 512, 725 gives 1024.
    for (const auto& [entry, columns] : {std::pair{"724", 256}, std::pair{"725", 512}}) {
        const RunResult result = test::run("recap", {"--image", "out.png", "--fft", entry, "rec.dat"}, {}, dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        recap::ImageSettings settings;
        settings.fft_size = columns * 2;
        EXPECT_EQ(read_picture(dir.file("out.png"), dir.file("p.raw")).width,
                  layout_for(settings, 2048 / settings.fft_size).width());
    }

    ImageRun one_byte;
    one_byte.run(std::string(1, char(128)), {});
    EXPECT_EQ(one_byte.result.exit_code, 0) << one_byte.result.err;
    EXPECT_NE(one_byte.result.out.find("no block"), std::string::npos) << one_byte.result.out;
    EXPECT_FALSE(one_byte.exists("out.png"));

    const RunResult help = test::run("recap", {"--help"}, {}, dir.path());
    EXPECT_NE(help.out.find("recap --image OUT.png [--fft N] [--window N|H|B] [--rate HZ]"), std::string::npos);
}

// The picture never replaces its own recording (by its name or through a link), and a
// recording that cannot be opened leaves an earlier picture as it was.
TEST(RecapImage, NeverWritesOverItsInputAndLeavesNothingOnAFault) {
    ImageRun run;
    const std::string bytes = varied_recording(512, 8);
    test::write_file(run.dir.file("rec.dat"), bytes);
    ASSERT_EQ(::symlink("rec.dat", run.dir.file("link.png").c_str()), 0);
    ASSERT_EQ(::link(run.dir.file("rec.dat").c_str(), run.dir.file("hard.png").c_str()), 0);
    for (const std::string out : {"rec.dat", "link.png", "hard.png", "./rec.dat"}) {
        SCOPED_TRACE(out);
        const RunResult result = test::run("recap", {"--image", out, "rec.dat"}, {}, run.dir.path());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("rec.dat"), std::string::npos) << result.err;
        EXPECT_EQ(test::read_file(run.dir.file("rec.dat")), bytes);
    }

    // A recording that is not there: the earlier picture stays, and nothing new beside it.
    test::write_file(run.dir.file("old.png"), "an earlier picture");
    const RunResult missing = test::run("recap", {"--image", "old.png", "none"}, {}, run.dir.path());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("none.dat"), std::string::npos) << missing.err;
    EXPECT_EQ(test::read_file(run.dir.file("old.png")), "an earlier picture");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(run.dir.path())) ++files;
    EXPECT_EQ(files, 4u);  // rec.dat, link.png, hard.png, old.png
}

// On a terminal, work of more than a second shows a progress line (bar, percentage, blocks
// a second, time left), cleared before the closing line.
TEST(RecapImage, ATerminalSeesProgressWhileItWorks) {
    TempDir dir;
    // 6 million one-point blocks on one thread: a few seconds of rows.
    test::write_file(dir.file("rec.dat"), std::string(6000001, char(128)));
    const std::string command = "cd " + dir.path() + " && /usr/bin/script -qfec '" + test::program_path("recap") +
                                " --image out.png --rows all --fft 1 --threads 1 rec.dat' /dev/null > terminal.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string shown = test::read_file(dir.file("terminal.txt"));
    const std::size_t bar = shown.find("\r[");
    ASSERT_NE(bar, std::string::npos) << shown;
    const std::size_t line = shown.find('\n', bar);
    const std::string progress = shown.substr(bar, shown.find('\r', bar + 1) - bar);
    EXPECT_NE(progress.find("%"), std::string::npos) << progress;
    EXPECT_NE(progress.find("blocks/s"), std::string::npos) << progress;
    EXPECT_NE(progress.find("left"), std::string::npos) << progress;
    const std::size_t cleared = shown.rfind("\r\033[K");
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_LT(cleared, shown.find("6000000 blocks drawn"));
    EXPECT_GT(line, cleared);
}

// A recording cut short while the picture is made: the message names the byte where it
// ends, and neither the picture nor its unfinished file is left.
TEST(RecapImage, ARecordingCutShortWhileReadLeavesNoPicture) {
    TempDir dir;
    const std::string path = dir.file("rec.dat");
    {
        std::string second = varied_recording(512, 20);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 10000; ++i) std::fwrite(second.data(), 1, second.size(), file);  // 100 MB
        std::fclose(file);
    }
    RunResult result;
    std::thread picture([&] {
        result = test::run("recap", {"--image", "out.png", "--threads", "1", "rec.dat"}, {}, dir.path());
    });
    // Once the picture's new file is there, recap has taken the length and reads.
    bool started = false;
    for (int i = 0; i < 20000 && !started; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            started = started || entry.path().filename().string().rfind(".out.png.", 0) == 0;
        if (!started) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_TRUE(started);
    std::filesystem::resize_file(path, 50000000);
    picture.join();
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_NE(result.err.find("cut short"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ends at byte 50000000"), std::string::npos) << result.err;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);  // rec.dat alone
}

}  // namespace
}  // namespace dsp
