// recap as its user sees it: scripted headless runs of the real program over small stored
// sample files made here (the dialogue, the header, the waterfall's and the 3D plot's
// geometry, the keys during a pass, the end of a pass), its captures read back by an
// independent reader (Pillow); and its pieces: block counts, FFT sizes, window weights,
// colours, the buffered block reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fault.h"
#include "numbers.h"
#include "spectrogram.h"
#include "link/startup.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::RunResult;
using test::TempDir;

// ---- the pieces ----

TEST(RecapPieces, FftSizesRoundOnALogScaleAndSmallOnesHaveStrips) {
    struct Case {
        double entry;
        int n, strip_width;
    };
    const Case cases[] = {{1, 1, 1},     {2, 2, 2},       {3, 4, 5},       {64, 64, 80},
                          {100, 128, 160}, {300, 256, 0}, {400, 512, 0},   {512, 512, 0},
                          {724, 512, 0}, {725, 1024, 0},  {1000, 1024, 0}, {8192, 8192, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(recap::fft_size_for_entry(c.entry), c.n);
        EXPECT_EQ(recap::strip_width_for(c.n), c.strip_width);
    }
    for (double refused : {0.0, -5.0, 8193.0, 16384.0}) EXPECT_THROW(recap::fft_size_for_entry(refused), Fault);
}

// The table holds exactly the bits of the expressions computed point by point.
TEST(RecapPieces, WindowTableHoldsTheBitsOfTheWeightsComputedPerPoint) {
    constexpr double pi = 3.141592653589793;
    recap::WindowTable table;
    for (int n = 1; n <= 8192; n *= 2) {
        table.prepare(n);
        std::vector<double> hamming(std::size_t(n) + 1), blackman_harris(std::size_t(n) + 1);
        for (int j = 0; j < n; ++j) {
            hamming[std::size_t(j)] = 0.54 - 0.46 * std::cos(2 * pi * j / n);
            blackman_harris[std::size_t(j)] = 0.42323 - 0.49755 * std::cos(2 * pi * j / n) +
                                              0.07922 * std::cos(4 * pi * j / n);
        }
        SCOPED_TRACE(n);
        EXPECT_EQ(std::memcmp(table.weights(recap::window_hamming), hamming.data(), 8 * std::size_t(n)), 0);
        EXPECT_EQ(std::memcmp(table.weights(recap::window_blackman_harris), blackman_harris.data(),
                              8 * std::size_t(n)), 0);
        EXPECT_EQ(table.weights(recap::window_none), nullptr);
    }
    table.prepare(8);
    EXPECT_DOUBLE_EQ(table.weights(recap::window_hamming)[0], 0.08);
    EXPECT_DOUBLE_EQ(table.weights(recap::window_hamming)[4], 1.0);
    EXPECT_NEAR(table.weights(recap::window_blackman_harris)[4], 1.0, 1e-12);
    // The weights stand as they are; the power carries the gain instead.
    EXPECT_DOUBLE_EQ(recap::window_gain(recap::window_hamming), 1 / 0.54);
    EXPECT_DOUBLE_EQ(recap::window_gain(recap::window_blackman_harris), 1 / 0.42);
    EXPECT_EQ(recap::window_gain(recap::window_none), 1.0);
}

TEST(RecapPieces, ColoursOfPowersAtTheStartScaleAndAfterC) {
    struct Case {
        double power;
        int at_start, after_c;
    };
    const Case cases[] = {{0, 1, 1},      {10, 1, 1},     {14, 1, 2},  {100, 10, 11},
                          {144, 14, 15},  {145, 15, 15},  {4032, 15, 15}};
    const double start = recap::initial_colour_scale;
    EXPECT_EQ(start, 0.10000000149011612);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        EXPECT_EQ(recap::colour_of_power(c.power, start), c.at_start);
        EXPECT_EQ(recap::colour_of_power(c.power, start * 1.1), c.after_c);
    }
    // Ties go to even: 2.5 is 2, 3.5 is 4.
    EXPECT_EQ(recap::colour_of_power(25, 0.1), 2);
    EXPECT_EQ(recap::colour_of_power(35, 0.1), 4);
}

