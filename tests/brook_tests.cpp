// brook as its user sees it: scripted headless runs of the real program against stored
// sample files, the waterfall's pixels read back from the snapshots (in the grey palette,
// where each colour number has its own grey), the readouts of the two bottom rows, the mouse
// cursor, every command and its limits, the wrap after 448 rows, the dialogue and F1; and a
// converter on a pseudo-terminal that goes silent or away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "machine/text_font.h"
#include "screen_readback.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::RunResult;
using test::little_endian;
using test::text_at;
using test::TempDir;

// The colour numbers of a 640 x 480 screen, top row first, from a 24-bit snapshot in the
// grey palette (colour k shown as the grey (4k + 3) / 63) or a 4-bit capture file.
struct ColourNumbers {
    std::vector<int> numbers;
    bool empty() const { return numbers.empty(); }
    int at(int x, int y) const { return numbers[std::size_t(y * 640 + x)]; }
    // The newest row: the one whose row marker (colour 15) starts at marker_x.
    std::vector<int> rows_with_marker(int marker_x) const {
        std::vector<int> rows;
        for (int y = 0; y < 448; ++y)
            if (at(marker_x, y) == 15 && (marker_x + 1 > 639 || at(marker_x + 1, y) == 15)) rows.push_back(y);
        return rows;
    }
};

ColourNumbers read_colour_numbers(const std::string& path) {
    const std::string bytes = test::read_file(path);
    ColourNumbers screen;
    if (bytes.size() < 54 || bytes.substr(0, 2) != "BM" || little_endian(bytes, 18, 4) != 640 ||
        little_endian(bytes, 22, 4) != 480)
        return screen;
    const std::size_t data = little_endian(bytes, 10, 4);
    const int bits = int(little_endian(bytes, 28, 2));
    const std::size_t row_bytes = 640 * std::size_t(bits) / 8;
    if (bytes.size() < data + 480 * row_bytes) return screen;
    for (int y = 0; y < 480; ++y) {
        const std::size_t row = data + row_bytes * std::size_t(479 - y);
        for (int x = 0; x < 640; ++x) {
            if (bits == 4) {
                const auto pair = std::uint8_t(bytes[row + std::size_t(x / 2)]);
                screen.numbers.push_back(x % 2 == 0 ? pair >> 4 : pair & 15);
            } else {
                const int grey = std::uint8_t(bytes[row + 3 * std::size_t(x)]);
                screen.numbers.push_back(int(std::lround((grey * 63.0 / 255.0 - 3) / 4)));
            }
        }
    }
    return screen;
}

// A looping stored file of `length` samples holding sines at bin centres of a block of that
// length: {bin, power} with the power P = a^2 / 4 of amplitude a, so every block of a
// multiple of the length starts anywhere and shows the same powers.
std::string sines_file(const std::vector<std::pair<int, double>>& bins_and_powers, int length = 512) {
    std::string bytes;
    for (int m = 0; m < length; ++m) {
        double value = 0;
        for (const auto& [bin, power] : bins_and_powers)
            value += 2 * std::sqrt(power) * std::sin(2 * M_PI * bin * m / length + bin);
        EXPECT_LE(std::fabs(value), 127.0);
        bytes.push_back(char(128 + int(std::lround(value))));
    }
    return bytes;
}

// Bins 64 and 100 of a 512-point block, both bright (P = 900).
const std::string two_sines = sines_file({{64, 900}, {100, 900}});

struct Brook {
    TempDir dir;
    RunResult result;

    // brook quick on the stored file: 10000 samples/s, decimation 1, no window, linear
    // map, grey palette, then the keys and Esc.
    void run(const std::string& samples, const std::string& keys,
             const std::string& dialogue = "{Enter}{Enter}NPG{wait 0.2}",
             std::vector<std::string> args = {"quick"}, std::map<std::string, std::string> env = {}) {
        test::write_file(dir.file("signal.dat"), samples);
        env.emplace("DSPCOM", "file:signal.dat");
        env.emplace("DSP_KEYS", dialogue + keys + "{Esc}");
        result = test::run("brook", args, env, dir.path());
    }
    std::string txt(const std::string& snap) const { return test::read_file(dir.file(snap + ".txt")); }
    ColourNumbers screen(const std::string& snap) const { return read_colour_numbers(dir.file(snap + ".bmp")); }
};

