// The tone measurements on stored tones of known make-up, taken through the programs' own
// path (bytes to points, window, transform, powers): THD of given harmonics, SINAD of added
// white noise against its formula, the refined peak between bins, the level units, and the
// rows DSP_MEASURE writes. The window's hold traces and markers on the same spectra. Then
// linev and logvu headless on a stored tone, their DSP_MEASURE file read back by a parser
// of its own, their screens and DSP_SPECTRA the same bytes with or without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "files/measure_writer.h"
#include "host/window_measure.h"
#include "spectrum/fft.h"
#include "spectrum/spectrum.h"
#include "spectrum/tone_measurements.h"
#include "test_support.h"

namespace dsp {
namespace {

constexpr double rate_hz = 10000;

struct Component {
    double hz, amplitude;
};

// Converter bytes of the sum of sines (sample units) and Gaussian noise of the given rms.
std::string tone_bytes(int samples, const std::vector<Component>& components, double noise_rms = 0,
                       unsigned seed = 1) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, noise_rms > 0 ? noise_rms : 1.0);
    std::string bytes;
    for (int i = 0; i < samples; ++i) {
        double value = noise_rms > 0 ? noise(generator) : 0.0;
        for (const Component& c : components) value += c.amplitude * std::sin(2 * M_PI * c.hz * i / rate_hz);
        bytes.push_back(char(std::clamp<long>(128 + std::lround(value), 0, 255)));
    }
    return bytes;
}

// v(k) of bins 0 .. n/2 - 1 averaged over the blocks of n points the bytes hold, as linev
// and logvu compute it.
std::vector<float> spectrum_of(const std::string& bytes, int n, int window_kind) {
    std::vector<float> buffer(std::size_t(2 * n + 1)), sums(std::size_t(n / 2 + 1), 0.0f);
    const int blocks = int(bytes.size()) / n;
    for (int b = 0; b < blocks; ++b) {
        for (int m = 0; m < n; ++m) {
            buffer[std::size_t(2 * m + 1)] = float(int(std::uint8_t(bytes[std::size_t(b * n + m)])) - 128);
            buffer[std::size_t(2 * m + 2)] = 0;
        }
        apply_window(std::int16_t(window_kind), buffer.data(), n);
        fft(buffer.data(), n, 1);
        accumulate_power(buffer.data(), sums.data(), n);
    }
    std::vector<float> v(std::size_t(n / 2));
    for (int k = 0; k < n / 2; ++k) v[std::size_t(k)] = normalised_power(sums.data(), k, n, blocks);
    return v;
}

double db(double ratio) { return 20 * std::log10(ratio); }

TEST(ToneMeasurements, HarmonicsGiveTheirThdUnderEveryWindowAndSize) {
    // 1000 Hz with its 2nd harmonic at -30 dB and its 3rd at -36 dB: sqrt(10^-3 + 10^-3.6)
    // = 3.54 %, -29.0 dB.
    const double expected_db = 10 * std::log10(std::pow(10, -3.0) + std::pow(10, -3.6));
    const std::string bytes = tone_bytes(8192, {{1000, 100}, {2000, 100 * std::pow(10, -1.5)}, {3000, 100 * std::pow(10, -1.8)}});
    for (int window : {window_hamming, window_blackman_harris}) {
        for (int n : {512, 1024, 4096}) {
            SCOPED_TRACE(std::string(window_name(window)) + ", N = " + std::to_string(n));
            const ToneMeasurements tone = measure_tone(spectrum_of(bytes, n, window), rate_hz / n, window);
            ASSERT_TRUE(tone.found);
            EXPECT_NEAR(tone.peak_hz, 1000, rate_hz / n / 4);
            EXPECT_EQ(tone.harmonics, 3);  // 2000, 3000 and 4000 Hz lie below 5000
            EXPECT_NEAR(tone.thd_db, expected_db, 0.3);
            EXPECT_NEAR(tone.thd_percent, 3.54, 3.54 * (std::pow(10, 0.3 / 20) - 1));
        }
    }
    // Harmonics at or above half the rate are not counted: a 3000 Hz tone has none below 5000.
    const ToneMeasurements high = measure_tone(spectrum_of(tone_bytes(4096, {{3000, 100}}), 1024, 1), rate_hz / 1024, 1);
    EXPECT_EQ(high.harmonics, 0);
    EXPECT_EQ(high.thd_percent, 0);
}

