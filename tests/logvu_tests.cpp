// logvu as its user sees it: scripted headless runs of the real program against stored
// sample files of known spectra (trace heights, grids and readouts read back from the
// snapshots), the start-up questions, each command and its limits, the update-rate readout,
// K inside the plot area, F1 captures, and the pty converter going away and coming back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "screen_readback.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::black;
using test::have_converter_tool;
using test::light_cyan;
using test::light_green;
using test::light_grey;
using test::Picture;
using test::read_bmp;
using test::RunResult;
using test::TempDir;
using test::text_at;
using test::topmost;
using test::yellow;

// The plot area: logical (0, 0)-(N, 32 N) on pixels (64, 447)-(575, 80).
constexpr int plot_top = 80, plot_bottom = 447;

// 512 bytes of 128 + 1 whose first `ones` are 129: a looping file whose every 512-point
// block (without window) has X(0) = ones exactly and |X(k)| < ones elsewhere.
std::string level_file(int ones) {
    std::string bytes(512, char(128));
    for (int m = 0; m < ones; ++m) bytes[std::size_t(m)] = char(129);
    return bytes;
}
// 512 bytes of one value: X(0) = 512 (byte - 128), every other bin exactly 0.
std::string constant_file(int byte) { return std::string(512, char(byte)); }
const std::string silence = constant_file(128);

struct Logvu {
    TempDir dir;
    RunResult result;

    // logvu quick on the stored file: the dialogue (rate, decimation, averaging, log
    // question), then the keys, then Esc.
    void run(const std::string& samples, const std::string& dialogue, const std::string& keys,
             std::vector<std::string> args = {"quick"}) {
        test::write_file(dir.file("signal.dat"), samples);
        result = test::run("logvu", args,
                           {{"DSPCOM", "file:" + dir.file("signal.dat")},
                            {"DSP_KEYS", dialogue + keys + "{Esc}"},
                            {"DSP_TRACE", dir.file("trace")}},
                           dir.path());
    }
    std::string txt(const std::string& snap) const { return test::read_file(dir.file(snap + ".txt")); }
    Picture picture(const std::string& snap) const { return read_bmp(dir.file(snap + ".bmp")); }
};

const std::string log_start = "{Enter}{Enter}{Enter}y{wait 0.5}";
const std::string linear_start = "{Enter}{Enter}{Enter}n{wait 0.5}";

// Grey columns of the plot area right of the left axis in rows y0 .. y1; solid ones grey
// throughout.
struct Columns {
    std::vector<int> all, solid;
};
Columns grey_columns(const Picture& p, int y0, int y1) {
    Columns columns;
    for (int x = 66; x <= 575; ++x) {
        const int on = p.count(light_grey, x, y0, x, y1);
        if (on > 0) columns.all.push_back(x);
        if (on == y1 - y0 + 1) columns.solid.push_back(x);
    }
    return columns;
}
// Grey rows of the plot area above the bottom edge in columns x0 .. x1; solid ones grey
// throughout.
Columns grey_rows(const Picture& p, int x0, int x1) {
    Columns rows;
    for (int y = plot_top; y < plot_bottom; ++y) {
        const int on = p.count(light_grey, x0, y, x1, y);
        if (on > 0) rows.all.push_back(y);
        if (on == x1 - x0 + 1) rows.solid.push_back(y);
    }
    return rows;
}

// ---- the program ----