TEST(Brook, HelpNamesTheKeysTheConvertersAndTheHeadlessVariables) {
    TempDir dir;
    const RunResult result = test::run("brook", {"--help"}, {}, dir.path());
    EXPECT_EQ(result.exit_code, 0);
    for (const char* word : {"QUICK", "+ / -", "Ctrl+C", "Ctrl+T", "Ctrl+D", "< / >", "R ", "F1",
                             "BROOK001.BMP", "Esc", "mouse", "DSPCOM", "1 to 4", "/dev/ttyUSB0",
                             "sim:RATE", "file:PATH[@RATE]", "DSP_VIDEO=headless", "DSP_KEYS",
                             "DSP_SNAPSHOT", "DSP_TRACE", "DSP_LIMIT"})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

TEST(Brook, StartUpFaultsEndTheProgramWithTheirReport) {
    struct Case {
        const char* dspcom;
        const char* keys;
        int exit_code;
        const char* in_err;
        const char* in_trace;
    };
    const Case cases[] = {
        {"", "", 1, "Environment variable DSPCOM not set   eg. DSPCOM=2", "tone 400 1"},
        {"/dev/no-such-converter", "{Enter}{Enter}", 1, "/dev/no-such-converter", "mode 640"},
        {"9", "{Enter}{Enter}", 1, "DSPCOM=9", "mode 640"},
        {"file:signal.dat", "5", 1, "brook: the rate menu takes 1, 2, 3, 4 or Enter", "tone 400 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dspcom);
        TempDir dir;
        test::write_file(dir.file("signal.dat"), two_sines);
        const RunResult result = test::run(
            "brook", {"quick"}, {{"DSPCOM", c.dspcom}, {"DSP_KEYS", c.keys}, {"DSP_TRACE", dir.file("trace")}},
            dir.path());
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.in_err), std::string::npos) << result.err;
        const std::string trace = test::read_file(dir.file("trace"));
        EXPECT_NE(trace.find(c.in_trace), std::string::npos) << trace;
        if (c.keys != std::string("5")) {
            EXPECT_EQ(trace.find("mcr"), std::string::npos) << trace;
        }
    }
}