TEST(ToneMeasurements, SinadOfAddedWhiteNoiseFollowsTheFormula) {
    // SINAD = 10 log10((A^2 / 2 + s^2) / s^2), the noise s^2 being the added noise's power
    // plus the rounding to bytes (1/12). Blackman-Harris keeps the tone's leakage below -58 dB.
    struct Case {
        double amplitude, noise_rms, hz;
    };
    for (const Case c : {Case{100, 3, 1000}, Case{100, 10, 1003}, Case{40, 1, 2500}, Case{100, 0.5, 777}}) {
        SCOPED_TRACE("A " + std::to_string(c.amplitude) + ", noise " + std::to_string(c.noise_rms) + " at " +
                     std::to_string(c.hz) + " Hz");
        const double noise_power = c.noise_rms * c.noise_rms + 1.0 / 12;
        const double expected = 10 * std::log10((c.amplitude * c.amplitude / 2 + noise_power) / noise_power);
        const std::string bytes = tone_bytes(16 * 1024, {{c.hz, c.amplitude}}, c.noise_rms, 7);
        const ToneMeasurements tone = measure_tone(spectrum_of(bytes, 1024, window_blackman_harris), rate_hz / 1024,
                                                   window_blackman_harris);
        EXPECT_NEAR(tone.sinad_db, expected, 0.5);
        // No harmonics here: THD+N is SINAD's other face, and the SNR is SINAD within the
        // harmonic bins' share of the noise.
        EXPECT_NEAR(tone.thd_n_db, -10 * std::log10(std::pow(10, tone.sinad_db / 10) - 1), 1e-6);
        EXPECT_NEAR(tone.snr_db, tone.sinad_db, 0.3);
        // The floor: the median bin of white noise under the window, s^2 mean(w^2) / N spread
        // over the bins, its median ln 2 below the mean of an exponential distribution.
        EXPECT_LT(tone.noise_floor_db, tone.peak_db - tone.sinad_db);
    }
}

TEST(ToneMeasurements, ThePeakBetweenBinsLandsWithinAQuarterOfABin) {
    const double bin_hz = rate_hz / 1024;
    for (int window : {window_none, window_hamming, window_blackman_harris}) {
        for (double hz : {1003.0, 1000.0, 100 * bin_hz, 100.5 * bin_hz, 3333.3}) {
            SCOPED_TRACE(std::string(window_name(window)) + " " + std::to_string(hz) + " Hz");
            const ToneMeasurements tone =
                measure_tone(spectrum_of(tone_bytes(1024, {{hz, 100}}), 1024, window), bin_hz, window);
            EXPECT_NEAR(tone.peak_hz, hz, bin_hz / 4);
            // The level of amplitude 100 against full scale 127.5, within the scalloping the
            // parabola leaves: without a window up to 3 dB low half-way between two bins.
            EXPECT_NEAR(tone.peak_db, db(100 / 127.5), window == window_none ? 3.0 : 0.5);
        }
    }
}