TEST(Logvu, HelpNamesTheKeysTheQuestionsTheConvertersAndTheHeadlessVariables) {
    TempDir dir;
    const RunResult result = test::run("logvu", {"--help"}, {}, dir.path());
    EXPECT_EQ(result.exit_code, 0);
    // Phrases may run over a line end of the help, fitted to the terminal.
    const std::string text = std::regex_replace(result.out, std::regex("\\s+"), " ");
    for (const char* word : {"QUICK", "MON", "+ / -", "Ctrl+D", "W ", "Ctrl+V", "256", "G ", "L ",
                             "Ctrl+B", "Ctrl+S", "F1", "LOGVU001.BMP", "K ", "M ", "Esc",
                             "negative answer counts as 1", "1.5 s", "DSPCOM", "/dev/ttyUSB0",
                             "file:PATH[@RATE]", "logvu goes on", "DSP_VIDEO=headless", "DSP_KEYS",
                             "DSP_SNAPSHOT", "DSP_TRACE", "DSP_LIMIT"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

TEST(Logvu, StartUpQuestionsAndTheirDefaults) {
    struct Case {
        std::string averaging;  // the answer to the averaging question
        std::string log_key;    // the key for the log question
        std::string keys;       // then, one frame each
        const char* average;    // row 4 from column 60
        const char* scale;      // row 15 from column 1
        const char* bins;       // row 2 from column 60
    };
    const Case cases[] = {
        {"{Enter}", "n", "", "Average over   2", "Linear", " 256 Bins    19.53 Hz"},
        {"0{Enter}", "N", "", "Average over   2", "Linear", " 256 Bins    19.53 Hz"},
        {"5{Enter}", "Y", "{Ctrl+V}", "Average over   2", " 10dB ", " 256 Bins    19.53 Hz"},  // 2.5
        {"7{Enter}", "{Enter}", "{Ctrl+V}", "Average over   4", " 10dB ", " 256 Bins    19.53 Hz"},  // 3.5
        {"-3{Enter}", "{Esc}", "", "Average over   1", " 10dB ", " 256 Bins    19.53 Hz"},
        {"2.5{Enter}", "x", "", "Average over   2", " 10dB ", " 256 Bins    19.53 Hz"},
        // A key typed before the first frame is applied by the start-up's handler call.
        {"{Enter}", "y+", "", "Average over   2", " 10dB ", " 512 Bins     9.77 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.averaging + c.log_key + c.keys);
        Logvu logvu;
        logvu.run(silence, "{Enter}{Enter}{snap averaging}" + c.averaging + "{snap log}" + c.log_key,
                  "{wait 0.5}" + c.keys + "{snap a}");
        ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
        const std::string txt = logvu.txt("a");
        EXPECT_EQ(text_at(txt, 4, 60, 16), c.average);
        EXPECT_EQ(text_at(txt, 15, 1, 6), c.scale);
        EXPECT_EQ(text_at(txt, 2, 60, 21), c.bins);
        EXPECT_EQ(text_at(logvu.txt("averaging"), 25, 15, 31), "Spectrum Averaging     (2)     ");
        EXPECT_EQ(text_at(logvu.txt("log"), 26, 15, 17), "Log scale   Y / n");
    }
    // The monitor reads no further key after its loop: of two keys typed while bytes flow,
    // the first ends the monitor and the second is the rate menu's.
    Logvu logvu;
    logvu.run(silence, "{wait 1.5}x{Enter}{Enter}{Enter}y{wait 0.5}", "{snap a}", {});
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    EXPECT_NE(test::read_file(logvu.dir.file("trace")).find("open COMfile:"), std::string::npos);
    EXPECT_EQ(text_at(logvu.txt("a"), 1, 60, 21), "Sample rate  10000 Hz");
}

// Trace heights of known spectra (no window, N = 512): bin 0 at x = 1, the topmost point of
// the trace where the segment from bin 0 to bin 1 starts.
TEST(Logvu, TraceHeightsOnTheLogAndLinearAxes) {
    struct Case {
        const char* name;
        std::string samples;
        std::string dialogue, keys;
        int top_y;      // the topmost trace pixel
        int top_x = 65; // bin 0
    };
    const Case cases[] = {
        // (1 + a) / N = 1: z = 20, exactly half the plot height (263.5, halves to even).
        {"a = 511", level_file(511), log_start, "", 264},
        {"a = 511, baseline up", level_file(511), log_start, "B", 218},       // z = 25
        {"a = 511, baseline down", level_file(511), log_start, "{Ctrl+B}", 309},  // z = 15
        {"a = 511, scale up", level_file(511), log_start, "S", 272},          // 84 levels
        {"a = 511, scale down", level_file(511), log_start, "{Ctrl+S}", 254},  // 76.2 levels
        // The smallest amplitude not taken as silence: z = 0.69; bin 1 (a = 4.9998) lies on
        // the bottom edge.
        {"a = 5", level_file(5), log_start, "", 441},
        {"a = 4", level_file(4), log_start, "", 447},
        {"linear a = 8192", constant_file(128 + 16), linear_start, "", 264},
        {"linear a = 16384", constant_file(128 + 32), linear_start, "", 80},
        {"linear a = 32768, clipped", constant_file(128 + 64), linear_start, "", 80, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logvu logvu;
        logvu.run(c.samples, c.dialogue, "WW" + c.keys + "{snap a}");  // Hamming -> BH -> none
        ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
        const Picture picture = logvu.picture("a");
        EXPECT_EQ(text_at(logvu.txt("a"), 3, 60, 20), "No window           ");
        const auto top = topmost(picture, yellow);
        EXPECT_EQ(top[0], c.top_x);
        EXPECT_EQ(top[1], c.top_y);
    }
}

TEST(Logvu, BarsStandOnTheBottomEdgeAndTheLineStartsAtBinZero) {
    Logvu logvu;
    logvu.run(level_file(511), log_start, "WW{snap line}L{snap bars}L{snap again}");
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    const Picture line = logvu.picture("line"), bars = logvu.picture("bars");
    // Bars: bin 0 a full column from half height down, bin 1 (z = 0) its one pixel on the
    // bottom edge, nothing between them; one pixel per bin on the bottom edge.
    EXPECT_EQ(bars.count(yellow, 65, plot_top, 65, plot_bottom), plot_bottom - 264 + 1);
    EXPECT_EQ(bars.count(yellow, 66, plot_top, 66, plot_bottom), 0);
    EXPECT_EQ(bars.count(yellow, 67, plot_top, 67, plot_bottom), 1);
    EXPECT_EQ(bars.count(yellow, 64, plot_bottom, 575, plot_bottom), 256);
    // Line: the first segment runs from bin 0 down to bin 1, then along the bottom edge to
    // the last bin (x = 511); nothing joins it to the previous frame's end.
    EXPECT_GT(line.count(yellow, 66, plot_top, 66, plot_bottom), 0);
    EXPECT_EQ(line.count(yellow, 67, plot_bottom, 574, plot_bottom), 574 - 67 + 1);
    EXPECT_EQ(line.count(yellow, 575, plot_top, 575, plot_bottom), 0);
    EXPECT_EQ(line.count(yellow, 64, plot_top, 64, plot_bottom), 0);
    EXPECT_EQ(logvu.picture("again").pixels, line.pixels);
}

TEST(Logvu, FrequencyGridAndItsLabelFollowTheRate) {
    struct Case {
        const char* decimation;
        const char* label;        // row 29 from column 38
        std::size_t lines, solid;
        std::vector<int> some_solid, some_dashed;  // pixel columns
    };
    const Case cases[] = {
        // F = 10000: every 100 Hz at x = round(0.1024 f), solid every 1000 Hz, the last at
        // 5000 Hz on the right edge.
        {"", "1000 Hz", 50, 5, {166, 575}, {74}},
        // F = 2000: still the 10 Hz grid, solid every 100 Hz up to 1000 Hz on the right edge.
        {"5", "100 Hz ", 100, 10, {115, 575}, {69}},
        // F = 2500: the 100 Hz grid again, up to 1200 Hz; solid at 1000 Hz only.
        {"4", "1000 Hz", 12, 1, {473}, {105}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Logvu logvu;
        logvu.run(silence, std::string("{Enter}") + c.decimation + "{Enter}{Enter}n{wait 0.5}", "{snap a}");
        ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
        EXPECT_EQ(text_at(logvu.txt("a"), 29, 38, 7), c.label);
        const Columns columns = grey_columns(logvu.picture("a"), 100, 400);
        EXPECT_EQ(columns.all.size(), c.lines);
        EXPECT_EQ(columns.solid.size(), c.solid);
        for (int x : c.some_solid)
            EXPECT_NE(std::find(columns.solid.begin(), columns.solid.end(), x), columns.solid.end()) << x;
        for (int x : c.some_dashed) {
            EXPECT_NE(std::find(columns.all.begin(), columns.all.end(), x), columns.all.end()) << x;
            EXPECT_EQ(std::find(columns.solid.begin(), columns.solid.end(), x), columns.solid.end()) << x;
        }
    }
}

TEST(Logvu, LevelGridOnlyOnTheLogAxis) {
    Logvu logvu;
    logvu.run(silence, log_start, "{snap log}G{snap linear}G{snap back}");
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    // Levels 0 to 40 every 2 (the bottom edge under the silent trace not counted), solid
    // every 10: z = 10, 20, 30 and 40 on the top edge.
    const Columns log = grey_rows(logvu.picture("log"), 67, 71);
    EXPECT_EQ(log.all.size(), 20u);
    EXPECT_EQ(log.solid, (std::vector<int>{80, 172, 264, 355}));
    EXPECT_EQ(text_at(logvu.txt("log"), 15, 1, 6), " 10dB ");
    EXPECT_TRUE(grey_rows(logvu.picture("linear"), 67, 71).all.empty());
    EXPECT_EQ(text_at(logvu.txt("linear"), 15, 1, 6), "Linear");
    EXPECT_EQ(logvu.picture("back").pixels, logvu.picture("log").pixels);
}

// Each command from the start values, one frame after the other, seen in the readouts.
TEST(Logvu, CommandsChangeTheirSettingsWithinTheirLimits) {
    struct Step {
        std::string keys;
        int row, column;
        std::string text;
    };
    const std::string halve = "{Ctrl+V}";
    const std::vector<Step> steps = {
        {"V", 4, 60, "Average over   3"},
        {"V", 4, 60, "Average over   4"},
        {"V", 4, 60, "Average over   8"},
        {"V", 4, 60, "Average over  16"},
        {"V", 4, 60, "Average over  32"},
        {halve, 4, 60, "Average over  16"},
        {halve, 4, 60, "Average over   8"},
        {halve, 4, 60, "Average over   4"},
        {halve, 4, 60, "Average over   2"},
        {halve, 4, 60, "Average over   1"},
        {halve, 4, 60, "Average over   1"},
        {"v", 4, 60, "Average over   2"},
        {"+", 2, 60, " 512 Bins     9.77 Hz"},
        {"+", 2, 60, "1024 Bins     4.88 Hz"},
        {"+", 2, 60, "2048 Bins     2.44 Hz"},
        {"+", 2, 60, "4096 Bins     1.22 Hz"},
        {"+", 2, 60, "4096 Bins     1.22 Hz"},  // no more than 8192 points
        {"----", 2, 60, " 256 Bins    19.53 Hz"},
        {"-", 2, 60, " 128 Bins    39.06 Hz"},
        {"----", 2, 60, "   8 Bins   625.00 Hz"},
        {"-", 2, 60, "   4 Bins   %1250.00 "},
        {"-", 2, 60, "   4 Bins   %1250.00 "},  // no fewer than 8 points
        {"------", 2, 60, "   4 Bins   %1250.00 "},
        {"++++++", 2, 60, " 256 Bins    19.53 Hz"},
        {"DD", 1, 60, "Sample rate   3333 Hz"},
        {"{Ctrl+D}{Ctrl+D}{Ctrl+D}", 1, 60, "Sample rate  10000 Hz"},  // at least 1
        {"{Ctrl+A}R", 5, 1, "F1         .BMP File"},
    };
    std::string keys;
    for (std::size_t i = 0; i < steps.size(); ++i) keys += steps[i].keys + "{snap s" + std::to_string(i) + "}";
    Logvu logvu;
    logvu.run(silence, log_start, keys);
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + ": " + steps[i].keys);
        EXPECT_EQ(text_at(logvu.txt("s" + std::to_string(i)), steps[i].row, steps[i].column,
                          steps[i].text.size()),
                  steps[i].text);
    }
    // Keys that match no command change nothing.
    const std::size_t last = steps.size() - 1;
    EXPECT_EQ(logvu.picture("s" + std::to_string(last)).pixels, logvu.picture("s" + std::to_string(last - 1)).pixels);
    EXPECT_EQ(logvu.txt("s" + std::to_string(last)), logvu.txt("s" + std::to_string(last - 1)));
}

TEST(Logvu, VStopsDoublingAt256) {
    Logvu logvu;
    logvu.run(silence, "{Enter}{Enter}64{Enter}y{wait 0.5}", "V{snap a}V{snap b}V{snap c}");
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    EXPECT_EQ(text_at(logvu.txt("a"), 4, 60, 16), "Average over 128");
    EXPECT_EQ(text_at(logvu.txt("b"), 4, 60, 16), "Average over 256");
    EXPECT_EQ(text_at(logvu.txt("c"), 4, 60, 16), "Average over 256");
}

// At N = 8192 and 16 averages a frame takes 16 x 0.82 s; the next frame shows it. Frames
// of the start values are quicker than 1.5 s and show blanks.
TEST(Logvu, UpdateRateShownForSlowFramesOnly) {
    Logvu logvu;
    logvu.run(silence, log_start, "{snap start}++++VVVV{wait 30}{snap slow}----{Ctrl+V}{Ctrl+V}{Ctrl+V}{Ctrl+V}{wait 1}{snap quick}");
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    EXPECT_EQ(text_at(logvu.txt("start"), 5, 60, 21), std::string(21, ' '));
    const std::string slow = logvu.txt("slow");
    EXPECT_EQ(text_at(slow, 2, 60, 21), "4096 Bins     1.22 Hz");
    EXPECT_EQ(text_at(slow, 4, 60, 16), "Average over  16");
    EXPECT_EQ(text_at(slow, 5, 60, 21), "Update rate  13.1s   ");
    EXPECT_EQ(text_at(logvu.txt("quick"), 5, 60, 21), std::string(21, ' '));
}

TEST(Logvu, KShowsTheLevelMonitorInsideThePlotArea) {
    Logvu logvu;
    logvu.run(constant_file(128 + 100), log_start, "K{wait 0.05}{snap monitor}x{wait 0.3}{snap after}");
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    const Picture monitor = logvu.picture("monitor");
    // Limit marks and bar 64 pixels further right and 80 further down than at start-up.
    EXPECT_EQ(monitor.count(light_green, 255, 310, 255, 334), 25);
    EXPECT_EQ(monitor.count(light_green, 513, 310, 513, 334), 25);
    EXPECT_EQ(monitor.count(light_green, 191, 230, 191, 254), 0);
    EXPECT_EQ(monitor.count(light_cyan, 384 - 100, 320, 384 + 100, 323), 4 * 201);
    EXPECT_EQ(monitor.at(384 + 101, 320), black);
    const Picture after = logvu.picture("after");
    EXPECT_EQ(after.count(light_green, 255, 310, 255, 334), 0);
    EXPECT_EQ(after.count(light_cyan, 256, 320, 512, 323), 0);
}

TEST(Logvu, F1SavesLogvuCapturesWithTheNameOverHelpLineFive) {
    Logvu logvu;
    logvu.run(silence, log_start, "{F1}{snap a}{F1}{snap b}");
    ASSERT_EQ(logvu.result.exit_code, 0) << logvu.result.err;
    for (const char* name : {"LOGVU001.BMP", "LOGVU002.BMP"})
        EXPECT_EQ(std::filesystem::file_size(logvu.dir.file(name)), 153718u) << name;
    EXPECT_EQ(text_at(logvu.txt("b"), 5, 1, 20), "F1         .BMP File");
    // The capture holds the screen as it was, the file name over help line 5 in the readouts'
    // white; the silent converter draws the same frame every time.
    const Picture capture = read_bmp(logvu.dir.file("LOGVU001.BMP")), screen = logvu.picture("a");
    ASSERT_EQ(capture.pixels.size(), screen.pixels.size());
    int differing = 0, name_cyan = 0, name_white = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (y >= 64 && y < 80 && x < 20 * 8) {
                name_cyan += capture.at(x, y) == light_cyan;
                name_white += capture.at(x, y) == test::Rgb{255, 255, 255};
            } else {
                differing += !(capture.at(x, y) == screen.at(x, y));
            }
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(name_cyan, 0);
    EXPECT_GT(name_white, 0);
}

// ---- the pty converter, in real time ----

TEST(LogvuOnAPty, AConverterThatGoesAwayIsReportedAndTakenUpAgainWhenItReturns) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    const RunResult result = test::run_across_a_replugged_converter(
        "logvu", "{Enter}{Enter}{Enter}y{wait 6}{snap back}{Esc}", dir.path(), dir.file("converter"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::size_t fault = result.err.find("logvu: Error");
    const std::size_t again = result.err.find("logvu: capturing again from " + dir.file("converter"));
    EXPECT_NE(fault, std::string::npos) << result.err;
    EXPECT_NE(again, std::string::npos) << result.err;
    EXPECT_LT(fault, again) << result.err;
    EXPECT_EQ(text_at(test::read_file(dir.file("back.txt")), 1, 60, 21), "Sample rate  10000 Hz");
}

}  // namespace
}  // namespace dsp