TEST(Brook, TheDialogueShowsBrooksTextsAndItsKeysChooseWindowMapAndPalette) {
    // A sine at bin 64 (x = 65) of power 100, or 900 for the window cases.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* dialogue;
        double power;
        std::vector<int> colours_64_to_66;  // x = 64, 65, 66 of the newest row
        bool grey;
    };
    const Case cases[] = {
        {"N: no window", {"quick"}, "{Enter}{Enter}NPG", 900, {0, 15, 0}, true},
        {"X: no window either", {"QUICK"}, "{Enter}{Enter}XPG", 900, {0, 15, 0}, true},
        {"H: Hamming", {"quick"}, "{Enter}{Enter}hPG", 900, {8, 15, 8}, true},
        {"B: Blackman-Harris", {"quick"}, "{Enter}{Enter}BPG", 900, {15, 15, 15}, true},
        {"P: linear", {"quick"}, "{Enter}{Enter}NPG", 100, {0, 5, 0}, true},
        {"any other key: linear", {"quick"}, "{Enter}{Enter}NxG", 100, {0, 5, 0}, true},
        {"L: log", {"quick"}, "{Enter}{Enter}NLg", 100, {0, 10, 0}, true},
        {"C: the colour palette", {"quick"}, "{Enter}{Enter}NPC", 100, {}, false},
        // Without QUICK the monitor runs; the key that ends it is the only one it takes, so
        // the "3" that follows chooses 2500 samples/s.
        {"the monitor, then at once the rate menu", {}, "x3{Enter}NPG", 100, {0, 5, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brook brook;
        const std::string dialogue = c.dialogue;
        // The snapshot before the palette question shows the whole dialogue.
        const std::string with_snap = dialogue.substr(0, dialogue.size() - 1) + "{snap menu}" + dialogue.back();
        brook.run(sines_file({{64, c.power}}), "{snap a}", with_snap + "{wait 0.2}", c.args,
                  {{"DSP_TRACE", brook.dir.file("trace")}});
        ASSERT_EQ(brook.result.exit_code, 0) << brook.result.err;
        const std::string menu = brook.txt("menu");
        EXPECT_EQ(text_at(menu, 5, 15, 45), "Serial A/D converter colour waterfall display");
        EXPECT_EQ(text_at(menu, 6, 30, 21), "Adjust input level...");
        EXPECT_EQ(text_at(menu, 10, 1, 80), std::string(80, ' '));  // no "Setting interface...."
        EXPECT_EQ(text_at(menu, 30, 30, 32), "Interface on COMfile:signal.dat ");
        EXPECT_EQ(text_at(menu, 18, 10, 41), "Sampling rate  Hz   1   10000 Hz   100 us");
        EXPECT_EQ(text_at(menu, 21, 30, 21), "4    1000 Hz  1000 us");
        EXPECT_EQ(text_at(menu, 23, 15, 31), "Decimation factor     (1)      ");
        EXPECT_EQ(text_at(menu, 25, 15, 41), "Window type None Hamming Blackman Harris ");
        EXPECT_EQ(text_at(menu, 27, 15, 33), "Colour map   linear [P]ower Log  ");
        EXPECT_EQ(text_at(menu, 28, 15, 21), "Grey scale or Colour ");

        const std::string trace = test::read_file(brook.dir.file("trace"));
        const bool monitor = trace.find("open COMfile:signal.dat : 115200 , n , 8, 1, ds") != std::string::npos;
        EXPECT_EQ(monitor, c.args.empty()) << trace;
        // The mouse set-up, in this order, after the dialogue.
        const std::size_t reset = trace.find("mouse reset");
        const std::size_t home = trace.find("mouse position 630 0");
        const std::size_t show = trace.find("mouse show");
        const std::size_t range = trace.find("mouse range 0 256");
        EXPECT_TRUE(reset < home && home < show && show < range) << trace;
        EXPECT_EQ(trace.find("dac 15 63 63 63") != std::string::npos, c.grey) << trace;
        EXPECT_EQ(trace.find("attribute 1 8") != std::string::npos, !c.grey) << trace;
        if (c.colours_64_to_66.empty()) continue;

        const ColourNumbers screen = brook.screen("a");
        ASSERT_FALSE(screen.empty());
        const std::vector<int> newest = screen.rows_with_marker(258);
        ASSERT_EQ(newest.size(), 1u);
        // The newest row is plotted before the keyboard is looked at (and the snapshot taken).
        const int y = newest[0];
        EXPECT_EQ((std::vector<int>{screen.at(64, y), screen.at(65, y), screen.at(66, y)}), c.colours_64_to_66);
        const bool slow_rate = c.args.empty();
        EXPECT_EQ(text_at(brook.txt("a"), 29, 33, 9), slow_rate ? "1250.0 Hz" : "5000.0 Hz");
    }
}

TEST(Brook, BinsAndTheRowMarkerStandWhereTheReadoutsSay) {
    // QUICK skips only the monitor: the rows show the captured sines.
    Brook brook;
    brook.run(two_sines, "{wait 1}{snap a}");
    ASSERT_EQ(brook.result.exit_code, 0) << brook.result.err;
    const ColourNumbers screen = brook.screen("a");
    ASSERT_FALSE(screen.empty());
    const std::vector<int> newest = screen.rows_with_marker(258);
    ASSERT_EQ(newest.size(), 1u) << "one marker, on the newest row";
    const int marker_row = newest[0];
    EXPECT_GT(marker_row, 10);
    for (int x = 258; x <= 264; ++x) EXPECT_EQ(screen.at(x, marker_row), 15) << x;
    EXPECT_EQ(screen.at(257, marker_row), 0);
    EXPECT_EQ(screen.at(265, marker_row), 0);
    for (int y = 0; y < marker_row; ++y) {
        SCOPED_TRACE(y);
        // Bin b at x = b + 1: bins 64 and 100 lit, column 0 and the rest of the row dark.
        ASSERT_EQ(screen.at(65, y), 15);
        ASSERT_EQ(screen.at(101, y), 15);
        int lit = 0;
        for (int x = 0; x < 640; ++x) lit += screen.at(x, y) != 0;
        ASSERT_EQ(lit, 2);
    }
    // Below the newest row the screen is still empty; the colour key stands at column 80.
    EXPECT_EQ(screen.at(65, marker_row + 1), 0);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(screen.at(636, (4 + i) * 16 + 8), i) << i;

    const std::string txt = brook.txt("a");
    EXPECT_EQ(text_at(txt, 29, 1, 11), "   0.00 Hz ");
    EXPECT_EQ(text_at(txt, 29, 33, 9), "5000.0 Hz");
    EXPECT_EQ(text_at(txt, 30, 10, 68),
              " 256 x 19.5 Hz Bins  Cursor 5000.0  [+5000.0]                       ");
}

TEST(Brook, LinearAndLogColourMaps) {
    // Powers at bins 10, 20, 30, 40 of one file and 50, 60 of another; bin 80 holds nothing.
    const std::string low = sines_file({{10, 1}, {20, 10}, {30, 20}, {40, 100}});
    const std::string high = sines_file({{50, 300}, {60, 1000}});
    constexpr int unchecked = -1;  // a colour that falls on a half
    struct Case {
        const char* name;
        const std::string& file;
        const char* map_key;
        const char* keys;
        std::vector<int> colours;  // bins 10 .. 40 (low) or 50, 60 (high), then bin 80
    };
    const Case cases[] = {
        {"linear", low, "P", "", {0, unchecked, 1, 5, 0}},
        {"linear, loud", high, "P", "", {15, 15, 0}},
        {"log", low, "L", "", {0, 5, 7, 10, 0}},
        {"log, loud", high, "L", "", {12, 15, 0}},
        {"linear, base 20", low, "P", "TTTT", {1, unchecked, 2, 6, 1}},
        {"linear, base 20 then 15", low, "P", "TTTT{Ctrl+T}", {1, 1, 2, 6, 1}},
        {"log, contrast 0.055", low, "L", "C", {0, unchecked, 7, 11, 0}},
        {"linear, contrast 0.05 / 1.1", high, "P", "{Ctrl+C}", {14, 15, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brook brook;
        brook.run(c.file, std::string(c.keys) + "{wait 0.5}{snap a}",
                  std::string("{Enter}{Enter}N") + c.map_key + "G{wait 0.2}");
        ASSERT_EQ(brook.result.exit_code, 0) << brook.result.err;
        const ColourNumbers screen = brook.screen("a");
        ASSERT_FALSE(screen.empty());
        const std::vector<int> newest = screen.rows_with_marker(258);
        ASSERT_EQ(newest.size(), 1u);
        const int y = newest[0];
        std::vector<int> bins;
        for (int i = 0; i + 1 < int(c.colours.size()); ++i) bins.push_back(&c.file == &low ? 10 * (i + 1) : 50 + 10 * i);
        bins.push_back(80);
        for (std::size_t i = 0; i < bins.size(); ++i)
            if (c.colours[i] != unchecked) {
                EXPECT_EQ(screen.at(bins[i] + 1, y), c.colours[i]) << "bin " << bins[i];
            }
    }
}

TEST(Brook, TheCursorReadsThePointerAndTheLeftButtonSetsTheReference) {
    struct Case {
        const char* name;
        const char* keys;
        const char* row_30;  // from column 25
    };
    const Case cases[] = {
        {"x = 100", "{mouse 100,5}", "Bins  Cursor 1953.1  [+1953.1]"},
        {"held at 100, then 110", "{mouse 100,5}{down}{wait 0.2}{up}{mouse 110,5}", "Bins  Cursor 2148.4  [ +195.3]"},
        {"held while moving", "{mouse 100,5}{down}{wait 0.2}{mouse 110,5}", "Bins  Cursor 2148.4  [   +0.0]"},
        // Pressed and let go between two looks at the mouse: the click counts, where it was.
        {"clicked at 100 between two rows, then 110", "{mouse 100,5}{down}{up}{mouse 110,5}",
         "Bins  Cursor 2148.4  [ +195.3]"},
        {"below the reference", "{mouse 110,5}{down}{wait 0.2}{up}{mouse 100,5}", "Bins  Cursor 1953.1  [ -195.3]"},
        {"right of the range 0 .. 256", "{mouse 600,5}", "Bins  Cursor 5000.0  [+5000.0]"},
        {"left of the screen", "{mouse -5,5}", "Bins  Cursor    0.0  [   +0.0]"},
        {"n = 2048 scrolled by 160", "++>{wait 0.5}{mouse 100,5}", "Bins  Cursor 1269.5  [+1269.5]"},
        {"n = 2048, the range 0 .. 630", "++{wait 0.5}{mouse 639,5}", "Bins  Cursor 3076.2  [+3076.2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brook brook;
        brook.run(two_sines, std::string(c.keys) + "{wait 0.3}{snap a}");
        ASSERT_EQ(brook.result.exit_code, 0) << brook.result.err;
        EXPECT_EQ(text_at(brook.txt("a"), 30, 25, 30), c.row_30);
    }
}

TEST(Brook, CommandsChangeSizeScrollAndDecimationWithinTheirLimits) {
    struct Case {
        const char* keys;
        const char* row_29_left;   // column 1
        int right_column;
        const char* row_29_right;
        const char* row_30;        // column 10, up to "Bins"
        const char* scroll_text;   // column 61
        int scroll;                // bin 100 of 512 lands at x = 4 x 100 + 1 - scroll at n = 2048
    };
    const char* blanks = "                 ";
    const char* scrolling = "< > Scroll screen";
    const Case cases[] = {
        {"", "   0.00 Hz ", 33, "5000.0 Hz", " 256 x 19.5 Hz Bins", blanks, -1},
        {">", "   0.00 Hz ", 33, "5000.0 Hz", " 256 x 19.5 Hz Bins", blanks, -1},
        {"+", "   0.00 Hz ", 65, "5000.0 Hz", " 512 x  9.8 Hz Bins", blanks, -1},
        {"++", "   0.00 Hz ", 70, "3125.0 Hz", "1024 x  4.9 Hz Bins", scrolling, 0},
        {"++>", " 781.25 Hz ", 70, "3906.2 Hz", "1024 x  4.9 Hz Bins", scrolling, 160},
        {"++>.", "1562.50 Hz ", 70, "4687.5 Hz", "1024 x  4.9 Hz Bins", scrolling, 320},
        {"++>.{Right}", "1875.00 Hz ", 70, "5000.0 Hz", "1024 x  4.9 Hz Bins", scrolling, 384},
        {"++>.{Right}>", "1875.00 Hz ", 70, "5000.0 Hz", "1024 x  4.9 Hz Bins", scrolling, 384},
        {"++>>><", "1093.75 Hz ", 70, "4218.8 Hz", "1024 x  4.9 Hz Bins", scrolling, 224},
        {"++>>><,", " 312.50 Hz ", 70, "3437.5 Hz", "1024 x  4.9 Hz Bins", scrolling, 64},
        {"++>>><,{Left}", "   0.00 Hz ", 70, "3125.0 Hz", "1024 x  4.9 Hz Bins", scrolling, 0},
        {"++>>>+", " 937.50 Hz ", 70, "2500.0 Hz", "2048 x  2.4 Hz Bins", scrolling, -1},
        {"++>>>-", "   0.00 Hz ", 65, "5000.0 Hz", " 512 x  9.8 Hz Bins", blanks, -1},
        {"++++++", "   0.00 Hz ", 70, " 781.2 Hz", "4096 x  1.2 Hz Bins", scrolling, -1},
        // At n = 32 the right-edge label at column 3 covers most of the left one.
        {"------", "  5000.0 Hz", 3, "5000.0 Hz", "  16 x312.5 Hz Bins", blanks, -1},
        {"DDD", "   0.00 Hz ", 33, "1250.0 Hz", " 256 x  4.9 Hz Bins", blanks, -1},
        {"{Ctrl+D}", "   0.00 Hz ", 33, "5000.0 Hz", " 256 x 19.5 Hz Bins", blanks, -1},
        {"DDD{Ctrl+D}", "   0.00 Hz ", 33, "1666.7 Hz", " 256 x  6.5 Hz Bins", blanks, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Brook brook;
        // The biggest block takes 0.8 s; two rows of it are enough.
        brook.run(two_sines, std::string(c.keys) + "{wait 2}{snap a}");
        ASSERT_EQ(brook.result.exit_code, 0) << brook.result.err;
        const std::string txt = brook.txt("a");
        EXPECT_EQ(text_at(txt, 29, 1, 11), c.row_29_left);
        EXPECT_EQ(text_at(txt, 29, c.right_column, 9), c.row_29_right);
        EXPECT_EQ(text_at(txt, 30, 10, 19), c.row_30);
        EXPECT_EQ(text_at(txt, 30, 61, 17), c.scroll_text);
        if (c.scroll < 0) continue;
        // At n = 2048 the bins cover the whole width, the row marker's place at x = 638 too;
        // the newest row is the lowest one drawn since "+" started again at the top.
        const ColourNumbers screen = brook.screen("a");
        ASSERT_FALSE(screen.empty());
        int y = 447;
        while (y > 0 && screen.at(401 - c.scroll, y) == 0) --y;
        const int x = 401 - c.scroll;
        EXPECT_EQ(screen.at(x, y), 15);
        int lit = 0;
        for (int column = 0; column < 640; ++column) lit += screen.at(column, y) != 0;
        EXPECT_EQ(lit, 1 + int(257 - c.scroll >= 0)) << "bins 256 and 400 only";
    }
}

TEST(Brook, SizeChangesAndRStartAtTheTopTheWrapRedrawsTheColourKey) {
    // At n = 256 a row takes 25.6 ms: 448 rows in 11.5 s.
    Brook brook;
    brook.run(two_sines, "-{wait 3}{snap before}{wait 10}{snap after}R{wait 0.5}{snap r}", "{Enter}{Enter}NPG{wait 0.2}",
              {"quick"}, {{"DSP_TRACE", brook.dir.file("trace")}});
    ASSERT_EQ(brook.result.exit_code, 0) << brook.result.err;
    // The pointer: to the new n / 2 after "-", to (630, 0) after R (kept to the range 0 .. 128).
    const std::string trace = test::read_file(brook.dir.file("trace"));
    const std::size_t minus = trace.find("mouse position 128 0");
    EXPECT_NE(minus, std::string::npos) << trace;
    EXPECT_NE(trace.find("mouse position 630 0", minus), std::string::npos) << trace;
    const auto key_shown = [](const ColourNumbers& screen) {
        for (int i = 1; i < 16; ++i)
            if (screen.at(636, (4 + i) * 16 + 8) != i) return false;
        return true;
    };
    // "-" cleared the screen and started at row 0; the key stays off until the wrap.
    const ColourNumbers before = brook.screen("before");
    ASSERT_FALSE(before.empty());
    const std::vector<int> first = before.rows_with_marker(130);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GT(first[0], 50);
    EXPECT_LT(first[0], 200);
    EXPECT_FALSE(key_shown(before));
    EXPECT_EQ(before.at(33, first[0] + 1), 0) << "cleared below the newest row";
    EXPECT_EQ(before.at(129, 0), 0) << "the old size's marker went with the clearing";

    // After row 447 the next is row 0, over the old rows, and the key is back.
    const ColourNumbers after = brook.screen("after");
    const std::vector<int> second = after.rows_with_marker(130);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_LT(second[0], first[0]);
    EXPECT_TRUE(key_shown(after));
    EXPECT_EQ(after.at(33, second[0] + 10), 15) << "the rows of the first pass stay below";
    EXPECT_EQ(after.at(33, 447), 15);

    // R clears, starts at the top and draws the key at once.
    const ColourNumbers r = brook.screen("r");
    const std::vector<int> third = r.rows_with_marker(130);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_LT(third[0], 30);
    EXPECT_TRUE(key_shown(r));
    EXPECT_EQ(r.at(33, third[0] + 1), 0);
}

TEST(Brook, F1SavesBrook001WithItsNameShownWhileItIsWritten) {
    Brook brook;
    brook.run(two_sines, "{wait 0.5}{F1}{wait 0.5}{snap a}");
    ASSERT_EQ(brook.result.exit_code, 0) << brook.result.err;
    const std::string bmp = brook.dir.file("BROOK001.BMP");
    EXPECT_EQ(test::read_file(bmp).size(), 153718u);
    const ColourNumbers capture = read_colour_numbers(bmp);
    ASSERT_FALSE(capture.empty());
    // Row 30 from column 60: the name in a field of 14 and 4 blanks, in the readouts' colour.
    const std::string shown = "BROOK001.BMP      ";
    int wrong = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::uint8_t* glyph = glyph_8x16(std::uint8_t(shown[i]));
        const int left = (60 - 1 + int(i)) * 8;
        for (int line = 0; line < 16; ++line)
            for (int bit = 0; bit < 8; ++bit)
                wrong += capture.at(left + bit, 29 * 16 + line) != ((glyph[line] & (0x80 >> bit)) ? 15 : 0);
    }
    EXPECT_EQ(wrong, 0);
    // The waterfall is in the file too, and the readouts replace the name afterwards.
    EXPECT_EQ(capture.at(65, 0), 15);
    EXPECT_EQ(text_at(brook.txt("a"), 30, 54, 24), "]" + std::string(23, ' '));
}

// A converter on a pseudo-terminal made by the test: mid-scale bytes at about 10000 a second
// for stream_seconds (none for 0), then, when unplug, the device goes away (the test's own
// hold on the device side too).
void converter_on_pty(int master, int slave, double stream_seconds, bool unplug) {
    const auto start = std::chrono::steady_clock::now();
    const std::string bytes(100, char(128));
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(stream_seconds)) {
        if (write(master, bytes.data(), bytes.size()) < 0 && errno != EAGAIN) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!unplug) return;
    close(slave);
    close(master);
}

// A converter that fails is reported and tried again each second, as one that is silent is
// named; brook goes on until Esc.
TEST(BrookOnAPty, AFailingConverterIsReportedAndWaitedForASilentOneIsNamedAndEscEnds) {
    struct Case {
        const char* name;
        double stream_seconds;
        bool unplug;
        const char* keys;
        int exit_code;
        const char* in_err;
    };
    const Case cases[] = {
        {"unplugged while streaming", 1.5, true, "{Enter}{Enter}NPG{wait 4}{Esc}", 0, "the device was disconnected"},
        {"silent", 0, false, "{Enter}{Enter}NPG{wait 3}{Esc}", 0, "no data arriving from "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string device = ptsname(master);
        // Raw from the start, so that nothing is echoed back before brook opens it; neither
        // side is handed to brook.
        const int slave = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios settings{};
        tcgetattr(slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
        std::thread converter(converter_on_pty, master, slave, c.stream_seconds, c.unplug);
        TempDir dir;
        const RunResult result =
            test::run("brook", {"quick"}, {{"DSPCOM", device}, {"DSP_KEYS", c.keys}}, dir.path(), "", 30);
        converter.join();
        if (!c.unplug) {
            close(slave);
            close(master);
        }
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.in_err), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(device), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace dsp