// The colours of a whole block against the plain formula min(15, round(max(s P, 1))), ties
// to even, with P = (Re^2 + Im^2) / n^2 g: random blocks at every size and scale, bins of zero,
// infinite and NaN parts, and levels on the ties.
TEST(RecapPieces, BlockColoursAreThoseOfThePlainFormula) {
    const auto plain = [](double re, double im, int n, double gain, double scale) {
        const double power = (re * re + im * im) / (double(n) * double(n)) * gain;
        const double level = std::max(scale * power, 1.0);
        return int(std::isnan(level) ? 15 : std::min(15.0, round_half_even(level)));
    };
    std::vector<double> samples(recap::sample_array_size);
    std::vector<std::uint8_t> colours(recap::largest_fft_size / 2);
    std::uint64_t state = 12345;
    const auto random_value = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return double(std::int64_t(state >> 11) % 2000001 - 1000000) / 100.0;
    };
    for (int n = 2; n <= recap::largest_fft_size; n *= 2) {
        for (const double scale : {recap::initial_colour_scale, 0.5, 1e-6, 3.0}) {
            for (double& value : samples) value = random_value();
            if (n >= 64) {
                samples[33] = 0, samples[34] = 0;
                samples[35] = INFINITY;
                samples[37] = NAN;
                samples[39] = 1e300;
            }
            const double gain = 1 / 0.54;
            recap::bin_colours(samples.data(), n, n / 2, gain, scale, colours.data());
            for (int b = 0; b < n / 2; ++b) {
                const double re = samples[std::size_t(2 * b + 1)], im = samples[std::size_t(2 * b + 2)];
                ASSERT_EQ(int(colours[std::size_t(b)]), plain(re, im, n, gain, scale))
                    << "n " << n << " scale " << scale << " bin " << b;
                ASSERT_EQ(recap::colour_of_power(recap::bin_power(samples.data(), b, n, gain), scale),
                          plain(re, im, n, gain, scale));
            }
        }
    }
    // Bins of power exactly 1 (Re = n): the scale alone puts the level on a tie.
    for (double tie = 0.5; tie <= 16; tie += 1) {
        for (int b = 0; b < 64; ++b) samples[std::size_t(2 * b + 1)] = 64, samples[std::size_t(2 * b + 2)] = 0;
        recap::bin_colours(samples.data(), 64, 32, 1, tie, colours.data());
        for (int b = 0; b < 32; ++b) ASSERT_EQ(int(colours[std::size_t(b)]), plain(64, 0, 64, 1, tie)) << tie;
        EXPECT_EQ(int(colours[0]), std::clamp(int(round_half_even(tie)), 1, 15)) << tie;
    }
}

TEST(RecapPieces, WhereBinsLand) {
    struct WaterfallCase {
        std::int64_t t;
        int b, n;
        int row;
        std::int64_t x;
    };
    const WaterfallCase waterfall[] = {
        {0, 0, 512, 0, 1},     {0, 255, 512, 0, 256},  {460, 0, 512, 0, 1},   {461, 3, 512, 1, 4},
        {0, 0, 128, 0, 2},     {459, 63, 128, 459, 128}, {460, 0, 128, 0, 162}, {1840, 0, 128, 0, 642},
        {0, 638, 2048, 0, 639}, {0, 639, 2048, 0, 640},
    };
    for (const WaterfallCase& c : waterfall) {
        SCOPED_TRACE(std::to_string(c.t) + ", " + std::to_string(c.b) + ", " + std::to_string(c.n));
        EXPECT_EQ(recap::waterfall_row(c.t), c.row);
        EXPECT_EQ(recap::waterfall_x(c.t, c.b, c.n, recap::strip_width_for(c.n)), c.x);
    }
    // 3D: s30 is a hair below 0.5, so block 0's bin 0 lands on row 99, not 100.
    EXPECT_EQ(recap::plot_point(0, 0, 0), (recap::PlotPoint{1, 99}));
    EXPECT_EQ(recap::plot_point(0, 1, 0), (recap::PlotPoint{2, 99}));
    EXPECT_EQ(recap::plot_point(10, 0, 1000), (recap::PlotPoint{10, 84}));  // lifted 20 at most
    EXPECT_EQ(recap::plot_point(10, 0, 50), (recap::PlotPoint{10, 99}));  // 99.4999...
}