TEST(ToneMeasurements, LevelsAreInDbfsOrInDbvForAStatedFullScale) {
    // A sine on a bin from byte 1 to 255 (amplitude 127): 20 log10(127 / 127.5) dBFS.
    const std::vector<float> v = spectrum_of(tone_bytes(1024, {{100 * rate_hz / 1024, 127}}), 1024, window_none);
    const ToneMeasurements tone = measure_tone(v, rate_hz / 1024, window_none);
    EXPECT_NEAR(tone.peak_db, db(127 / 127.5), 0.01);
    std::string why;
    const LevelUnit volts = level_unit_of("2.5", why);
    EXPECT_EQ(why, "");
    EXPECT_STREQ(volts.name(), "dBV");
    // 2.5 V peak at full scale: 1.768 V rms, +4.95 dBV.
    EXPECT_NEAR(volts.level_db(0), 4.9485, 1e-3);
    EXPECT_NEAR(volts.rms_volts(tone.peak_db), 2.5 / std::sqrt(2.0) * 127 / 127.5, 1e-3);
    const LevelUnit none = level_unit_of(nullptr, why);
    EXPECT_STREQ(none.name(), "dBFS");
    EXPECT_EQ(none.level_db(-6), -6);
    for (const char* bad : {"abc", "-1", "0", "2.5V", "inf"}) {
        EXPECT_FALSE(level_unit_of(bad, why).volts()) << bad;
        EXPECT_EQ(why, std::string("DSP_FULL_SCALE_V=") + bad + " is not a positive number of volts; levels are in dBFS");
    }
}

TEST(ToneMeasurements, SilenceAndAConstantAreNoTone) {
    // A constant leaves only the transform's rounding outside the bins around 0 Hz.
    for (const std::string& bytes : {std::string(1024, char(128)), std::string(1024, char(200))}) {
        const ToneMeasurements tone = measure_tone(spectrum_of(bytes, 1024, window_hamming), rate_hz / 1024, 1);
        EXPECT_FALSE(tone.found);
        const std::string row = measure_row_line(1.5, tone, LevelUnit{});
        EXPECT_EQ(row.substr(0, 33), "1.500000,nan,nan,nan,nan,nan,nan,") << row;
    }
    ToneMeasurements silence;
    silence.noise_floor_db = -INFINITY;
    EXPECT_EQ(measure_row_line(1.5, silence, LevelUnit{}), "1.500000,nan,nan,nan,nan,nan,nan,-inf\n");
}

TEST(MeasureRows, TheHeaderNamesTheColumnsAndTheUnitComesWithVolts) {
    EXPECT_EQ(measure_header_line(LevelUnit{}), "time_s,peak_hz,peak_db,thd_percent,thd_db,sinad_db,snr_db,noise_floor_db\n");
    EXPECT_EQ(measure_header_line(LevelUnit{2.5}),
              "time_s,peak_hz,peak_db,thd_percent,thd_db,sinad_db,snr_db,noise_floor_db,unit\n");
    ToneMeasurements tone;
    tone.found = true;
    tone.peak_hz = 1000.1234;
    tone.peak_db = -6;
    tone.thd_percent = 3.5355;
    tone.thd_db = -29.03;
    tone.sinad_db = INFINITY;
    tone.snr_db = 60;
    tone.noise_floor_db = -100;
    EXPECT_EQ(measure_row_line(0.2048, tone, LevelUnit{}), "0.204800,1000.123,-6.000,3.5355,-29.030,inf,60.000,-100.000\n");
    EXPECT_EQ(measure_row_line(0.2048, tone, LevelUnit{2.5}),
              "0.204800,1000.123,-1.051,3.5355,-29.030,inf,60.000,-95.051,dBV\n");
}

// ---- the window's hold traces and markers on measured frames ----

MeasuredFrame frame_of(std::vector<float> power) {
    MeasuredFrame frame;
    frame.power = std::move(power);
    frame.bin_width_hz = rate_hz / 1024;
    frame.tone = measure_tone(frame.power, frame.bin_width_hz, window_hamming);
    frame.plot_left = 64;
    frame.plot_top = 80;
    frame.plot_right = 575;
    frame.plot_bottom = 448;
    frame.x_of_bin = [](int k) { return k + 64.0; };
    frame.y_of_power = [](float v) { return 448.0 - 8 * std::log10(1 + v); };
    return frame;
}

