// river as its user sees it: scripted headless runs of the real program against stored
// sample files, the screen read back from its own F1 captures (palette indices and colour
// table) and from the text-screen snapshots; texts compared with what the font file draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "screen_readback.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::RunResult;
using test::little_endian;
using test::TempDir;

// ---- reading a capture back ----

// An 8-bit capture: the palette index of every pixel, top row first, and the colour table.
struct Capture {
    std::vector<std::uint8_t> pixels;
    std::vector<std::array<int, 3>> colours;  // red, green, blue as stored (0 .. 252)
    int at(int x, int y) const { return pixels.empty() ? -1 : pixels[std::size_t(y * 320 + x)]; }
    // The rows of column x that hold the index.
    std::vector<int> rows_of(int x, int index, int y0 = 0, int y1 = 199) const {
        std::vector<int> rows;
        for (int y = y0; y <= y1; ++y)
            if (at(x, y) == index) rows.push_back(y);
        return rows;
    }
};

Capture read_capture(const std::string& path) {
    const std::string bytes = test::read_file(path);
    Capture capture;
    if (bytes.size() != 65086 || bytes.substr(0, 2) != "BM") return capture;
    const std::size_t data = little_endian(bytes, 10, 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            capture.pixels.push_back(std::uint8_t(bytes[data + std::size_t((199 - y) * 320 + x)]));
    for (int i = 0; i < 256; ++i) {
        const std::size_t e = 54 + 4 * std::size_t(i);
        capture.colours.push_back({std::uint8_t(bytes[e + 2]), std::uint8_t(bytes[e + 1]),
                                   std::uint8_t(bytes[e])});
    }
    return capture;
}

// A text as river draws it: left edge, baseline, the narrow font (8 rows, 6 pixels apart).
struct Text {
    std::string text;
    int x, baseline;
};

// Compares the pixels of index 128 in the region x0..x1, y0..y1 of the capture with what the
// font file's narrow font draws for the texts. Returns "" when they agree, else where not.
std::string text_differences(const Capture& capture, const std::vector<Text>& texts, int x0, int y0,
                             int x1, int y1) {
    static const std::string font = test::read_file(std::string(DSP_SOURCE_DIR) + "/data/allfonts");
    std::vector<bool> ink(320 * 200, false);
    for (const Text& t : texts)
        for (std::size_t i = 0; i < t.text.size(); ++i)
            for (int r = 0; r < 8; ++r) {
                const auto row = std::uint8_t(font[8 * std::size_t(std::uint8_t(t.text[i])) + std::size_t(r)]);
                for (int b = 0; b < 8; ++b)
                    if (row & (0x80 >> b))
                        ink[std::size_t((t.baseline - 8 + r) * 320 + t.x + 6 * int(i) + b)] = true;
            }
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (ink[std::size_t(y * 320 + x)] != (capture.at(x, y) == 128)) {
                std::string shown;
                for (const Text& t : texts) shown += " \"" + t.text + "\"";
                return "differs at " + std::to_string(x) + "," + std::to_string(y) + " from" + shown;
            }
    return "";
}

// One text alone, compared over its own cells.
std::string text_differences(const Capture& capture, const std::string& text, int x, int baseline) {
    return text_differences(capture, {{text, x, baseline}}, x, baseline - 8,
                            std::min(319, x + 6 * int(text.size()) + 1), baseline - 1);
}

// ---- running river ----

// The dialogue's answers, as typed.
struct Answers {
    std::string rate = "{Enter}", decimation = "{Enter}", window = "n", map = "v";
    std::string averages = "{Enter}", marker = "{Enter}", scroll = "y";
    std::string script() const { return rate + decimation + window + map + averages + marker + scroll; }
};

struct River {
    TempDir dir;
    RunResult result;

    // Runs river quick on a stored file (a constant byte unless given) with the answers,
    // half a second of lines, then the keys and Esc.
    void run(const Answers& answers, const std::string& keys, const std::string& samples = std::string(1024, char(128)),
             std::vector<std::string> args = {"quick"}, std::map<std::string, std::string> env = {}) {
        test::write_file(dir.file("signal.dat"), samples);
        env.emplace("DSPCOM", "file:signal.dat");
        env.emplace("DSP_KEYS", answers.script() + "{wait 0.5}" + keys + "{Esc}");
        env.emplace("DSP_TRACE", dir.file("trace.txt"));
        result = test::run("river", args, env, dir.path());
    }
    Capture capture(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "RIVER%03d.BMP", number);
        return read_capture(dir.file(name));
    }
    std::string trace() const { return test::read_file(dir.file("trace.txt")); }
    std::string txt(const std::string& snap) const { return test::read_file(dir.file(snap + ".txt")); }
};