// ---- the program ----

// A capture read back by Pillow: its palette (red, green, blue as stored) and its pixels.
struct Capture {
    std::vector<int> palette;          // 48 values
    std::vector<std::uint8_t> pixels;  // 640 x 480 colour numbers, top row first
    int at(int x, int y) const { return pixels.empty() ? -1 : pixels[std::size_t(y * 640 + x)]; }
    // Columns of a row that hold a colour other than 0, as first and last x (-1 for none).
    std::pair<int, int> drawn_span(int y) const {
        int first = -1, last = -1;
        for (int x = 0; x < 640; ++x)
            if (at(x, y) != 0) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
};

Capture read_capture(const std::string& bmp, const std::string& out) {
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "im.load(); sys.exit(1) if (im.mode, im.size) != ('P', (640, 480)) else "
        "open(sys.argv[2], 'wb').write(bytes(im.getpalette()[:48]) + im.tobytes())\" " +
        bmp + " " + out;
    Capture capture;
    if (std::system(command.c_str()) != 0) return capture;
    const std::string data = test::read_file(out);
    if (data.size() != 48 + 640 * 480) return capture;
    for (int i = 0; i < 48; ++i) capture.palette.push_back(std::uint8_t(data[std::size_t(i)]));
    capture.pixels.assign(data.begin() + 48, data.end());
    return capture;
}

// n bytes of each block value in turn (128 is silence; 128 + c a constant c, whose bin 0
// has P = c * c without a window), and the one byte no block reads.
std::string blocks_of(const std::vector<int>& values, int n) {
    std::string bytes;
    for (int value : values) bytes.append(std::size_t(n), char(value));
    bytes.push_back(char(128));
    return bytes;
}

// The pass dialogue's answers: FFT entry, window key, display key.
std::string pass(const std::string& fft, const std::string& window = "N", const std::string& kind = "W") {
    return fft + "{Enter}" + window + kind;
}

struct Recap {
    TempDir dir;
    RunResult result;

