// linev as its user sees it: scripted headless runs of the real program against stored
// sample files (readouts, grid, trace and markers read back from the snapshots), each
// command and its limits, the measurements' fault cases, F1 captures, and the pty converter
// going away and coming back.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "screen_readback.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::RunResult;
using test::TempDir;
using test::black;
using test::have_converter_tool;
using test::light_cyan;
using test::light_green;
using test::light_grey;
using test::light_red;
using test::lowest_in_column;
using test::magenta;
using test::Picture;
using test::PtyConverter;
using test::read_bmp;
using test::Rgb;
using test::text_at;
using test::topmost;
using test::yellow;

// Grid lines crossing a band of the plot area: how many, and how many are solid there.
struct GridLines {
    int count = 0, solid = 0;
};

// Vertical lines right of the left axis, seen in rows y0 .. y1.
GridLines vertical_lines(const Picture& p, int y0, int y1) {
    GridLines lines;
    for (int x = 65; x <= 575; ++x) {
        const int on = p.count(light_grey, x, y0, x, y1);
        lines.count += on > 0;
        lines.solid += on == y1 - y0 + 1;
    }
    return lines;
}

// Horizontal lines above the bottom axis (where a quiet trace lies) seen in columns
// x0 .. x1; the rows of the solid ones in solid_rows.
GridLines horizontal_lines(const Picture& p, int x0, int x1, std::vector<int>* solid_rows = nullptr) {
    GridLines lines;
    for (int y = 80; y < 448; ++y) {
        const int on = p.count(light_grey, x0, y, x1, y);
        lines.count += on > 0;
        if (on == x1 - x0 + 1) {
            ++lines.solid;
            if (solid_rows) solid_rows->push_back(y);
        }
    }
    return lines;
}

// ---- stored sample files as the converter ----

// 1024 samples of sines at bin centres of a 1024-point block (bins and amplitudes), so a
// looping file gives the same power spectrum from whatever sample a block starts.
std::string sines_file(const std::vector<std::array<double, 2>>& bins_and_amplitudes, int offset = 0) {
    std::string bytes;
    for (int m = 0; m < 1024; ++m) {
        double value = offset;
        for (const auto& [bin, amplitude] : bins_and_amplitudes)
            value += amplitude * std::sin(2 * M_PI * bin * m / 1024);
        bytes.push_back(char(128 + int(std::lround(value))));
    }
    return bytes;
}

// v(k) = |X(k)|^2 / N^2 of a 1024-byte file without window, by a plain DFT in double.
std::vector<double> normalised_powers(const std::string& bytes) {
    const int n = int(bytes.size());
    std::vector<double> v(std::size_t(n / 2) + 1);
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (int m = 0; m < n; ++m)
            sum += double(int(std::uint8_t(bytes[std::size_t(m)])) - 128) *
                   std::polar(1.0, 2 * M_PI * k * m / n);
        v[std::size_t(k)] = std::norm(sum) / (double(n) * n);
    }
    v[std::size_t(n / 2)] = 0;  // the displays never see bin N/2
    return v;
}

struct Linev {
    TempDir dir;
    RunResult result;

    // Runs linev quick on the stored file with the keys after the rate menu and the
    // decimation entry (each run's first frames are drawn within 0.5 s of virtual time).
    void run(const std::string& samples, const std::string& keys,
             const std::string& dialogue = "{Enter}{Enter}{wait 0.5}",
             std::map<std::string, std::string> env = {}) {
        test::write_file(dir.file("signal.dat"), samples);
        env.emplace("DSPCOM", "file:" + dir.file("signal.dat"));
        env.emplace("DSP_KEYS", dialogue + keys + "{Esc}");
        result = test::run("linev", {"quick"}, env, dir.path());
    }
    std::string txt(const std::string& snap) const { return test::read_file(dir.file(snap + ".txt")); }
    Picture picture(const std::string& snap) const { return read_bmp(dir.file(snap + ".bmp")); }
};

const std::string silence(1024, char(128));

// ---- the program ----

