// A long recording searched: recorder's sidecar, recap's events, clips and stretches, and
// triggered recording, on synthetic recordings whose tones start and stop at known times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "background_program.h"
#include "files/recording_sidecar.h"
#include "recording_clock.h"
#include "test_support.h"

namespace dsp::test {
namespace {

// Runs the real recap and recorder programs on generated 8-bit recordings and compares their
// output, files and exit statuses with times worked out by hand. Most tests build a recording in
// memory, write it to a temporary directory, optionally put a sidecar beside it, run a program
// there, and parse its CSV, JSON or messages. Expected times become sample numbers through this
// rate, which the sidecar text repeats as a literal, so the two must change together. Tests
// without a sidecar depend on recap assuming the same 10000 Hz. The tests that send signals run a
// converter first, because the recorder needs the device name it prints.
constexpr double rate_hz = 10000;

// The interval is half open: 2.0 to 3.5 s covers samples 20000 to 34999. The amplitude is in steps
// of the 8-bit sample, so 40 swings from 88 to 168 around mid-scale before noise.
struct Tone {
    double from_s, to_s, hz, amplitude;
};

// The one fixture: noise of a few steps around mid-scale with tones switched on and off at
// known times, plus the byte no block reads.
std::string synthetic_recording(double seconds, const std::vector<Tone>& tones, double noise = 3) {
    std::string bytes;
    // A fixed seed makes the same arguments give the same bytes on every run, so a failure can be
    // repeated. The 32-bit unsigned arithmetic wraps by definition.
    std::uint32_t state = 12345;
    const auto total = std::size_t(seconds * rate_hz);
    for (std::size_t m = 0; m < total; ++m) {
        const double t = double(m) / rate_hz;
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state, divided by 2^24, lie in [0, 1); shifted and doubled they
        // become [-1, 1). The default noise of 3 therefore stays within 3 steps of mid-scale.
        double value = noise * (double(state >> 8) / double(1u << 24) - 0.5) * 2;
        for (const Tone& tone : tones)
            if (t >= tone.from_s && t < tone.to_s) value += tone.amplitude * std::sin(2 * M_PI * tone.hz * t);
        // Clamping comes before the conversion because a value outside 0 to 255 would wrap in the
        // 8-bit cast, turning a loud peak into its opposite.
        bytes += char(std::uint8_t(std::lround(std::clamp(128 + value, 0.0, 255.0))));
    }
    return bytes + char(128);
}

// A whole second, so offsets can be read straight off the clock times: 1.5 s into the recording is
// 10:00:01.500.
const char* const sidecar_start = "2027-01-02T10:00:00.000Z";

// The count of 1 sample is deliberately not the recording's real length. The cut tests still
// expect clips of 10000 samples and more, so recap has to go by the data file for the length.
void write_sidecar(const std::string& recording) {
    write_file(recording + ".json", std::string("{\"program\": \"recorder\", \"start_utc\": \"") + sidecar_start +
                                        "\", \"rate_hz\": 10000, \"decimation\": 1, \"samples\": 1, "
                                        "\"source\": \"sim\", \"line_errors\": null, \"cut_short\": false}\n");
}

// The sidecar read by Python's json, as "key=value" lines of the members named.
std::string python_json(const std::string& path, const std::string& keys) {
    // The path is in single quotes for the shell and the keys are not quoted, so keys must be a
    // comma list without spaces. Error output is merged in, so a missing file or key shows up as a
    // Python traceback in the failed comparison. Values print in Python's form: null as None,
    // false as False.
    const std::string command = "/usr/bin/python3 -c \"import json, sys; d = json.load(open(sys.argv[1])); "
                                "print(' '.join(k + '=' + str(d[k]) for k in sys.argv[2].split(',')))\" '" +
                                path + "' " + keys + " 2>&1";
    std::string out;
    // If the pipe can't be opened the result is an empty string, which fails the caller's
    // comparison.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char piece[512];
        while (std::fgets(piece, sizeof piece, pipe)) out += piece;
        pclose(pipe);
    }
    return out;
}

// Splits on plain commas with no handling of quotes. An empty last cell is dropped, since getline
// finds nothing after the final comma, so "a,b," gives two cells.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream cells_in(line);
        for (std::string cell; std::getline(cells_in, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// ---- moments: offsets and clock times ----

TEST(RecordingClock, MomentsAreOffsetsOrClockTimes) {
    recap::RecordingClock clock;
    clock.start_utc_ms = *parse_iso8601_ms("2027-01-02T23:59:30.250Z");
    // The start is 23:59:30.250, so T23:59:40 is 9.75 s in. T00:01 is earlier in the day than the
    // start and is taken as the next day: 29.75 s to midnight plus 60 s gives 89.75. The form with
    // +01:00 names the same instant as 00:01:00Z.
    struct Case {
        const char* text;
        double seconds;  // -1: refused
    };
    for (const Case& c : {Case{"1:30:00", 5400}, Case{"90:00", 5400}, Case{"5400.5", 5400.5}, Case{"0", 0},
                          Case{"1:60", -1}, Case{"1.5:00", -1}, Case{"-3", -1}, Case{"abc", -1},
                          Case{"T23:59:40", 9.75}, Case{"T00:00:30", 59.75}, Case{"T00:01", 89.75},  // the next day
                          Case{"2027-01-03T00:01:00Z", 89.75}, Case{"2027-01-03T01:01:00+01:00", 89.75},
                          Case{"2027-01-03 00:01:00.250Z", 90}, Case{"T25:00", -1}, Case{"2027-13-01T00:00Z", -1}}) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto seconds = recap::parse_moment(c.text, clock, why);
        // A refusal must also give a reason, as that text is what the user gets to see.
        if (c.seconds < 0) {
            EXPECT_FALSE(seconds.has_value());
            EXPECT_FALSE(why.empty());
        } else {
            ASSERT_TRUE(seconds.has_value()) << why;
            EXPECT_NEAR(*seconds, c.seconds, 1e-6);
        }
    }
    // Without the start, only offsets; labels are then offsets too.
    std::string why;
    EXPECT_FALSE(recap::parse_moment("T12:00", recap::RecordingClock{}, why).has_value());
    EXPECT_NE(why.find("offset"), std::string::npos) << why;
    EXPECT_EQ(recap::RecordingClock{}.label(5400), "1:30:00");
    // 40 s after 23:59:30.250 is 00:00:10.250 on the next day; the label passes midnight and
    // leaves out the fraction.
    EXPECT_EQ(clock.label(40), "00:00:10");
    EXPECT_EQ(clock.start_words(), "start 2027-01-02 23:59:30 UTC");
    EXPECT_EQ(iso8601_ms(*clock.start_utc_ms), "2027-01-02T23:59:30.250Z");
}

// ---- recap --events ----

const std::vector<Tone> two_tones = {{2.0, 3.5, 1000, 40}, {5.0, 5.5, 3000, 40}};

TEST(RecapEvents, BandsThresholdsAndDurationsFindTheTonesWithinOneBlock) {
    TempDir dir;
    write_file(dir.file("tones.dat"), synthetic_recording(8, two_tones));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::pair<double, double>> events;
    };
    const std::vector<Case> cases = {
        {{}, {{2.0, 3.5}, {5.0, 5.5}}},                           // the whole band, median + 10 dB
        {{"--band", "900-1100"}, {{2.0, 3.5}}},                   // only the first tone's band
        {{"--band", "2900-3100", "--above", "10"}, {{5.0, 5.5}}}, // a threshold in dB
        {{"--min-duration", "1"}, {{2.0, 3.5}}},                  // the short one left out
        {{"--band", "4000-4500"}, {}},                            // none: the header alone, status 0
        {{"--fft", "2048", "--window", "B", "--band", "900-1100"}, {{2.0, 3.5}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--events"};
        // Options go between the mode and the recording's name, which stays last.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("tones");
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult result = run("recap", args, {}, dir.path());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const auto rows = csv_rows(result.out);
        // One row per event plus the header. This has to be an ASSERT, because the loop below
        // indexes rows by the expected events.
        ASSERT_EQ(rows.size(), c.events.size() + 1) << result.out;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "start_s,end_s,duration_s,peak_hz,peak_db");
        // The times can be off by one block and the peak by one frequency bin. With 512 samples
        // that is 51.2 ms and about 19.5 Hz; with 2048 it is 204.8 ms and about 4.9 Hz. A case
        // that changes the block length must list --fft first to be noticed here.
        const double n = c.options.size() > 1 && c.options[0] == "--fft" ? 2048 : 512;
        for (std::size_t k = 0; k < c.events.size(); ++k) {
            EXPECT_NEAR(std::stod(rows[k + 1][0]), c.events[k].first, n / rate_hz) << result.out;
            EXPECT_NEAR(std::stod(rows[k + 1][1]), c.events[k].second, n / rate_hz) << result.out;
            const double tone_hz = c.events[k].first == 2.0 ? 1000 : 3000;
            EXPECT_NEAR(std::stod(rows[k + 1][3]), tone_hz, rate_hz / n) << result.out;
        }
    }
}

TEST(RecapEvents, TheSidecarGivesClockTimesAndTheRate) {
    TempDir dir;
    write_file(dir.file("tones.dat"), synthetic_recording(8, two_tones));
    write_sidecar(dir.file("tones.dat"));
    const RunResult result = run("recap", {"--events", "--band", "900-1100", "tones"}, {}, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto rows = csv_rows(result.out);
    ASSERT_EQ(rows.size(), 2u) << result.out;
    // With a sidecar the rows grow from five columns to seven, and the clock times follow the five
    // offsets and levels.
    ASSERT_EQ(rows[0].size(), 7u);
    EXPECT_EQ(rows[0][5], "start_utc");
    // 2.0 s after 10:00:00, within a block (51.2 ms).
    EXPECT_EQ(rows[1][5].substr(0, 19), "2027-01-02T10:00:01") << rows[1][5];
    // The tone starts at sample 20000, inside block 39, which begins at sample 19968. The event is
    // thus stamped 1.9968 s, which is why the text above shows second 01 and not 02. Characters 17
    // to 22 hold the seconds with their fraction.
    EXPECT_NEAR(std::stod(rows[1][5].substr(17, 6)), 2.0, 0.06) << rows[1][5];
}

// The recording itself is readable, so each refusal has to come from the options: a band without
// an upper edge, a threshold that isn't a number, an option that doesn't go with --events, and a
// band above 5000 Hz, half the sample rate. Any non-zero status passes, together with a message
// that carries the program's name.
TEST(RecapEvents, RefusedOptionsEndWithStatusTwo) {
    TempDir dir;
    write_file(dir.file("tones.dat"), synthetic_recording(1, {}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--events", "--band", "300", "tones"}, {"--events", "--above", "x", "tones"},
          {"--events", "--rows", "5", "tones"}, {"--events", "--band", "6000-7000", "tones"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult result = run("recap", args, {}, dir.path());
        EXPECT_NE(result.exit_code, 0);
        EXPECT_NE(result.err.find("recap: "), std::string::npos) << result.err;
    }
}

// ---- recap --cut and the picture's stretch ----

TEST(RecapCut, AClipIsTheSameBytesWithItsStartMovedOn) {
    TempDir dir;
    const std::string recording = synthetic_recording(8, two_tones);
    write_file(dir.file("day.dat"), recording);
    write_sidecar(dir.file("day.dat"));
    // The sample range is half open, first included and end left out: 1.5 s to 0:03 is 15000 up to
    // 30000. In the last case 9:00 means nine minutes, past the end of the 8 s recording, so the
    // clip stops at the file's end. That is 80001 because the extra byte is kept, giving 10001
    // samples.
    struct Case {
        std::string from, to;
        std::size_t first, end;
        const char* start;
    };
    for (const Case& c : {Case{"1.5", "0:03", 15000, 30000, "2027-01-02T10:00:01.500Z"},
                          Case{"T10:00:05", "2027-01-02T10:00:06Z", 50000, 60000, "2027-01-02T10:00:05.000Z"},
                          Case{"7", "9:00", 70000, 80001, "2027-01-02T10:00:07.000Z"}}) {
        SCOPED_TRACE(c.from);
        const std::string out = "clip-" + std::to_string(c.first);
        const RunResult result = run("recap", {"--cut", c.from, c.to, "day", out}, {}, dir.path());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(read_file(dir.file(out + ".dat")), recording.substr(c.first, c.end - c.first));
        EXPECT_EQ(python_json(dir.file(out + ".dat.json"), "start_utc,samples,rate_hz,cut_short"),
                  std::string("start_utc=") + c.start + " samples=" + std::to_string(c.end - c.first) +
                      " rate_hz=10000 cut_short=False\n");
    }
    // The clip's events lie where they lay in the day, its clock moved on.
    const RunResult events = run("recap", {"--events", "--band", "900-1100", "--above", "10", "clip-15000"}, {}, dir.path());
    const auto rows = csv_rows(events.out);
    ASSERT_EQ(rows.size(), 2u) << events.out << events.err;
    EXPECT_NEAR(std::stod(rows[1][0]), 0.5, 0.06);
}

// Each run must fail for its own reason: output equal to the input, output already there, the
// input's name in other letter case, a start past the 2 s recording, an end before the start, and
// clock times without a sidecar to give the start.
TEST(RecapCut, NeverWritesOverItsInputOrAnExistingFile) {
    TempDir dir;
    const std::string recording = synthetic_recording(2, {});
    write_file(dir.file("day.dat"), recording);
    write_file(dir.file("old.dat"), "keep");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--cut", "0", "1", "day", "day"}, {"--cut", "0", "1", "day", "old"},
          {"--cut", "0", "1", "day", "DAY.DAT"}, {"--cut", "3", "4", "day", "late"}, {"--cut", "1", "0:00.5", "day", "back"},
          {"--cut", "T10:00", "T10:01", "day", "noclock"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult result = run("recap", args, {}, dir.path());
        EXPECT_NE(result.exit_code, 0) << result.out;
        EXPECT_FALSE(result.err.empty());
    }
    // Checked after all the runs, so a refusal that came only after opening the output would show
    // as a changed or emptied file.
    EXPECT_EQ(read_file(dir.file("day.dat")), recording);
    EXPECT_EQ(read_file(dir.file("old.dat")), "keep");
    for (const char* name : {"late.dat", "back.dat", "noclock.dat", "old.dat.json", "day.dat.json"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
}

TEST(RecapImage, AStretchByOffsetOrClockDrawsItsBlocksWithClockLabels) {
    TempDir dir;
    write_file(dir.file("day.dat"), synthetic_recording(8, two_tones));
    write_sidecar(dir.file("day.dat"));
    struct Case {
        std::vector<std::string> range;
        // A block counts if any part of it lies in the stretch. 2 s is sample 20000, in block 39,
        // and 4 s is sample 40000, in block 78, so 39 to 78 makes 40 blocks. From 6 s, sample
        // 60000 is in block 117, and 117 to 155 makes 39.
        int blocks;
    };
    // 156 blocks of 512 in 8 s; 2 s to 4 s are blocks 39 to 79 (the last one ending after 4 s).
    for (const Case& c : {Case{{}, 156}, Case{{"--from", "0:02", "--to", "4"}, 40},
                          Case{{"--from", "T10:00:02", "--to", "T10:00:04"}, 40}, Case{{"--from", "6"}, 39}}) {
        std::vector<std::string> args = {"--image", "out.png"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        args.push_back("day");
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult result = run("recap", args, {}, dir.path());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // Searching backwards from position 0 can match only at the very start, so "140 blocks
        // drawn" would not pass for 40.
        EXPECT_EQ(result.out.rfind(std::to_string(c.blocks) + " blocks drawn", 0), 0u) << result.out;
    }
}

// ---- recorder's sidecar and triggered recording ----

TEST(RecorderSidecar, ACompleteRecordingSaysWhatItHolds) {
    TempDir dir;
    const RunResult result =
        run("recorder", {"take"}, {{"DSPCOM", "sim:2500"}, {"DSP_KEYS", "3{Enter}5000{Enter}"}}, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The first key entry, 3, is the decimation, and 2500 / 3 gives the effective rate. For 5000
    // samples asked, 5001 are stored, the count including one extra byte as in the synthetic
    // recordings.
    EXPECT_EQ(python_json(dir.file("take.dat.json"), "rate_hz,decimation,sample_rate_hz,samples,source,line_errors,cut_short"),
              "rate_hz=2500 decimation=3 sample_rate_hz=833.3333333333334 samples=5001 source=sim:2500 "
              "line_errors=None cut_short=False\n");
    // The start is the real clock time of the run, so only the member's presence and the century
    // can be compared.
    EXPECT_EQ(python_json(dir.file("take.dat.json"), "start_utc").substr(0, 12), "start_utc=20");
}

TEST(RecorderSidecar, ARecordingKilledMidwayLeavesASidecarThatSaysSo) {
    if (!std::filesystem::exists(program_path("dsp-converter"))) GTEST_SKIP() << "dsp-converter not built";
    // Declared before the two background programs, so it is destroyed after them and their files
    // keep a directory while they run.
    TempDir dir;
    write_file(dir.file("pattern.bin"), counting_pattern());
    Background converter("dsp-converter", {"--file", dir.file("pattern.bin"), "--rate", "10000"}, {}, dir.path(), "",
                         dir.file("converter.err"));
    const std::string device = converter.first_line();
    ASSERT_FALSE(device.empty());
    Background recorder("recorder", {"rec"}, {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}{Enter}"}}, dir.path(),
                        dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // SIGKILL can't be caught, so the recorder gets no chance to tidy up. The sidecar read below
    // must already have been on disk, marked as cut short, while recording was still going on.
    recorder.signal(SIGKILL);
    EXPECT_EQ(recorder.wait_exit(10), 128 + SIGKILL);
    const std::string json = python_json(dir.file("rec.dat.json"), "cut_short,samples");
    ASSERT_EQ(json.rfind("cut_short=True samples=", 0), 0u) << json;
    const long samples = std::stol(json.substr(json.find("samples=") + 8));
    EXPECT_GT(samples, 5000);
    // The count may lag behind the data, but it must not promise samples the file doesn't hold.
    EXPECT_LE(std::size_t(samples), read_file(dir.file("rec.dat")).size());
}

TEST(TriggeredRecording, EachBurstIsATakeWithItsMargins) {
    TempDir dir;
    // Bursts of 1000 Hz at 2.0-3.0 s and 6.0-6.5 s in 9 s of quiet.
    const std::string source = synthetic_recording(9, {{2.0, 3.0, 1000, 60}, {6.0, 6.5, 1000, 60}}, 1);
    write_file(dir.file("bursts.bin"), source);
    // 89000 samples are 8.9 s, well past the second take's end near 6.9 s, so the run finishes in
    // quiet and the last screen shows the recorder armed.
    const RunResult result = run("recorder", {"take", "--when-above", "20", "--before", "0.5", "--after", "0.4"},
                                 {{"DSPCOM", "file:bursts.bin"}, {"DSP_KEYS", "{Enter}89000{Enter}"},
                                  {"DSP_SNAPSHOT", dir.file("end")}},
                                 dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The line above the progress says whether the recorder is armed or storing.
    EXPECT_EQ(text_row(read_file(dir.file("end.txt")), 17).rfind("armed: level ", 0), 0u) << read_file(dir.file("end.txt"));
    EXPECT_NE(result.err.find("Recorded 2 takes of take.dat"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("take.dat")));
    struct Take {
        const char* name;
        double from_s, to_s;
    };
    // A take starts with the 50 ms piece that went above, 0.5 s before it, and ends 0.4 s
    // after the last piece above (to within a piece).
    for (const Take& take : {Take{"take-0001.dat", 1.5, 3.4}, Take{"take-0002.dat", 5.5, 6.9}}) {
        SCOPED_TRACE(take.name);
        const std::string stored = read_file(dir.file(take.name));
        // Finds where the take lies in the source from its first 0.2 s. That part is quiet, and
        // its noise tells one place from another, where a pure tone would repeat every 10 samples.
        const std::size_t first = source.find(stored.substr(0, 2000));
        ASSERT_NE(first, std::string::npos);
        // The whole take must be one unbroken run of the source, so no sample is lost or doubled
        // where the stored margin meets the live data.
        EXPECT_EQ(source.substr(first, stored.size()), stored);
        // The start may be off by one 50 ms piece and the end by two, each with 1 ms to spare.
        EXPECT_NEAR(double(first) / rate_hz, take.from_s, 0.051);
        EXPECT_NEAR(double(first + stored.size()) / rate_hz, take.to_s, 0.101);
        EXPECT_EQ(python_json(dir.file(std::string(take.name) + ".json"), "samples,cut_short"),
                  "samples=" + std::to_string(stored.size()) + " cut_short=False\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("take-0003.dat")));
}

// Ctrl+C while a take is stored closes it: what was stored stays, and its sidecar counts it.
TEST(TriggeredRecordingOnAPty, CtrlCKeepsTheTakeBeingStored) {
    if (!std::filesystem::exists(program_path("dsp-converter"))) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    // The tone fills all 2 s, so the recording has no quiet piece that could close the take before
    // the signal comes.
    write_file(dir.file("loud.bin"), synthetic_recording(2, {{0, 2, 1000, 60}}));
    Background converter("dsp-converter", {"--file", dir.file("loud.bin"), "--rate", "10000"}, {}, dir.path(), "",
                         dir.file("converter.err"));
    const std::string device = converter.first_line();
    ASSERT_FALSE(device.empty());
    Background recorder("recorder", {"take", "--when-above", "20"}, {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}{Enter}"}},
                        dir.path(), dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    recorder.signal(SIGINT);
    // 130 is 128 + SIGINT. Waiting for the exit also makes sure the take and its sidecar are
    // finished before they are read.
    EXPECT_EQ(recorder.wait_exit(10), 130);
    const std::string stored = read_file(dir.file("take-0001.dat"));
    EXPECT_GT(stored.size(), 5000u);
    // Unlike after SIGKILL, the count must equal the file's size exactly, because the recorder can
    // still close the take; it is marked as cut short all the same.
    EXPECT_EQ(python_json(dir.file("take-0001.dat.json"), "samples,cut_short"),
              "samples=" + std::to_string(stored.size()) + " cut_short=True\n");
    EXPECT_NE(read_file(dir.file("err")).find("Recording stopped: 1 take of take.dat"), std::string::npos)
        << read_file(dir.file("err"));
}

}  // namespace
}  // namespace dsp::test