    // Runs recap on DATA.DAT (the bytes given) with the palette key, a rate entry and then
    // the keys of the passes; the snapshot "end" is taken when the program ends.
    void run(const std::string& bytes, const std::string& keys, std::vector<std::string> args = {"data"},
             const std::string& palette = "C", const std::string& rate = "",
             std::map<std::string, std::string> env = {}) {
        if (!bytes.empty()) test::write_file(dir.file("data.dat"), bytes);
        env.emplace("DSP_KEYS", palette + rate + "{Enter}" + keys);
        env.emplace("DSP_SNAPSHOT", dir.file("end"));
        env.emplace("DSP_TRACE", dir.file("trace"));
        result = test::run("recap", args, env, dir.path());
    }
    std::string txt(const std::string& snap = "end") const { return test::read_file(dir.file(snap + ".txt")); }
    std::string row(int r, const std::string& snap = "end") const { return test::text_row(txt(snap), r); }
    std::string trace() const { return test::read_file(dir.file("trace")); }
    Capture capture(int number = 1) const {
        char name[16];
        std::snprintf(name, sizeof name, "RECAP%03d.BMP", number);
        return read_capture(dir.file(name), dir.file("pixels.raw"));
    }
};

TEST(Recap, HelpNamesTheKeysAndTheHeadlessVariables) {
    TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        const RunResult result = test::run("recap", {option}, {}, dir.path());
        EXPECT_EQ(result.exit_code, 0);
        for (const char* word : {"Usage: recap [FILE]", "C / Ctrl+D", "W ", "Esc", "F1", "RECAP001.BMP",
                                 "N ", "DSP_VIDEO=headless", "DSP_KEYS", "{idle}", "DSP_SNAPSHOT",
                                 "DSP_TRACE", "DSP_LIMIT"})
            EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The header with its picture, taken while recap waits after the pass.
TEST(Recap, HeaderLineShowsNameSizeRateAndBinWidth) {
    struct Case {
        std::string rate, fft, header;
    };
    const Case cases[] = {
        {"", "", "File DATA.DAT      512 Points  Sampling rate 10000 Hz  19.5 Hz Bins"},
        {"2500", "200", "File DATA.DAT      256 Points  Sampling rate  2500 Hz   9.8 Hz Bins"},
        {"7142.857", "8192", "File DATA.DAT     8192 Points  Sampling rate  7143 Hz   0.9 Hz Bins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate + " " + c.fft);
        Recap recap;
        recap.run(blocks_of({128, 128}, 8192), pass(c.fft) + "{idle}{snap during}N", {"data"}, "C", c.rate);
        EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
        EXPECT_EQ(recap.row(30, "during").substr(0, 67), c.header);
        EXPECT_EQ(recap.row(30, "during").substr(67), "  No window  ");
        EXPECT_EQ(recap.row(30), "Repeat FFT   Y / n" + std::string(62, ' '));
    }
}

// Entries that stand for sizes, the remembered one, and refusals that ask again.
TEST(Recap, FftSizeEntries) {
    struct Case {
        std::string entries;  // the lines typed, each ended by Enter
        std::string points;   // the size the header shows
    };
    const Case cases[] = {
        {"{Enter}", " 512"},    {"0{Enter}", " 512"},    {"300{Enter}", " 256"},
        {"400{Enter}", " 512"}, {"724{Enter}", " 512"},  {"725{Enter}", "1024"},
        {"1000{Enter}", "1024"}, {"100{Enter}", " 128"}, {"64{Enter}", "  64"},
        {"16384{Enter}256{Enter}", " 256"}, {"-5{Enter}{Enter}", " 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Recap recap;
        recap.run(blocks_of({128, 128}, 1024), c.entries + "NW{idle}{snap during}N");
        EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
        EXPECT_EQ(recap.row(30, "during").substr(18, 4), c.points);
    }
    // A refusal is explained and the entry asked for again; the remembered size is shown
    // after an empty entry, and it is the typed value, not the rounded one.
    Recap recap;
    recap.run(blocks_of({128, 128}, 1024),
              "16384{Enter}{snap refused}300{Enter}NW{idle}Y{Enter}{snap second}NW{idle}N");
    EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
    EXPECT_EQ(recap.row(9, "refused").substr(19, 21), "FFT Size             ");
    EXPECT_EQ(recap.row(10, "refused").substr(19, 30), "The FFT size must be 1 to 8192");
    EXPECT_EQ(recap.row(9, "second").substr(19, 24), "FFT Size             300");
    EXPECT_EQ(recap.row(10, "second"), std::string(80, ' '));
}

// A rate that is not a finite number above 0 is refused and asked again; the numbers of
// the pass then carry the rate answered next.
TEST(Recap, SamplingRatesBelowZeroOrInfiniteAreRefusedAndAskedAgain) {
    for (const std::string refused : {"-5", "1e999", "-1e999"}) {
        SCOPED_TRACE(refused);
        Recap recap;
        recap.run(blocks_of({128}, 512), "{snap refused}2500{Enter}" + pass("") + "{idle}{snap during}N",
                  {"data"}, "C", refused, {{"DSP_SPECTRA", "numbers.csv"}});
        EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
        EXPECT_EQ(recap.row(8, "refused").substr(19, 60),
                  "The sampling rate must be finite and above 0 (0 gives 10000)");
        EXPECT_NE(recap.row(30, "during").find("Sampling rate  2500 Hz"), std::string::npos);
        const std::string numbers = test::read_file(recap.dir.file("numbers.csv"));
        EXPECT_EQ(numbers.substr(0, 21), "time_s,0,4.8828125,9.") << numbers.substr(0, 80);
        EXPECT_NE(numbers.find("\n0.204800,"), std::string::npos) << numbers.substr(0, 200);
    }
}

// Window and display-kind keys on the first pass and on a second one; the display kind is
// told by where block 0's bin 0 lands (waterfall row 0, or the 3D plot's (1, 99)).
TEST(Recap, WindowAndDisplayKindKeys) {
    struct Case {
        std::string passes;  // the dialogue answers of each pass, the second after "Y"
        std::string window;  // the name after the last pass
        bool waterfall;
    };
    const Case cases[] = {
        {pass("", "x", "{Enter}"), "Hamming    ", true},   // the first pass's defaults
        {pass("", "b", "q"), "Bla. Harris", false},        // another key: 3D on the first pass
        {pass("", "n", "3"), "No window  ", false},
        {pass("", "h", "d"), "Hamming    ", false},
        {pass("", "b", "3") + "{idle}Y" + pass("", "x", "q"), "Bla. Harris", false},
        {pass("", "n", "w") + "{idle}Y" + pass("", "{F1}", "q"), "No window  ", true},
        {pass("", "b", "3") + "{idle}Y" + pass("", "h", "{Enter}"), "Hamming    ", false},
        {pass("", "b", "w") + "{idle}Y" + pass("", "x", "{Enter}"), "Bla. Harris", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        Recap recap;
        recap.run(blocks_of({128}, 512), c.passes + "{idle}{snap during}{F1}N");
        EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
        EXPECT_EQ(recap.row(30, "during").substr(69, 11), c.window);
        const Capture picture = recap.capture();
        ASSERT_FALSE(picture.pixels.empty());
        EXPECT_EQ(picture.at(1, 0) != 0, c.waterfall);
        EXPECT_EQ(picture.at(1, 99) != 0, !c.waterfall);
    }
}

// The drawn columns of rows of the waterfall. One block is loud (bin 0 in colour 14, all
// else colour 1): block 460 on row 0 again, in the next strip when n < 256; block 1840 at
// n = 128 in the fifth strip, which is off the screen.
TEST(Recap, WaterfallColumns) {
    struct Case {
        int n, blocks;
        std::pair<int, int> row_0, row_1, row_459;  // the first and last x drawn
        int loud_block, loud_x;  // loud_x -1: nowhere on the screen
    };
    const Case cases[] = {
        {512, 461, {1, 256}, {1, 256}, {1, 256}, 460, 1},
        {128, 461, {2, 289}, {2, 129}, {2, 129}, 460, 162},    // 64 bins, two pixels each
        {128, 1841, {2, 609}, {2, 609}, {2, 609}, 1840, -1},
        {2048, 2, {1, 639}, {1, 639}, {-1, -1}, 1, -1},  // bins 639 up are off the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + ", " + std::to_string(c.blocks) + " blocks");
        std::vector<int> values(std::size_t(c.blocks), 128);
        values[std::size_t(c.loud_block)] = 140;  // a constant 12: P = 144
        Recap recap;
        recap.run(blocks_of(values, c.n), pass(std::to_string(c.n)) + "{idle}{F1}N");
        EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
        const Capture picture = recap.capture();
        ASSERT_FALSE(picture.pixels.empty());
        EXPECT_EQ(picture.drawn_span(0), c.row_0);
        EXPECT_EQ(picture.drawn_span(1), c.row_1);
        EXPECT_EQ(picture.drawn_span(459), c.row_459);
        EXPECT_EQ(picture.drawn_span(460), (std::pair<int, int>{-1, -1}));
        int loud_pixels = 0;
        for (int y = 0; y < 460; ++y)
            for (int x = 0; x < 632; ++x) loud_pixels += picture.at(x, y) == 14;  // not the key
        if (c.loud_x < 0) {
            EXPECT_EQ(loud_pixels, c.n == 2048 ? 1 : 0);  // 2048: block 1 on its own row
            continue;
        }
        EXPECT_EQ(loud_pixels, c.n < 256 ? 2 : 1);
        EXPECT_EQ(picture.at(c.loud_x, 0), 14);
        EXPECT_EQ(picture.at(c.loud_x + (c.n < 256 ? 1 : 0), 0), 14);
        EXPECT_EQ(picture.at(c.loud_x - 160 * (c.n < 256 ? 1 : 0), 0), c.n < 256 ? 1 : 14);
    }
}

TEST(Recap, ThreeDPlotStartsAtOneNinetyNine) {
    Recap recap;
    recap.run(blocks_of({128}, 512), pass("", "n", "3") + "{idle}{F1}N");
    const Capture picture = recap.capture();
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_EQ(picture.at(1, 99), 1);
    EXPECT_EQ(picture.at(0, 99), 0);
    EXPECT_EQ(picture.at(1, 100), 0);
    EXPECT_EQ(picture.at(1, 98), 0);
    // The line rises to the right: b + 1 = 199, 200, 201 (s30 (200 - b - 1) = 0.49999..., 0,
    // -0.49999...) lie on the top row at X = round(c30 (b + 1)) = 172, 173, 174; higher bins
    // are clipped away.
    EXPECT_EQ(picture.drawn_span(0), (std::pair<int, int>{172, 174}));
}

// Keys during a pass: C and Ctrl+D after a block change the colours of the next one; W the
// window of the next block and the name shown after it; Esc stops the pass.
TEST(Recap, KeysDuringAPass) {
    // Constant 12 in every block: bin 0 has P = 144, colour 14 at the start scale, 15 after C.
    const std::string loud = blocks_of(std::vector<int>(4, 140), 512);
    Recap recap;
    recap.run(loud, pass("") + "C{Ctrl+D}{Ctrl+D}{idle}{F1}N");
    Capture picture = recap.capture();
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_EQ(picture.at(1, 0), 14);
    EXPECT_EQ(picture.at(1, 1), 15);  // after C
    EXPECT_EQ(picture.at(1, 2), 14);  // after Ctrl+D: 144 * 0.1 = 14.4
    EXPECT_EQ(picture.at(1, 3), 13);  // 144 * 0.0909 = 13.1

    Recap windows;
    windows.run(blocks_of({128, 128, 128}, 512), pass("", "h") + "{snap a}W{snap b}{idle}N");
    EXPECT_EQ(windows.row(30, "a").substr(69, 11), "Hamming    ");
    EXPECT_EQ(windows.row(30, "b").substr(69, 11), "Bla. Harris");
    EXPECT_EQ(windows.result.exit_code, 0) << windows.result.err;

    Recap stopped;
    stopped.run(blocks_of({128, 128, 128}, 512), pass("") + "{Esc}{idle}{F1}N");
    EXPECT_EQ(stopped.result.exit_code, 0) << stopped.result.err;
    picture = stopped.capture();
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_EQ(picture.drawn_span(0), (std::pair<int, int>{1, 256}));
    EXPECT_EQ(picture.drawn_span(1), (std::pair<int, int>{-1, -1}));
    EXPECT_NE(stopped.trace().find("tone 400 2"), std::string::npos);
    EXPECT_EQ(stopped.row(30).substr(0, 18), "Repeat FFT   Y / n");
}

// A file of one byte has no block: the header, the colour key and the end tone only; a key
// other than N starts another pass, N ends with the repeat question on the screen.
TEST(Recap, ShortFilesAndTheRepeatQuestion) {
    Recap recap;
    recap.run(std::string(1, char(128)), pass("") + "{idle}{snap during}{F1}Y" + pass("64") + "{idle}n");
    EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
    const Capture picture = recap.capture();
    ASSERT_FALSE(picture.pixels.empty());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(picture.at(635, 16 * (6 + i) + 8), i) << i;  // the key
    EXPECT_EQ(picture.drawn_span(0), (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(recap.row(30, "during").substr(69), "           ");  // no block, no name
    const std::string trace = recap.trace();
    EXPECT_NE(trace.find("tone 400 2"), std::string::npos);
    EXPECT_NE(trace.find("tone 400 2", trace.find("tone 400 2") + 1), std::string::npos);  // two passes
    EXPECT_EQ(recap.row(30).substr(0, 18), "Repeat FFT   Y / n");
}

// The name from the command line or typed: ".dat" added to a name without a ".", found by
// the path as given (each part in any letter case where the exact one does not exist, as
// recorder may write it into any folder), shown upper-cased; "No file" with its tone and the
// reason for a name that is none. "@" stands for the test's folder.
TEST(Recap, FileNames) {
    struct Case {
        std::vector<std::string> args;
        std::string typed;      // keys for the "File name  " entry
        std::string on_disk;    // the file made (a name ending in "/": a folder)
        std::string shown;      // the name in the header (cut to its 12 places), or the message
        bool found = true;
    };
    const std::string long_name(300, 'a');
    const Case cases[] = {
        {{"test"}, "", "test.dat", "TEST.DAT"},
        {{"test.bin"}, "", "test.bin", "TEST.BIN"},   // no "*.dat" here at all
        {{}, "rec{Enter}", "REC.DAT", "REC.DAT"},
        {{}, "  rec.dat,x{Enter}", "rec.dat", "REC.DAT"},
        {{"sub/rec.dat"}, "", "sub/rec.dat", "SUB/REC.DAT"},
        {{"SUB/Rec"}, "", "sub/rec.dat", "SUB/REC.DAT"},
        {{"sub dir/rec/take"}, "", "Sub Dir/rec/take.dat", "SUB DIR/REC/"},
        {{}, "sub dir/rec/take{Enter}", "sub dir/REC/TAKE.DAT", "SUB DIR/REC/"},
        {{"@/in/rec.dat"}, "", "in/rec.dat", "@/IN/REC.DAT"},
        {{"nothing"}, "", "test.dat", "No file NOTHING.DAT: there is no such file", false},
        {{}, "nothing{Enter}", "test.dat", "No file NOTHING.DAT: there is no such file", false},
        {{"sub/other"}, "", "sub/rec.dat", "No file SUB/OTHER.DAT: there is no such file", false},
        {{"folder"}, "", "folder.dat/", "No file FOLDER.DAT: it is a directory", false},
        {{long_name}, "", "test.dat", "bytes long, more than the 255 a name may have", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_disk + " " + c.shown);
        TempDir dir;
        auto in_folder = [&](std::string text, const std::string& folder) {
            if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder);
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(in_folder(arg, dir.path()));
        const std::filesystem::path made = dir.file(c.on_disk);
        if (c.on_disk.back() == '/') {
            std::filesystem::create_directories(made);
        } else {
            std::filesystem::create_directories(made.parent_path());
            test::write_file(made, blocks_of({128}, 512));
        }
        const RunResult result = test::run(
            "recap", args,
            {{"DSP_KEYS", c.typed + "C{Enter}" + pass("") + "{idle}{snap during}N"},
             {"DSP_SNAPSHOT", dir.file("end")}, {"DSP_TRACE", dir.file("trace")}},
            dir.path());
        const std::string listing = test::text_row(test::read_file(dir.file("end.txt")), 13);
        if (!c.found) {
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("recap: No file "), std::string::npos) << result.err;
            EXPECT_NE(test::read_file(dir.file("trace")).find("tone 400 1"), std::string::npos);
            EXPECT_NE(test::read_file(dir.file("end.txt")).find("No file"), std::string::npos);
            if (c.on_disk == "test.dat") {
                EXPECT_EQ(listing.substr(0, 18), "test    .dat      ");
            }
            continue;
        }
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::string shown = in_folder(c.shown, upper_case(dir.path())).substr(0, 12);
        EXPECT_EQ(test::text_row(test::read_file(dir.file("during.txt")), 30).substr(0, 17),
                  "File " + shown + std::string(12 - shown.size(), ' '));
    }
}

TEST(Recap, StartScreenListsTheStoredFilesAndTheFreeSpace) {
    TempDir dir;
    for (const char* name : {"a.dat", "BB.DAT", "c.dat", "d.dat", "longer_name.dat", "other.bin"})
        test::write_file(dir.file(name), "x");
    const RunResult result = test::run("recap", {}, {{"DSP_KEYS", "{snap start}nothing{Enter}"}}, dir.path());
    EXPECT_EQ(result.exit_code, 1);
    const std::string txt = test::read_file(dir.file("start.txt"));
    EXPECT_EQ(test::text_row(txt, 2).substr(9, 33), "Display data stored in data file ");
    EXPECT_EQ(test::text_row(txt, 12), std::string(80, ' '));
    EXPECT_EQ(test::text_row(txt, 13), "BB      .DAT      a       .dat      c       .dat      d       .dat" +
                                           std::string(14, ' '));
    EXPECT_EQ(test::text_row(txt, 14).substr(0, 20), "longer_name.dat     ");
    EXPECT_NE(test::text_row(txt, 15).find(" Bytes free"), std::string::npos);
    EXPECT_EQ(txt.find("other"), std::string::npos);
    EXPECT_EQ(test::text_row(txt, 5).substr(19, 11), "File name  ");
}

// The capture while recap waits after a pass, read back by Pillow: the colour palette's
// table (or the grey one) and the picture.
TEST(Recap, CapturesCarryThePalette) {
    const int colour_table[16][3] = {{0, 0, 0},    {0, 0, 21},  {0, 0, 42},   {0, 0, 63},
                                     {0, 21, 63},  {42, 0, 42}, {42, 0, 21},  {42, 0, 0},
                                     {63, 0, 0},   {63, 21, 0}, {63, 42, 0},  {0, 63, 21},
                                     {42, 63, 0},  {63, 63, 21}, {63, 63, 42}, {63, 63, 63}};
    for (const std::string palette : {"c", "g"}) {
        SCOPED_TRACE(palette);
        Recap recap;
        recap.run(blocks_of({140, 128}, 512), pass("") + "{idle}{F1}{F1}N", {"data"}, palette);
        EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;
        EXPECT_TRUE(std::filesystem::exists(recap.dir.file("RECAP002.BMP")));
        EXPECT_EQ(std::filesystem::file_size(recap.dir.file("RECAP001.BMP")), 153718u);
        const Capture picture = recap.capture();
        ASSERT_EQ(picture.palette.size(), 48u);
        for (int i = 0; i < 16; ++i)
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_EQ(picture.palette[std::size_t(3 * i + channel)],
                          4 * (palette == "g" ? 4 * i + 3 : colour_table[i][channel]))
                    << i;
        EXPECT_EQ(picture.at(1, 0), 14);  // bin 0 of the loud block
        EXPECT_EQ(picture.at(1, 1), 1);
    }
}

// A pass polls the keyboard after every block; with the keys after it held by {idle}, a
// million polls take no virtual time (the two tones take 0.16 s). A recording past 2 GiB
// opens and draws.
TEST(Recap, LongFilesNeitherReachTheLimitNorOverflow) {
    Recap recap;
    recap.run(std::string(1000001, char(128)), pass("1") + "{idle}N", {"data"}, "C", "",
              {{"DSP_LIMIT", "0.5"}});
    EXPECT_EQ(recap.result.exit_code, 0) << recap.result.err;

    Recap big;
    { std::ofstream{big.dir.file("big.dat")}; }
    std::filesystem::resize_file(big.dir.file("big.dat"), (std::uintmax_t(1) << 31) + 1001);
    big.run("", pass("8192") + "{Esc}{idle}{F1}N", {"big"});
    EXPECT_EQ(big.result.exit_code, 0) << big.result.err;
    const Capture picture = big.capture();
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_EQ(picture.drawn_span(0), (std::pair<int, int>{1, 639}));
    EXPECT_EQ(picture.at(1, 0), 15);  // zero bytes are -128: full scale
}

// Ctrl+C (or a closed window) during a long pass ends recap at its next look at the keyboard,
// after the block it is drawing: no end tone, no waiting for the rest of the file.
TEST(Recap, SignalEndsAPassAtOnce) {
    TempDir dir;
    { std::ofstream{dir.file("big.dat")}; }
    std::filesystem::resize_file(dir.file("big.dat"), std::uintmax_t(1) << 31);  // 15 s or more
    const RunResult result =
        test::run("recap", {"big"}, {{"DSP_KEYS", "c{Enter}" + pass("8192") + "{idle}N"},
                                     {"DSP_TRACE", dir.file("trace")}},
                  dir.path(), "", 60, SIGINT, 0.5);
    EXPECT_EQ(result.exit_code, 130) << result.err;
    EXPECT_EQ(test::read_file(dir.file("trace")).find("tone 400 2"), std::string::npos);
}

}  // namespace
}  // namespace dsp