TEST(WindowMeasure, MaxHoldOfASweptToneCoversTheSweepAndMinHoldStaysLow) {
    WindowMeasure measure;
    measure.take_frame(frame_of(std::vector<float>(512, 0.0f)));
    measure.toggle_max_hold();
    measure.toggle_min_hold();
    // A tone swept from 1000 to 3000 Hz, one frame of 1024 points every 10 Hz (about a bin).
    for (double hz = 1000; hz <= 3000; hz += 10)
        measure.take_frame(frame_of(spectrum_of(tone_bytes(1024, {{hz, 100}}), 1024, window_hamming)));
    const std::vector<float>& max_hold = measure.max_hold();
    const std::vector<float>& min_hold = measure.min_hold();
    ASSERT_EQ(max_hold.size(), 512u);
    const double tone_v = 100.0 * 100 / 4;
    const int first = int(1000 / (rate_hz / 1024)), last = int(3000 / (rate_hz / 1024)) + 1;
    for (int k = first; k <= last; ++k) {
        // Every bin of the sweep held, within the scalloping of a tone half a bin away.
        EXPECT_GT(max_hold[std::size_t(k)], tone_v / 10) << "bin " << k;
        EXPECT_LT(min_hold[std::size_t(k)], tone_v / 1e3) << "bin " << k;
    }
    EXPECT_LT(max_hold[std::size_t(first - 20)], tone_v / 1e3);
    EXPECT_LT(max_hold[std::size_t(last + 20)], tone_v / 1e3);
    // F4 again: the trace and what it held go; once more: held afresh from the next frame.
    measure.toggle_max_hold();
    EXPECT_TRUE(measure.max_hold().empty());
    measure.toggle_max_hold();
    measure.take_frame(frame_of(spectrum_of(tone_bytes(1024, {{1000, 100}}), 1024, window_hamming)));
    EXPECT_LT(measure.max_hold()[std::size_t(last)], tone_v / 1e3);
}

TEST(WindowMeasure, ClicksSetMarkersOnTheTraceAndAClickBesideThePlotClearsThem) {
    WindowMeasure measure;
    EXPECT_FALSE(measure.click(1, 164, 300));  // no frame measured yet: nothing to mark
    measure.take_frame(frame_of(spectrum_of(tone_bytes(1024, {{100 * rate_hz / 1024, 100}, {200 * rate_hz / 1024, 10}}),
                                            1024, window_hamming)));
    EXPECT_TRUE(measure.click(1, 164, 300));  // x 164: bin 100
    EXPECT_TRUE(measure.click(2, 264, 90));   // bin 200
    EXPECT_EQ(measure.marker_bin(0), 100);
    EXPECT_EQ(measure.marker_bin(1), 200);
    EXPECT_TRUE(measure.draws_over_picture());
    const std::vector<std::string> lines = measure.panel_lines();
    ASSERT_EQ(lines.size(), std::size_t(WindowMeasure::panel_rows));
    // A at 976.6 Hz, 100 / 127.5 of full scale; B 20 dB below; B - A in Hz and dB.
    EXPECT_NE(lines[2].find("A 976.6 Hz -2.11 dBFS"), std::string::npos) << lines[2];
    const std::size_t delta = lines[2].find("B-A +976.6 Hz ");
    ASSERT_NE(delta, std::string::npos) << lines[2];
    EXPECT_NEAR(std::stod(lines[2].substr(delta + 14)), -20, 0.1) << lines[2];
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_FALSE(measure.click(3, 600, 20));  // the middle button means nothing
    EXPECT_TRUE(measure.click(1, 600, 20));   // beside the plot area
    EXPECT_EQ(measure.marker_bin(0), -1);
    EXPECT_EQ(measure.marker_bin(1), -1);
    EXPECT_FALSE(measure.draws_over_picture());
}


// ---- linev and logvu writing DSP_MEASURE ----