std::string ok(const RunResult& r) { return "exit " + std::to_string(r.exit_code) + ": " + r.err; }

// The five texts of the status panel.
struct Status {
    std::string span, end, bin, averages, map;
};
// The panel (columns 258 to 319, rows 145 to 199) and the map label above it.
void expect_status(const Capture& c, const Status& s, const std::string& what) {
    const std::vector<Text> texts = {{s.span, 258, 155}, {s.end, 258, 165}, {s.bin, 258, 175},
                                     {s.averages, 258, 185}, {s.map, 270, 140}};
    EXPECT_EQ(text_differences(c, texts, 258, 132, 314, 199), "") << what;
}

TEST(River, HelpNamesTheKeysAndTheFontFile) {
    TempDir dir;
    const RunResult r = test::run("river", {"--help"}, {}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    for (const char* part : {"Usage: river [QUICK]", "Alt+Left", "Ctrl+T", "RIVER001.BMP", "allfonts",
                             "DSPCOM", "DSP_KEYS"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

TEST(River, DialogueTextsAndPositions) {
    River river;
    Answers answers;
    answers.scroll = "{snap d}y";
    river.run(answers, "");
    ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
    const std::string txt = river.txt("d");
    const auto at = [&](int row, int column, std::size_t length) {
        return test::text_row(txt, row).substr(std::size_t(column - 1), length);
    };
    EXPECT_EQ(at(5, 15, 45), "Serial A/D converter colour waterfall display");
    EXPECT_EQ(at(6, 30, 21), "Adjust input level...");
    EXPECT_EQ(at(11, 10, 41), "Sampling rate  Hz   1   10000 Hz   100 us");
    EXPECT_EQ(at(14, 30, 21), "4    1000 Hz  1000 us");
    EXPECT_EQ(at(16, 15, 30), "Decimation factor     (1)     ");
    EXPECT_EQ(at(17, 15, 43), "Window type [N]one Hamming Blackman Harris ");
    EXPECT_EQ(at(18, 15, 37), "Colour map   [V]oltage  or Power Log ");
    EXPECT_EQ(at(19, 15, 23), "Samples to average [2] ");
    EXPECT_EQ(at(21, 15, 34), "Marker frequency    [rtn] = none  ");
    EXPECT_EQ(at(23, 15, 22), "Scroll display  Y / n ");
    EXPECT_EQ(at(25, 30, 35), "Interface on COMfile:signal.dat    ");
    EXPECT_EQ(at(9, 1, 80), std::string(80, ' '));  // QUICK: no level bar
    // Esc on the waterfall: back to the text screen, the end.
    const std::string trace = river.trace();
    const auto graphics = trace.find("mode 320x200x256");
    ASSERT_NE(graphics, std::string::npos);
    EXPECT_NE(trace.find("mode text80x25", graphics), std::string::npos);
}

TEST(River, StartEndsWithoutDspcomOrOnABadRateKey) {
    River unset;
    unset.run(Answers{}, "", std::string(1024, char(128)), {"quick"}, {{"DSPCOM", ""}});
    // run() sets DSPCOM only when not given: "" removes it.
    EXPECT_EQ(unset.result.exit_code, 1) << ok(unset.result);
    EXPECT_NE(unset.result.err.find("Environment variable DSPCOM not set   eg. DSPCOM=2"), std::string::npos);
    EXPECT_NE(unset.trace().find("tone 400 1\n"), std::string::npos) << unset.trace();

    River bad_key;
    Answers answers;
    answers.rate = "x";
    bad_key.run(answers, "");
    EXPECT_EQ(bad_key.result.exit_code, 1) << ok(bad_key.result);
    EXPECT_NE(bad_key.result.err.find("river: the rate menu takes 1, 2, 3, 4 or Enter"), std::string::npos);
    EXPECT_NE(bad_key.trace().find("tone 400 1\n"), std::string::npos);
    EXPECT_EQ(bad_key.trace().find("mode 320x200x256"), std::string::npos);
}

TEST(River, LevelBarOfDoubleLinesOnRowNine) {
    // v = |byte - 128|: the bar starts at column 40 - v / 3.3 and is v / 1.6 long, rounded.
    struct Case {
        int byte;
        int first_column, length;
        bool red;
    };
    for (const Case& c : {Case{128, 0, 0, false}, Case{228, 10, 62, false}, Case{2, 2, 79, false},
                          Case{1, 2, 79, true}, Case{0, 1, 80, true}, Case{255, 2, 79, true}}) {
        River river;
        Answers answers;
        // The key after the one that ends the monitor is read there too: the rate comes later.
        answers.rate = "{wait 0.2}{snap m}x{wait 0.1}{Enter}";
        river.run(answers, "", std::string(64, char(c.byte)), {});
        ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
        std::string expected(80, ' ');
        std::string row = test::text_row(river.txt("m"), 9);
        // The text file shows code 205 as its UTF-8 form.
        std::string bar;
        for (std::size_t i = 0; i < row.size();) {
            if (row.compare(i, 3, "\u2550") == 0) {
                bar += '=';
                i += 3;
            } else {
                bar += row[i++];
            }
        }
        for (int i = 0; i < c.length; ++i) expected[std::size_t(c.first_column - 1 + i)] = '=';
        EXPECT_EQ(bar, expected) << "byte " << c.byte;
        // The colour of the bar's cells in the snapshot: light red or light grey.
        if (c.length > 0) {
            const std::string bmp = test::read_file(river.dir.file("m.bmp"));
            const int x = (c.first_column - 1) * 8 + 3, y = 8 * 16 + 7;  // the double line's ink
            bool red_ink = false, grey_ink = false;
            for (int dy = -3; dy <= 3; ++dy) {
                const std::size_t p = 54 + std::size_t((399 - (y + dy)) * 640 + x) * 3;
                red_ink = red_ink || (std::uint8_t(bmp[p + 2]) == 255 && std::uint8_t(bmp[p]) == 85);
                grey_ink = grey_ink || (std::uint8_t(bmp[p + 2]) == 170 && std::uint8_t(bmp[p]) == 170);
            }
            EXPECT_EQ(red_ink, c.red) << "byte " << c.byte;
            EXPECT_EQ(grey_ink, !c.red) << "byte " << c.byte;
        }
    }
    // "QuIcK" skips the monitor: the rate menu follows the title at once.
    River quick;
    Answers answers;
    answers.rate = "{snap m}{Enter}";
    quick.run(answers, "", std::string(64, char(0)), {"QuIcK"});
    EXPECT_EQ(test::text_row(quick.txt("m"), 9), std::string(80, ' '));
}

TEST(River, StatusPanelAfterTheDialogueAndKeys) {
    struct Case {
        const char* what;
        Answers answers;
        std::string keys;
        Status status;
    };
    const auto with = [](auto change) {
        Answers a;
        change(a);
        return a;
    };
    const std::vector<Case> cases = {
        {"defaults", Answers{}, "", {"Span    0", "    -5000", "Bin  19.5", "Avge  2", "Voltage"}},
        {"7143 Hz, Power", with([](Answers& a) { a.rate = "2"; a.map = "p"; }), "",
         {"Span    0", "    -3571", "Bin  14.0", "Avge  2", "  Power"}},
        {"D twice, Log", with([](Answers& a) { a.map = "L"; }), "DD",
         {"Span    0", "    -1667", "Bin   6.5", "Avge  2", "    Log"}},
        {"N = 1024, three Right", Answers{}, "+{Right}{Right}{Right}",
         {"Span 2500", "    -5000", "Bin   9.8", "Avge  2", "Voltage"}},
        {"5 averages, V V Ctrl+V", with([](Answers& a) { a.averages = "5{Enter}"; }),
         "VV{Ctrl+V}", {"Span    0", "    -5000", "Bin  19.5", "Avge  6", "Voltage"}},
        {"negative entries count as 1", with([](Answers& a) {
             a.averages = "-3{Enter}";
             a.decimation = "-2{Enter}";
         }),
         "", {"Span    0", "    -5000", "Bin  19.5", "Avge  1", "Voltage"}},
        {"0 averages is 2, Ctrl+V stops at 1, Ctrl+D at 1", with([](Answers& a) { a.averages = "0{Enter}"; }),
         "{Ctrl+V}{Ctrl+V}{Ctrl+D}", {"Span    0", "    -5000", "Bin  19.5", "Avge  1", "Voltage"}},
        {"an unknown map key is Voltage", with([](Answers& a) { a.map = "x"; }), "",
         {"Span    0", "    -5000", "Bin  19.5", "Avge  2", "Voltage"}},
    };
    for (const Case& c : cases) {
        River river;
        river.run(c.answers, c.keys + "{F1}");
        ASSERT_EQ(river.result.exit_code, 0) << c.what << ": " << ok(river.result);
        expect_status(river.capture(1), c.status, c.what);
    }
}

TEST(River, PanOffsetKeepsTheFrequencyOfColumnZero) {
    // The offset o read back as the start frequency o b of the status panel.
    struct Case {
        std::string keys;
        std::string span, end, bin;
    };
    const std::vector<Case> cases = {
        {"{Right}", "Span    0", "    -5000", "Bin  19.5"},                     // N = 512: o stays 0
        {"+{Right}", "Span 1250", "    -3750", "Bin   9.8"},                    // o = 128
        {"+{Right}{Right}{Right}", "Span 2500", "    -5000", "Bin   9.8"},      // 256 at most
        {"+{Right}{Alt+Left}", "Span    0", "    -2500", "Bin   9.8"},
        {"++{Right}{Right}{Right}{Right}{Right}{Right}-", "Span 3750", "    -6250", "Bin   9.8"},
        {"++{Right}{Right}{Right}{Right}{Right}{Right}-{Right}", "Span 2500", "    -5000", "Bin   9.8"},
        {"++++{Alt+Right}+", "Span  625", "    - 938", "Bin   1.2"},            // 8192 keeps o
        {"++++{Alt+Right}{Alt+Right}{Alt+Right}{Alt+Right}{Alt+Right}{Alt+Right}{Alt+Right}{Alt+Right}{Left}",
         "Span 4531", "    -4844", "Bin   1.2"},                                // 3840, then 3712
        {"+{Right}-", "Span    0", "    -5000", "Bin  19.5"},                    // N = 512: o = 0
        {"-----", "Span    0", "    -5000", "Bin 312.5"},                        // 32 at least
    };
    for (const Case& c : cases) {
        River river;
        river.run(Answers{}, c.keys + "{F1}");
        ASSERT_EQ(river.result.exit_code, 0) << c.keys << ": " << ok(river.result);
        const Capture capture = river.capture(1);
        EXPECT_EQ(text_differences(capture, c.span, 258, 155), "") << c.keys;
        EXPECT_EQ(text_differences(capture, c.end, 258, 165), "") << c.keys;
        EXPECT_EQ(text_differences(capture, c.bin, 258, 175), "") << c.keys;
    }
}

TEST(River, ColourScaleAndItsLabels) {
    struct Case {
        const char* map;
        const char* name;
        std::array<const char*, 6> labels;
    };
    for (const Case& c : {Case{"v", "Voltage", {"1000", " 800", " 600", " 400", " 200", "   0"}},
                          Case{"p", "  Power", {"1000", " 800", " 600", " 400", " 200", "   0"}},
                          Case{"l", "    Log", {"50 dB", "40 dB", "30 dB", "20 dB", "10 dB", " 0 dB"}}}) {
        River river;
        Answers answers;
        answers.map = c.map;
        river.run(answers, "{F1}");
        ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
        const Capture capture = river.capture(1);
        // The lowest label's bottom row is the map label's top row.
        const std::array<int, 6> baselines = {8, 33, 58, 83, 108, 133};
        std::vector<Text> texts = {{c.name, 270, 140}};
        for (std::size_t i = 0; i < 6; ++i) texts.push_back({c.labels[i], 280, baselines[i]});
        EXPECT_EQ(text_differences(capture, texts, 260, 0, 314, 144), "") << c.map;
        for (int i = 0; i < 128; ++i)
            for (int x = 315; x <= 319; ++x) ASSERT_EQ(capture.at(x, 2 + i), 255 - 2 * i) << x << "," << i;
        EXPECT_EQ(capture.at(317, 0), 0);
        EXPECT_EQ(capture.at(317, 130), 0);
    }
}

TEST(River, MarkerTickFollowsTheBinWidthAndThePan) {
    struct Case {
        const char* marker;
        std::string keys;
        std::vector<int> ticks;  // the tick's column in each capture, 0 for none
    };
    for (const Case& c : {Case{"1000{Enter}", "{F1}+{F1}", {51, 102}},
                          Case{"6000{Enter}", "{F1}-{F1}+{F1}", {0, 154, 0}},
                          Case{"{Enter}", "{F1}", {0}},
                          Case{"3000{Enter}", "+{F1}{Right}{F1}{Left}{F1}", {0, 179, 0}}}) {
        River river;
        Answers answers;
        answers.marker = c.marker;
        river.run(answers, c.keys);
        ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            const Capture capture = river.capture(int(i) + 1);
            ASSERT_FALSE(capture.pixels.empty());
            std::vector<int> columns;
            for (int x = 0; x < 320; ++x)
                if (capture.rows_of(x, 255, 197, 199).size() == 3) columns.push_back(x);
            // The indicator of a line in row 196 does not reach the marker strip.
            EXPECT_EQ(columns, c.ticks[i] ? std::vector<int>{c.ticks[i]} : std::vector<int>{})
                << c.marker << " capture " << i + 1;
        }
    }
}

TEST(River, WindowChoiceShowsInTheBinsNextToDc) {
    // A constant 10 without window lies in bin 0 alone (column 0, never drawn); Hamming
    // spreads 0.426 of it into bin 1; Blackman-Harris 0.592 into bin 1 and 0.094 into bin 2.
    // Voltage map over two blocks: p is the bin's power over M^2 = 4, so the index is
    // 8 x the bin's amplitude / sqrt(2).
    struct Case {
        const char* key;
        int bin1, bin2;
    };
    for (const Case& c : {Case{"n", 0, 0}, Case{"x", 0, 0}, Case{"h", 24, 0}, Case{"H", 24, 0},
                          Case{"b", 34, 5}}) {
        River river;
        Answers answers;
        answers.window = c.key;
        river.run(answers, "{F1}", std::string(1024, char(138)));
        ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
        const Capture capture = river.capture(1);
        EXPECT_EQ(capture.at(1, 0), c.bin1) << c.key;
        EXPECT_EQ(capture.at(2, 0), c.bin2) << c.key;
        EXPECT_EQ(capture.at(3, 0), 0) << c.key;
    }
}

TEST(River, PaletteKeysReloadTheColourRegisters) {
    // One capture after each step; the colour table holds the registers as loaded.
    River river;
    river.run(Answers{}, "{F1}"                                                   // 1 start
                         "{Ctrl+T}{Ctrl+T}{Ctrl+T}{Ctrl+T}{Ctrl+T}{F1}"           // 2 offset 10
                         "NTTTTTTTTTT{F1}"                                        // 3 offset -20
                         "NCCCCCCC{F1}"                                           // 4 gain 3.90
                         "{Ctrl+C}{Ctrl+C}{Ctrl+C}{Ctrl+C}{Ctrl+C}{Ctrl+C}{Ctrl+C}{F1}"  // 5 back
                         "PC{F1}"                                                 // 6 grey, 2.2
                         "N{F1}"                                                  // 7 grey, 2.0
                         "PPPP{F1}");                                             // 8 scheme 0
    ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
    std::vector<Capture> c;
    for (int i = 1; i <= 8; ++i) c.push_back(river.capture(i));
    for (const Capture& capture : c) ASSERT_EQ(capture.colours.size(), 256u);
    const auto dac = [](int r, int g, int b) { return std::array<int, 3>{4 * r, 4 * g, 4 * b}; };
    EXPECT_EQ(c[0].colours[0], dac(0, 0, 0));
    EXPECT_EQ(c[0].colours[21], dac(0, 0, 63));
    EXPECT_EQ(c[0].colours[43], dac(0, 63, 54));
    EXPECT_EQ(c[0].colours[64], dac(2, 63, 0));
    EXPECT_EQ(c[0].colours[128], dac(63, 63, 63));
    EXPECT_EQ(c[0].colours[255], dac(63, 63, 63));
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(c[1].colours[std::size_t(i)], dac(0, 0, 0)) << i;
    EXPECT_EQ(c[1].colours[11], c[0].colours[1]);
    EXPECT_EQ(c[2].colours[0], c[0].colours[20]);
    // g = 2 x 1.1^7 = 3.897: register 21 has a = 81.8, green (a - 42) x 1.5 = 59.8.
    EXPECT_EQ(c[3].colours[21], dac(0, 60, 63));
    EXPECT_EQ(c[4].colours, c[0].colours);
    // Scheme 1 at gain 2.2: register 100 is a / 4 = 55 grey; "N" keeps the scheme.
    EXPECT_EQ(c[5].colours[100], dac(55, 55, 55));
    for (int i = 0; i < 256; ++i) {
        const int grey = std::min(63, int(std::nearbyint(i / 2.0)));
        ASSERT_EQ(c[6].colours[std::size_t(i)], dac(grey, grey, grey)) << i;
    }
    EXPECT_EQ(c[7].colours, c[0].colours);
    // The picture itself is not redrawn by palette keys: the scale bar stays in place.
    EXPECT_EQ(c[7].at(317, 2), 255);
    // Each load writes the pixel mask and all 256 registers.
    const std::string trace = river.trace();
    EXPECT_NE(trace.find("pixelmask 255\ndac 0 0 0 0\ndac 1 0 0 3\n"), std::string::npos);
}

TEST(River, CaptureReadByPillowAndNumbered) {
    River river;
    for (const char* name : {"RIVER001.BMP", "RIVER004.BMP", "LINEV009.BMP"})
        test::write_file(river.dir.file(name), "x");
    river.run(Answers{}, "{F1}{F1}");
    ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
    const std::string first = test::read_file(river.dir.file("RIVER005.BMP"));
    ASSERT_EQ(first.size(), 65086u);
    EXPECT_EQ(test::read_file(river.dir.file("RIVER006.BMP")).size(), 65086u);
    EXPECT_EQ(little_endian(first, 10, 4), 1086u);
    // Nothing is shown while the file is written; a tone of 1750 Hz for 2 ticks ends it.
    EXPECT_NE(river.trace().find("tone 1750 2\n"), std::string::npos);

    const char* python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) ||
        std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3 with Pillow";
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "im = Image.open(sys.argv[1])\n"
        "p = im.getpalette()\n"
        "print(im.mode, im.size[0], im.size[1], p[63:66], p[765:768], im.getpixel((0, 0)),"
        " raw[64766], im.getpixel((315, 2)), raw[1086 + 197 * 320 + 315], im.getpixel((317, 129)))\n";
    test::write_file(river.dir.file("read.py"), script);
    const std::string command =
        std::string(python) + " " + river.dir.file("read.py") + " " + river.dir.file("RIVER005.BMP");
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
        pclose(pipe);
    }
    // Entry 21 full blue, 255 white; the top-left pixel is byte 64766; the scale bar from 255.
    EXPECT_EQ(output, "P 320 200 [0, 0, 252] [252, 252, 252] 0 0 255 255 1\n");

    // At 999 the capture replaces RIVER999.BMP, whatever it held.
    River full;
    test::write_file(full.dir.file("RIVER999.BMP"), std::string(70000, 'z'));
    full.run(Answers{}, "{F1}");
    EXPECT_EQ(test::read_file(full.dir.file("RIVER999.BMP")).size(), 65086u);
    EXPECT_FALSE(std::filesystem::exists(full.dir.file("RIVER1000.BMP")));
}

TEST(River, RestartsClearTheScreenAndStartAtTheTop) {
    // "-" from 512 to 256: the indicator moves to column 129, no dot stays in column 257,
    // and the first lines after the restart are in rows 0, 1, ...
    River river;
    river.run(Answers{}, "{wait 1}-{wait 0.3}{F1}R{F1}", std::string(1024, char(228)));
    ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
    for (int i : {1, 2}) {
        const Capture capture = river.capture(i);
        EXPECT_EQ(capture.rows_of(257, 255), std::vector<int>{}) << i;
        const std::vector<int> indicator = capture.rows_of(129, 255);
        ASSERT_EQ(indicator.size(), 1u) << i;
        EXPECT_LT(indicator[0], 10) << i;
        // A constant of 100 leaves only DC in bin 0; every row below the newest is cleared.
        for (int y = indicator[0] + 1; y < 197; ++y) ASSERT_EQ(capture.at(129, y), 0) << y;
    }
    EXPECT_EQ(river.capture(2).rows_of(129, 255)[0], 0);  // R: the next line in row 0
}

TEST(River, ScrollingOrWrappingOnceTheAreaIsFull) {
    // N = 32, one block: 312 lines a second. After 1.5 s the newest line is in row 196 when
    // scrolling, higher up after wrapping to the top.
    struct Case {
        const char* answer;
        bool at_bottom;
    };
    for (const Case& c : {Case{"y", true}, Case{"{Enter}", true}, Case{"n", false}, Case{"N", false}}) {
        River river;
        Answers answers;
        answers.averages = "1{Enter}";
        answers.scroll = c.answer;
        river.run(answers, "----{wait 1.5}{F1}");
        ASSERT_EQ(river.result.exit_code, 0) << ok(river.result);
        const std::vector<int> rows = river.capture(1).rows_of(17, 255, 0, 196);
        ASSERT_EQ(rows.size(), 1u) << c.answer;
        EXPECT_EQ(rows[0] == 196, c.at_bottom) << c.answer << " row " << rows[0];
    }
}

TEST(River, FontFileMissingOrShortEndsBeforeTheDialogue) {
    // A copy of river away from the build's font file, run in a folder without one.
    TempDir place;
    const std::string program = place.file("river");
    std::filesystem::copy_file(test::program_path("river"), program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    TempDir work;
    const auto run_copy = [&] {
        RunResult r;
        const std::string command = "cd " + work.path() + " && env DSP_VIDEO=headless DSPCOM=sim " +
                                    "DSP_KEYS='{Enter}' SDL_AUDIODRIVER=dummy " + program +
                                    " quick 2>&1";
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[512];
            while (std::fgets(chunk, sizeof chunk, pipe)) r.err += chunk;
            r.exit_code = WEXITSTATUS(pclose(pipe));
        }
        return r;
    };
    if (std::filesystem::exists(std::filesystem::path(place.path()).parent_path() / "share/dsp-suite/allfonts"))
        GTEST_SKIP() << "a font file in the data folder beside the copy is found";
    const RunResult missing = run_copy();
    EXPECT_EQ(missing.exit_code, 1) << missing.err;
    EXPECT_NE(missing.err.find("Error 53"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("allfonts"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find(work.path()), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find(place.path()), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(work.file("allfonts")));  // nothing created

    test::write_file(work.file("allfonts"), std::string(11775, '\0'));
    const RunResult short_file = run_copy();
    EXPECT_EQ(short_file.exit_code, 1) << short_file.err;
    EXPECT_NE(short_file.err.find("11775 bytes, 11776 needed"), std::string::npos) << short_file.err;
    EXPECT_EQ(test::read_file(work.file("allfonts")).size(), 11775u);  // left as it was
}

TEST(River, FontFileMessageNamesEachPlaceOnceAndAnEntryThatIsNoFile) {
    TempDir place;
    const std::string program = place.file("river");
    std::filesystem::copy_file(test::program_path("river"), program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::filesystem::path beside_share =
        std::filesystem::path(place.path()).parent_path() / "share/dsp-suite/allfonts";
    if (std::filesystem::exists(beside_share)) GTEST_SKIP() << beside_share << " exists";
    const auto run_in = [&](const std::string& cwd) {
        return test::run(program, {"quick"}, {{"DSPCOM", "sim"}, {"DSP_KEYS", "{Enter}"}}, cwd, "", 20);
    };

    // Run in the program's own folder: that folder is one place, named once.
    const RunResult here = run_in(place.path());
    EXPECT_EQ(here.exit_code, 1) << here.err;
    const std::size_t first = here.err.find(place.path() + ",");
    ASSERT_NE(first, std::string::npos) << here.err;
    EXPECT_EQ(here.err.find(place.path(), first + 1), std::string::npos) << here.err;
    EXPECT_NE(here.err.find("in none of"), std::string::npos) << here.err;

    // Something named allfonts that is no file is named as such, and never read (a FIFO
    // would block the start).
    struct Case {
        const char* kind;
        std::function<bool(const std::string&)> make;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& p) { return std::filesystem::create_directory(p); }},
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"a character device", [](const std::string& p) { return test::make_device_node(p, 1, 3); }},
    };
    for (const Case& c : cases) {
        TempDir work;
        if (!c.make(work.file("allfonts"))) {
            std::printf("skipped: cannot make %s here\n", c.kind);
            continue;
        }
        const RunResult r = run_in(work.path());
        EXPECT_EQ(r.exit_code, 1) << c.kind << ": " << r.err;
        EXPECT_NE(r.err.find("Error 75"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(work.file("allfonts") + " is not a regular file: it is " + c.kind),
                  std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("in none of"), std::string::npos) << r.err;
    }
}

// river and brook meet a converter that goes away as linev and logvu do: the notice on
// standard error (and in the window), a second's wait between tries, and the waterfall goes
// on when the converter is back; the picture drawn before stays, Esc ends with status 0.
TEST(WaterfallsOnAPty, AConverterThatGoesAwayIsWaitedForAndTheWaterfallGoesOn) {
    if (!test::have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    struct Case {
        std::string program, keys;
        int width;
    };
    for (const Case& c : {Case{"river", "{Enter}{Enter}nv{Enter}{Enter}n{wait 1.5}{snap before}{wait 5}{snap back}{Esc}", 320},
                          Case{"brook", "{Enter}{Enter}NPG{wait 1.5}{snap before}{wait 5}{snap back}{Esc}", 640}}) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const RunResult result = test::run_across_a_replugged_converter(c.program, c.keys, dir.path(), dir.file("converter"));
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::size_t fault = result.err.find(c.program + ": Error");
        const std::size_t again = result.err.find(c.program + ": capturing again from " + dir.file("converter"));
        EXPECT_NE(fault, std::string::npos) << result.err;
        EXPECT_NE(again, std::string::npos) << result.err;
        EXPECT_LT(fault, again) << result.err;
        // The rows drawn before the converter went are still there after it came back
        // (river wraps here, brook starts again at the top only after 448 rows).
        const test::Picture before = test::read_bmp(dir.file("before.bmp")), back = test::read_bmp(dir.file("back.bmp"));
        ASSERT_EQ(before.width, c.width);
        ASSERT_EQ(back.width, c.width);
        int kept = 0, drawn_before = 0;
        for (int x = 2; x < 200; ++x) {
            drawn_before += !(before.at(x, 2) == test::black);
            kept += !(before.at(x, 2) == test::black) && before.at(x, 2) == back.at(x, 2);
        }
        EXPECT_GT(drawn_before, 50);
        EXPECT_EQ(kept, drawn_before);
    }
}

}  // namespace
}  // namespace dsp