TEST(Linev, HelpNamesTheKeysTheConvertersAndTheHeadlessVariables) {
    TempDir dir;
    const RunResult result = test::run("linev", {"--help"}, {}, dir.path());
    EXPECT_EQ(result.exit_code, 0);
    for (const char* word : {"QUICK", "MON", "+ / -", "Ctrl+D", "W ", "Ctrl+V", "Ctrl+B", "Ctrl+S",
                             "Ctrl+G", "F1", "K ", "M ", "Esc", "DSPCOM", "1 to 4", "/dev/ttyUSB0",
                             "sim:RATE", "file:PATH[@RATE]", "DSP_VIDEO=headless", "DSP_KEYS",
                             "DSP_SNAPSHOT", "DSP_TRACE", "DSP_LIMIT"})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

TEST(Linev, ADspcomNamingNoUsableConverterEndsBeforeAnyPortIsTouched) {
    struct Case {
        const char* dspcom;
        const char* named;
    };
    for (const Case& c : {Case{"/dev/no-such-converter", "/dev/no-such-converter"}, Case{"9", "DSPCOM=9"}}) {
        SCOPED_TRACE(c.dspcom);
        TempDir dir;
        const RunResult result =
            test::run("linev", {"quick"},
                      {{"DSPCOM", c.dspcom}, {"DSP_KEYS", "{Enter}{Enter}"}, {"DSP_TRACE", dir.file("trace")}},
                      dir.path());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Error"), std::string::npos) << result.err;
        const std::string trace = test::read_file(dir.file("trace"));
        EXPECT_EQ(trace.find("mcr"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("open"), std::string::npos) << trace;
    }
}

TEST(Linev, StartUpDialogueAsTheOperatorSeesIt) {
    struct Case {
        const char* name;
        const char* dspcom;      // nullptr: unset; "" set and empty
        std::vector<std::string> args;
        const char* keys;
        int exit_code;
        std::vector<const char*> in_trace, not_in_trace;
        std::vector<const char*> in_err;
    };
    const std::string signal = "file:signal.dat";
    const Case cases[] = {
        {"DSPCOM unset", nullptr, {"quick"}, "", 1, {"tone 400 2"}, {"mcr", "open", "mode 640"},
         {"Environment variable DSPCOM not set   eg. DSPCOM=2"}},
        {"DSPCOM empty", "", {"quick"}, "", 1, {"tone 400 2"}, {"mcr", "open"},
         {"Environment variable DSPCOM not set   eg. DSPCOM=2"}},
        {"A in the rate menu", signal.c_str(), {"QUICK"}, "{snap menu}A", 0, {"tone 400 1", "mcr 03"}, {"open"}, {}},
        {"Esc in the rate menu", signal.c_str(), {"Quick"}, "{Esc}", 0, {"tone 400 1"}, {"open"}, {}},
        {"another key in the rate menu", signal.c_str(), {"QUICK"}, "x", 1, {"tone 400 1", "mcr 03"}, {"open"},
         {"linev: the rate menu takes 1, 2, 3, 4 or Enter"}},
        {"mon quick: grey from the title on, no monitor", signal.c_str(), {"mon", "quick"},
         "{snap menu}{Enter}{Enter}{wait 0.5}{Esc}", 0, {"dac 15 63 63 63"}, {"open COMfile:signal.dat : 115200 , n , 8, 1, ds"}, {}},
        {"the monitor runs without QUICK", signal.c_str(), {}, "x{wait 0.5}{snap menu}{Enter}{Enter}{wait 0.5}{Esc}", 0,
         {"open COMfile:signal.dat : 115200 , n , 8, 1, ds, cs , cd , me , fe"}, {"dac 15 63 63 63"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::write_file(dir.file("signal.dat"), silence);
        std::map<std::string, std::string> env{{"DSP_KEYS", c.keys}, {"DSP_TRACE", dir.file("trace")}};
        if (c.dspcom) env["DSPCOM"] = *c.dspcom ? c.dspcom : "";
        else env["DSPCOM"] = "";
        const RunResult result = test::run("linev", c.args, env, dir.path());
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        const std::string trace = test::read_file(dir.file("trace"));
        for (const char* line : c.in_trace) EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
        for (const char* line : c.not_in_trace) EXPECT_EQ(trace.find(line), std::string::npos) << line << "\n" << trace;
        for (const char* words : c.in_err) EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
        if (c.exit_code == 0) {
            EXPECT_EQ(result.err.find("rate menu"), std::string::npos) << result.err;
        }
        // MON turns the screen grey before the port is looked up and the title shown.
        if (std::string(c.name).rfind("mon", 0) == 0) {
            EXPECT_LT(trace.find("dac 15 63 63 63"), trace.find("mcr 03")) << trace;
        }
        if (std::string(c.keys).find("{snap menu}") == std::string::npos) continue;
        // The title screen and the rate menu around the monitor's place.
        const std::string txt = test::read_file(dir.file("menu.txt"));
        EXPECT_EQ(text_at(txt, 5, 15, 46), "Serial A/D converter spectrum analyser display");
        EXPECT_EQ(text_at(txt, 10, 30, 21), "Setting interface....");
        EXPECT_EQ(text_at(txt, 12, 30, 21), "Adjust input level...");
        EXPECT_EQ(text_at(txt, 30, 25, 44), "Interface on COMfile:signal.dat  Address 3F8");
        EXPECT_EQ(text_at(txt, 18, 10, 41), "Sampling rate  Hz   1   10000 Hz   100 us");
        EXPECT_EQ(text_at(txt, 19, 30, 21), "2    7143 Hz   140 us");
        EXPECT_EQ(text_at(txt, 20, 30, 21), "3    2500 Hz   400 us");
        EXPECT_EQ(text_at(txt, 21, 30, 21), "4    1000 Hz  1000 us");
    }
}

TEST(Linev, ReadoutsAndGridFollowTheRateAndTheDecimation) {
    struct Case {
        const char* rate_key;
        const char* decimation;
        const char* row1;            // row 1 from column 60
        const char* row2;            // row 2 from column 60
        const char* bandwidth;       // row 5 from column 60
        const char* half_rate;       // row 30 from column 70
        const char* step_label;      // row 29 from column 38
        int grid_lines, solid_lines; // vertical, right of the left axis
    };
    const Case cases[] = {
        {"{Enter}", "", "Sample rate  10000 Hz", " 512 Bins     9.77 Hz", "Bandwidth  48.8Hz", " 5000 Hz", "100 Hz", 49, 4},
        {"3", "2", "Sample rate   1250 Hz", " 512 Bins     1.22 Hz", "Bandwidth   6.1Hz", "  625 Hz", "10 Hz ", 62, 6},
        {"2", "", "Sample rate   7143 Hz", " 512 Bins     6.98 Hz", "Bandwidth  34.9Hz", " 3571 Hz", "100 Hz", 35, 3},
        {"1", "3", "Sample rate   3333 Hz", " 512 Bins     3.26 Hz", "Bandwidth  16.3Hz", " 1667 Hz", "100 Hz", 16, 1},
        {"4", "-3", "Sample rate   1000 Hz", " 512 Bins     0.98 Hz", "Bandwidth   4.9Hz", "  500 Hz", "10 Hz ", 49, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate_key) + " / " + c.decimation);
        Linev linev;
        linev.run(silence, "{snap a}", std::string(c.rate_key) + c.decimation + "{Enter}{wait 0.5}");
        ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
        const std::string txt = linev.txt("a");
        EXPECT_EQ(text_at(txt, 1, 60, 21), c.row1);
        EXPECT_EQ(text_at(txt, 2, 60, 21), c.row2);
        EXPECT_EQ(text_at(txt, 3, 60, 20), "Hamming window      ");
        EXPECT_EQ(text_at(txt, 4, 60, 16), "Average over   2");
        EXPECT_EQ(text_at(txt, 5, 60, 17), c.bandwidth);
        EXPECT_EQ(text_at(txt, 30, 70, 8), c.half_rate);
        EXPECT_EQ(text_at(txt, 29, 38, 6), c.step_label);
        EXPECT_EQ(text_at(txt, 15, 1, 6), " 2 dB ");
        EXPECT_EQ(text_at(txt, 30, 5, 1), "0");
        // No signal: no peak, no signal power; the readouts stay at their start values.
        EXPECT_EQ(text_at(txt, 30, 15, 26), "   0 Hz     SNR =   0.0 dB");
        EXPECT_EQ(text_at(txt, 1, 1, 45), "+ / -      No of bins     B / ctl-B  Baseline");
        EXPECT_EQ(text_at(txt, 4, 1, 39), "V / ctl-V  Averaging      F1  .BMP File");

        const Picture picture = linev.picture("a");
        ASSERT_EQ(picture.width, 640);
        // Rows 257 to 271 lie between two level lines; 15 rows show every dashed line.
        const GridLines vertical = vertical_lines(picture, 257, 271);
        EXPECT_EQ(vertical.count, c.grid_lines);
        EXPECT_EQ(vertical.solid, c.solid_lines);
        // Every 2 dB up to the top (46 dB), solid every 10 dB.
        std::vector<int> solid_rows;
        const GridLines level = horizontal_lines(picture, 65, 71, &solid_rows);
        EXPECT_EQ(level.count, 23);
        EXPECT_EQ(solid_rows, (std::vector<int>{128, 208, 288, 368}));
        // The left axis, the empty trace on the bottom axis.
        EXPECT_EQ(picture.count(light_grey, 64, 80, 64, 447), 368);
        EXPECT_EQ(picture.count(yellow, 64, 448, 575, 448), 512);
        EXPECT_EQ(picture.count(yellow, 64, 80, 575, 447), 0);
    }
}

TEST(Linev, ASineAtABinCentreGivesItsPeakBandwidthSnrTraceAndMarkers) {
    // A strong tone at bin 100 and a weak one at bin 112, inside the upper noise band.
    const std::string samples = sines_file({{100, 100}, {112, 10}});
    const std::vector<double> v = normalised_powers(samples);
    double signal = 0, noise = 0;
    for (int j = -2; j <= 2; ++j) signal += v[std::size_t(100 + j)];
    for (int j = 8; j <= 20; ++j) noise += v[std::size_t(100 + j)] + v[std::size_t(100 - j)];
    const double snr_db = 10 * std::log10(signal / (noise / 12));
    const int peak_y = int(std::lround(448 - std::log10(1 + v[100]) * 80));
    const int signal_y = int(std::lround(448 - 10 * std::log10((1 + signal) / 2) * 8));
    const int noise_y = int(std::lround(448 - 10 * std::log10((1 + noise / 12) / 2) * 8));

    Linev linev;
    linev.run(samples, "WW{snap a}");  // Hamming -> Blackman-Harris -> none
    ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
    const std::string txt = linev.txt("a");
    EXPECT_EQ(text_at(txt, 3, 60, 20), "No window           ");
    EXPECT_EQ(text_at(txt, 30, 15, 18), " 977 Hz     SNR = ");
    EXPECT_NEAR(std::stod(text_at(txt, 30, 33, 5)), snr_db, 0.11) << txt;
    EXPECT_EQ(text_at(txt, 5, 60, 17), "Bandwidth  48.8Hz");

    const Picture picture = linev.picture("a");
    const auto top = topmost(picture, yellow);
    EXPECT_EQ(top[0], 164);  // bin 100 at x = 100 * 1024 / 1024 + 64
    EXPECT_NEAR(top[1], peak_y, 1);
    // The "V" points down at the signal level over the peak.
    const int tip = lowest_in_column(picture, light_red, 164);
    EXPECT_NEAR(tip, signal_y, 1);
    EXPECT_EQ(picture.at(160, tip - 9), light_red);
    EXPECT_EQ(picture.at(168, tip - 9), light_red);
    // The noise markers stand 4 to 10 bins either side of the peak.
    const int noise_left = lowest_in_column(picture, magenta, 157);
    EXPECT_NEAR(noise_left, noise_y, 1);
    EXPECT_EQ(picture.count(magenta, 154, noise_left, 160, noise_left), 7);
    EXPECT_EQ(picture.count(magenta, 168, noise_left, 174, noise_left), 7);
    EXPECT_EQ(picture.count(magenta, 64, 80, 575, 448), 14);
}

// Each command from the start values, one frame after the other, seen in the readouts.
TEST(Linev, CommandsChangeTheirSettingsWithinTheirLimits) {
    struct Step {
        std::string keys;
        int row, column;
        std::string text;
    };
    const std::string down = "{Ctrl+G}";
    const std::vector<Step> steps = {
        {"-", 2, 60, " 256 Bins    19.53 Hz"},
        {"------", 2, 60, "   4 Bins   %1250.00 "},  // N = 8: the spacing overflows its field
        {"-", 2, 60, "   4 Bins   %1250.00 "},       // no fewer than 8 points
        {"++++++++++", 2, 60, "4096 Bins     1.22 Hz"},
        {"+", 2, 60, "4096 Bins     1.22 Hz"},       // no more than 8192 points
        {"---", 2, 60, " 512 Bins     9.77 Hz"},
        {"W", 3, 60, "Black. Harris Window"},
        {"w", 3, 60, "No window           "},
        {"W", 3, 60, "Hamming window      "},
        {"D", 1, 60, "Sample rate   5000 Hz"},
        {"d", 1, 60, "Sample rate   3333 Hz"},
        {"{Ctrl+D}{Ctrl+D}", 1, 60, "Sample rate  10000 Hz"},
        {"{Ctrl+D}", 1, 60, "Sample rate  10000 Hz"},    // at least 1
        {"V", 4, 60, "Average over   3"},
        {"{Ctrl+V}{Ctrl+V}", 4, 60, "Average over   1"},
        {"{Ctrl+V}", 4, 60, "Average over   1"},        // at least 1
        {"v", 4, 60, "Average over   2"},
        {"GGGGGGGGG", 5, 60, "Bandwidth 224.6Hz"},       // w = 11
        {"G", 5, 60, "Bandwidth 263.7Hz"},               // 13
        {"g", 5, 60, "Bandwidth 322.3Hz"},               // 16
        {"GG", 5, 60, "Bandwidth 459.0Hz"},              // 19, 23
        {"G", 5, 60, "Bandwidth 556.6Hz"},               // 28
        {down, 5, 60, "Bandwidth 459.0Hz"},              // 23
        {down + down + down, 5, 60, "Bandwidth 263.7Hz"},  // 19, 16, 13
        {down, 5, 60, "Bandwidth 224.6Hz"},              // 11
        {down, 5, 60, "Bandwidth 205.1Hz"},              // 10
        {std::string(), 5, 60, "Bandwidth 205.1Hz"},
        {down + down + down + down + down + down + down + down + down + down, 5, 60, "Bandwidth   9.8Hz"},
        {down, 5, 60, "Bandwidth   9.8Hz"},              // w stays 0
        {"{Ctrl+A}x", 1, 1, "+ / -      No of bins     B / ctl-B  Baseline"},
    };
    std::string keys;
    for (std::size_t i = 0; i < steps.size(); ++i) keys += steps[i].keys + "{snap s" + std::to_string(i) + "}";
    Linev linev;
    linev.run(sines_file({{100, 100}}), keys);
    ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("after " + steps[i].keys);
        EXPECT_EQ(text_at(linev.txt("s" + std::to_string(i)), steps[i].row, steps[i].column,
                          steps[i].text.size()),
                  steps[i].text);
    }
    // The last frame: everything back at its start value but w = 0.
    const std::string last = linev.txt("s" + std::to_string(steps.size() - 1));
    EXPECT_EQ(text_at(last, 1, 60, 21), "Sample rate  10000 Hz");
    EXPECT_EQ(text_at(last, 2, 60, 21), " 512 Bins     9.77 Hz");
    EXPECT_EQ(text_at(last, 4, 60, 16), "Average over   2");
}

TEST(Linev, BaselineScaleAndGreyChangeTheDrawing) {
    const std::string samples = sines_file({{100, 20}});
    const double level = std::log10(1 + 20.0 * 20 / 4);  // v(100) = a^2 / 4 (Hamming's mean is 1)
    Linev linev;
    linev.run(samples, "{snap start}B{snap down}{Ctrl+B}{Ctrl+B}{snap up}BSSSSSSSSSS{snap scaled}"
                       "{Ctrl+S}{Ctrl+S}{Ctrl+S}{Ctrl+S}{Ctrl+S}{Ctrl+S}{Ctrl+S}{Ctrl+S}{Ctrl+S}{Ctrl+S}"
                       "{snap unscaled}M{snap grey}");
    ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
    const int start_y = topmost(linev.picture("start"), yellow)[1];
    EXPECT_NEAR(start_y, 448 - level * 80, 1);
    EXPECT_EQ(topmost(linev.picture("down"), yellow)[1], start_y + 5);
    EXPECT_EQ(topmost(linev.picture("up"), yellow)[1], start_y - 5);

    // S ten times: 80 * 1.05^10 = 130.3 pixels per 10 dB, level lines up to 28 dB visible.
    const Picture scaled = linev.picture("scaled");
    EXPECT_NEAR(topmost(scaled, yellow)[1], 448 - level * 130.31, 1);
    std::vector<int> solid_rows;
    EXPECT_EQ(horizontal_lines(scaled, 65, 71, &solid_rows).count, 14);
    EXPECT_EQ(solid_rows, (std::vector<int>{187, 318}));
    EXPECT_EQ(horizontal_lines(linev.picture("unscaled"), 65, 71).count, 23);
    EXPECT_NEAR(topmost(linev.picture("unscaled"), yellow)[1], start_y, 1);

    // M: every colour k becomes the grey (4k + 3) / 63.
    const Picture grey = linev.picture("grey");
    const auto grey_of = [](int k) { int g = int(std::lround((4 * k + 3) * 255.0 / 63)); return Rgb{g, g, g}; };
    EXPECT_EQ(grey.at(64, 300), grey_of(7));       // left axis
    EXPECT_EQ(grey.at(164, start_y), grey_of(14));  // trace peak
    EXPECT_EQ(topmost(grey, yellow)[0], -1);
}

TEST(Linev, KRunsTheLevelMonitorOverTheRunningDisplayUntilTheNextKey) {
    Linev linev;
    linev.run(sines_file({{100, 100}}), "K{wait 0.05}{snap monitor}x{wait 0.3}{snap after}");
    ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
    const Picture monitor = linev.picture("monitor");
    EXPECT_EQ(monitor.count(light_green, 191, 230, 191, 254), 25);  // limit marks
    EXPECT_EQ(monitor.count(light_green, 449, 230, 449, 254), 25);
    // The bar of a sample up to 100 from mid-scale, over the spectrum still on screen.
    EXPECT_EQ(monitor.at(320, 240), light_cyan);
    EXPECT_EQ(monitor.at(430, 240), black);
    EXPECT_NE(topmost(monitor, yellow)[0], -1);
    EXPECT_EQ(text_at(linev.txt("monitor"), 1, 60, 21), "Sample rate  10000 Hz");
    // The key that ends the monitor is taken; the next frame clears it away.
    const Picture after = linev.picture("after");
    EXPECT_EQ(after.count(light_green, 191, 230, 191, 254), 0);
    EXPECT_EQ(after.count(light_cyan, 192, 240, 448, 243), 0);
}

TEST(Linev, MeasurementsThatCannotBeFormedKeepThePreviousFramesValues) {
    // w = 0: the signal band is the peak bin, the noise bands the peak bin twice, so the SNR
    // is 10 log10 6; the marker levels (divided by w) stay where w = 1 put them.
    {
        Linev linev;
        linev.run(sines_file({{100, 100}, {112, 10}}), "WW{Ctrl+G}{snap w1}{Ctrl+G}{snap w0}");
        ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
        const std::string w0 = linev.txt("w0");
        EXPECT_EQ(text_at(w0, 30, 15, 26), " 977 Hz     SNR =   7.8 dB");
        EXPECT_EQ(text_at(w0, 5, 60, 17), "Bandwidth   9.8Hz");
        const Picture one = linev.picture("w1"), zero = linev.picture("w0");
        const int tip = lowest_in_column(one, light_red, 164);
        ASSERT_GT(tip, 80);
        EXPECT_EQ(lowest_in_column(zero, light_red, 164), tip);
        EXPECT_EQ(lowest_in_column(zero, magenta, 164 + 7), lowest_in_column(one, magenta, 164 + 7));
    }
    // A constant: without window every bin but 0 is exactly empty, so the noise reference is
    // 0 and the SNR shown stays the one of the last frame with the Blackman-Harris window.
    {
        Linev linev;
        linev.run(std::string(1024, char(138)), "W{wait 0.5}{snap windowed}W{snap plain}{wait 0.5}{snap later}");
        ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
        const std::string windowed = linev.txt("windowed");
        EXPECT_EQ(text_at(windowed, 30, 15, 18), "   0 Hz     SNR = ");
        EXPECT_NE(text_at(windowed, 30, 33, 5), "  0.0");
        EXPECT_EQ(text_at(linev.txt("plain"), 3, 60, 9), "No window");
        EXPECT_EQ(text_at(linev.txt("plain"), 30, 15, 26), text_at(windowed, 30, 15, 26));
        EXPECT_EQ(text_at(linev.txt("later"), 30, 15, 26), text_at(windowed, 30, 15, 26));
    }
}

TEST(Linev, F1SavesNumberedCapturesOfTheScreenAndGoesOnWhenItCannot) {
    struct Case {
        std::vector<std::string> present;
        std::string first, second;
    };
    const Case cases[] = {
        {{}, "LINEV001.BMP", "LINEV002.BMP"},
        {{"LINEV007.BMP", "LINEVABC.BMP", "BROOK005.BMP"}, "LINEV008.BMP", "LINEV009.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Linev linev;
        for (const std::string& name : c.present) test::write_file(linev.dir.file(name), "x");
        linev.run(silence, "{F1}{snap a}{F1}{snap b}");
        ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
        for (const std::string& name : {c.first, c.second})
            EXPECT_EQ(std::filesystem::file_size(linev.dir.file(name)), 153718u) << name;
        EXPECT_EQ(text_at(linev.txt("b"), 4, 27, 13), "F1  .BMP File");
        // The capture holds the screen as it was, the file name over the help entry;
        // the silent converter draws the same frame every time.
        const Picture capture = read_bmp(linev.dir.file(c.first)), screen = linev.picture("a");
        ASSERT_EQ(capture.pixels.size(), screen.pixels.size());
        int differing = 0, name_cells = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool in_name = y >= 48 && y < 64 && x >= 26 * 8 && x < 45 * 8;
                if (in_name) name_cells += capture.at(x, y) == light_cyan;
                else differing += !(capture.at(x, y) == screen.at(x, y));
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(name_cells, 0);  // the name is written in the readouts' white, not the help's cyan
        EXPECT_EQ(capture.indices[std::size_t(300 * 640 + 64)], 7);  // the left axis
    }
    // A capture that cannot be written is reported; linev goes on.
    Linev linev;
    std::filesystem::create_directory(linev.dir.file("LINEV001.BMP"));
    linev.run(silence, "{F1}-{snap a}");
    ASSERT_EQ(linev.result.exit_code, 0) << linev.result.err;
    EXPECT_NE(linev.result.err.find("LINEV001.BMP"), std::string::npos) << linev.result.err;
    EXPECT_EQ(text_at(linev.txt("a"), 2, 60, 21), " 256 Bins    19.53 Hz");
}

// ---- the pty converter, in real time ----

TEST(LinevOnAPty, AConverterThatGoesAwayIsReportedAndTakenUpAgainWhenItReturns) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    const RunResult result = test::run_across_a_replugged_converter(
        "linev", "{Enter}{Enter}{wait 6}{snap back}{Esc}", dir.path(), dir.file("converter"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::size_t fault = result.err.find("linev: Error");
    const std::size_t again = result.err.find("linev: capturing again from " + dir.file("converter"));
    EXPECT_NE(fault, std::string::npos) << result.err;
    EXPECT_NE(again, std::string::npos) << result.err;
    EXPECT_LT(fault, again) << result.err;
    const std::string txt = test::read_file(dir.file("back.txt"));
    EXPECT_EQ(text_at(txt, 1, 60, 21), "Sample rate  10000 Hz") << txt;
    EXPECT_NE(text_at(txt, 30, 15, 26), "   0 Hz     SNR =   0.0 dB") << txt;
}

TEST(LinevOnAPty, ASilentConverterIsReportedAndEscEndsTheWait) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    PtyConverter converter({"--silent"});
    ASSERT_FALSE(converter.device().empty());
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = test::run(
        "linev", {"quick"}, {{"DSPCOM", converter.device()}, {"DSP_KEYS", "{Enter}{Enter}{wait 3}{Esc}"}},
        dir.path(), "", 20);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("no data arriving from " + converter.device()), std::string::npos) << result.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
}  // namespace dsp