struct MeasureFileRead {
    std::string header;
    std::vector<std::vector<std::string>> rows;
};

MeasureFileRead read_measure_file(const std::string& text) {
    MeasureFileRead file;
    std::istringstream lines(text);
    std::getline(lines, file.header);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string>& row = file.rows.emplace_back();
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) row.push_back(field);
    }
    return file;
}

// The stored tone of 1000 Hz with its 2nd harmonic at -30 dB and its 3rd at -36 dB.
std::string harmonic_tone() {
    return tone_bytes(100000, {{1000, 100}, {2000, 100 * std::pow(10, -1.5)}, {3000, 100 * std::pow(10, -1.8)}});
}

struct ProgramCase {
    const char* program;
    const char* dialogue;  // up to the first frames
};
const ProgramCase programs[] = {{"linev", "{Enter}{Enter}{wait 2}"}, {"logvu", "{Enter}{Enter}{Enter}y{wait 2}"}};

const char* const header = "time_s,peak_hz,peak_db,thd_percent,thd_db,sinad_db,snr_db,noise_floor_db";

test::RunResult run_measuring(const ProgramCase& program, const test::TempDir& dir, std::map<std::string, std::string> env,
                              const std::string& keys = "{snap end}{Esc}") {
    env.emplace("DSPCOM", "file:" + dir.file("tone.dat"));
    env.emplace("DSP_KEYS", std::string(program.dialogue) + keys);
    return test::run(program.program, {"quick"}, env, dir.path());
}

TEST(MeasureFile, LinevAndLogvuWriteARowAFrameWithTheToneMeasured) {
    for (const ProgramCase& program : programs) {
        SCOPED_TRACE(program.program);
        test::TempDir dir;
        test::write_file(dir.file("tone.dat"), harmonic_tone());
        const test::RunResult result = run_measuring(program, dir, {{"DSP_MEASURE", dir.file("m.csv")}});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.err.find(std::string(program.program) + ": DSP_MEASURE: writing " + dir.file("m.csv") +
                                  " (levels in dBFS)"),
                  std::string::npos)
            << result.err;
        const MeasureFileRead file = read_measure_file(test::read_file(dir.file("m.csv")));
        EXPECT_EQ(file.header, header);
        ASSERT_GE(file.rows.size(), 3u);
        double last_time = 0;
        const double bin_hz = program.program == std::string("linev") ? 10000.0 / 1024 : 10000.0 / 512;
        for (const std::vector<std::string>& row : file.rows) {
            ASSERT_EQ(row.size(), 8u);
            EXPECT_GT(std::stod(row[0]), last_time);
            last_time = std::stod(row[0]);
            EXPECT_NEAR(std::stod(row[1]), 1000, bin_hz / 4);
            EXPECT_NEAR(std::stod(row[3]), 3.54, 0.13);
            EXPECT_NEAR(std::stod(row[4]), -29.0, 0.3);
            // Hamming's leakage of a tone between bins, some -32 dB, is counted as noise.
            EXPECT_GT(std::stod(row[5]), 25.0);
            EXPECT_LT(std::stod(row[7]), -50.0);
        }
    }
}

// The screens, the snapshot and DSP_SPECTRA are the same bytes whether the frames are
// measured into a file or not, in dBFS or in dBV; the dBV levels are the dBFS ones plus
// 20 log10(2.5 / sqrt 2).
TEST(MeasureFile, ScreensAndSpectraStayTheSameAndVoltsAddTheirOffsetAndUnit) {
    for (const ProgramCase& program : programs) {
        SCOPED_TRACE(program.program);
        test::TempDir dir;
        test::write_file(dir.file("tone.dat"), harmonic_tone());
        const std::string keys = "{snap end}W{wait 1}{snap bh}{Esc}";
        std::map<std::string, std::string> plain{{"DSP_SPECTRA", dir.file("plain.csv")}};
        ASSERT_EQ(run_measuring(program, dir, plain, keys).exit_code, 0);
        const std::string plain_end = test::read_file(dir.file("end.bmp")) + test::read_file(dir.file("end.txt")) +
                                      test::read_file(dir.file("bh.bmp"));
        const std::string plain_spectra = test::read_file(dir.file("plain.csv"));
        ASSERT_EQ(run_measuring(program, dir, {{"DSP_SPECTRA", dir.file("fs.csv")}, {"DSP_MEASURE", dir.file("fs.m.csv")}}, keys)
                      .exit_code,
                  0);
        const test::RunResult volts = run_measuring(
            program, dir,
            {{"DSP_SPECTRA", dir.file("v.csv")}, {"DSP_MEASURE", dir.file("v.m.csv")}, {"DSP_FULL_SCALE_V", "2.5"}}, keys);
        ASSERT_EQ(volts.exit_code, 0) << volts.err;
        EXPECT_EQ(test::read_file(dir.file("end.bmp")) + test::read_file(dir.file("end.txt")) +
                      test::read_file(dir.file("bh.bmp")),
                  plain_end);
        EXPECT_EQ(test::read_file(dir.file("fs.csv")), plain_spectra);
        EXPECT_EQ(test::read_file(dir.file("v.csv")), plain_spectra);

        const MeasureFileRead fs = read_measure_file(test::read_file(dir.file("fs.m.csv")));
        const MeasureFileRead v = read_measure_file(test::read_file(dir.file("v.m.csv")));
        EXPECT_EQ(v.header, std::string(header) + ",unit");
        ASSERT_EQ(v.rows.size(), fs.rows.size());
        ASSERT_GE(v.rows.size(), 3u);
        for (std::size_t i = 0; i < v.rows.size(); ++i) {
            ASSERT_EQ(v.rows[i].size(), 9u);
            EXPECT_EQ(v.rows[i][8], "dBV");
            EXPECT_NEAR(std::stod(v.rows[i][2]), std::stod(fs.rows[i][2]) + 4.9485, 0.002);
            EXPECT_NEAR(std::stod(v.rows[i][7]), std::stod(fs.rows[i][7]) + 4.9485, 0.002);
            EXPECT_EQ(v.rows[i][4], fs.rows[i][4]);  // ratios keep their dB
        }
    }
}

TEST(MeasureFile, AFileOfTheRunIsRefusedAndTheDisplayGoesOn) {
    test::TempDir dir;
    test::write_file(dir.file("tone.dat"), harmonic_tone());
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        const char* measure;
        std::map<std::string, std::string> more;
        std::string said;
    };
    const Case cases[] = {
        {"tone.dat", {}, "linev: DSP_MEASURE: cannot write tone.dat: it is the converter's source"},
        {"out.csv", {{"DSP_SPECTRA", "out.csv"}}, "linev: DSP_MEASURE: cannot write out.csv: it is the file DSP_SPECTRA writes"},
        {"folder", {}, "linev: DSP_MEASURE: cannot write folder: it is not a regular file (a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measure);
        std::map<std::string, std::string> env = c.more;
        env["DSP_MEASURE"] = c.measure;
        const test::RunResult result = run_measuring(programs[0], dir, env, "{snap end}{wait 1}{Esc}");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("the display goes on"), std::string::npos) << result.err;
    }
    EXPECT_EQ(test::read_file(dir.file("tone.dat")), harmonic_tone());
    // A full scale that is no voltage is said, and the levels stay in dBFS.
    const test::RunResult bad = run_measuring(programs[0], dir, {{"DSP_MEASURE", "m.csv"}, {"DSP_FULL_SCALE_V", "2.5V"}});
    EXPECT_NE(bad.err.find("linev: DSP_FULL_SCALE_V=2.5V is not a positive number of volts; levels are in dBFS"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(read_measure_file(test::read_file(dir.file("m.csv"))).header, header);
}

}  // namespace
}  // namespace dsp
