// The recorder program in scripted headless runs: its questions, texts and positions, the
// time estimate, the file naming rules, the bytes stored, the modem-control writes, the
// runs that store nothing or end early, what a recording cut short by a full disk, an
// unplugged converter, Ctrl+C, Ctrl+\ or a kill leaves and says, the refusal to record into
// the file being replayed, and stored files of unknown or huge size replayed as the converter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_program.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::read_file;
using test::run;
using test::RunResult;
using test::TempDir;
using test::text_row;
using test::write_file;
using test::Background;
using test::counting_pattern;
using test::stretch_offset;

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A headless recorder run against a stored file of the counting pattern as the converter.
struct HeadlessRun {
    TempDir dir;
    std::string pattern = counting_pattern();
    RunResult result;
    std::string snapshot;  // the text grid at the end
    std::string trace;

    HeadlessRun(const std::vector<std::string>& args, const std::string& keys,
                std::map<std::string, std::string> env = {}, const std::string& cwd_name = "") {
        write_file(dir.file("pattern.bin"), pattern);
        env.emplace("DSPCOM", "file:" + dir.file("pattern.bin"));
        env.emplace("DSP_KEYS", keys);
        env.emplace("DSP_SNAPSHOT", dir.file("snap"));
        env.emplace("DSP_TRACE", dir.file("trace"));
        std::string cwd = dir.path();
        if (!cwd_name.empty()) {
            cwd = dir.file(cwd_name);
            std::filesystem::create_directory(cwd);
        }
        result = run("recorder", args, env, cwd);
        snapshot = read_file(dir.file("snap.txt"));
        trace = read_file(dir.file("trace"));
    }
    std::string row(int r) const { return trim_right(text_row(snapshot, r)); }
    std::string stored(const std::string& name) const { return read_file(dir.file(name)); }
};

const std::string name_prompt = "Filename for stored data    (.DAT)           ";
const std::string decimation_prompt = "Decimation from hardware sampling rate  (1)  ";
const std::string count_prompt = "Number of samples          (100000)          ";
const std::string at_column_15(14, ' ');

TEST(Recorder, DefaultsStoreOneHundredThousandAndOneSamplesInOrder) {
    HeadlessRun r({"rec"}, "{Enter}{Enter}");
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const std::string stored = r.stored("rec.dat");
    EXPECT_EQ(stored.size(), 100001u);
    EXPECT_GE(stretch_offset(r.pattern, stored, 1), 0) << "the file is no contiguous stretch";

    EXPECT_EQ(r.row(7), "");  // a name on the command line: no prompt
    EXPECT_EQ(r.row(10), trim_right(at_column_15 + decimation_prompt));
    EXPECT_EQ(r.row(13), trim_right(at_column_15 + count_prompt));
    EXPECT_EQ(r.row(15), "Collection time  10.0s at 10000 Hz    14.0s at 7142 Hz");
    EXPECT_EQ(r.row(16), "                  40 s  / 2500 Hz     100s   / 1000 Hz");
    EXPECT_NE(r.row(18).find("100001 of     100001 samples"), std::string::npos) << r.row(18);

    // DTR and RTS on before anything else, the end tone before the close, and on again after.
    const std::vector<std::string> trace = lines_of(r.trace);
    auto index_of = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < trace.size(); ++i)
            if (trace[i].rfind(prefix, 0) == 0) return long(i);
        return -1L;
    };
    const long open = index_of("open ");
    const long tone = index_of("tone 2000 0.054");
    const long close = index_of("close ");
    const long create = index_of("create ");
    ASSERT_GE(open, 0) << r.trace;
    // The file is created before the port is opened.
    ASSERT_GE(create, 0) << r.trace;
    EXPECT_LT(create, open);
    EXPECT_NE(trace[std::size_t(open)].find(": 115200 , n , 8, 1, ds, cs , cd , me , fe"),
              std::string::npos);
    EXPECT_LT(open, tone);
    EXPECT_LT(tone, close);
    std::vector<int> mcr_values;
    std::vector<long> mcr_lines;
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (trace[i].rfind("mcr ", 0) == 0) {
            mcr_values.push_back(std::stoi(trace[i].substr(4), nullptr, 16));
            mcr_lines.push_back(long(i));
        }
    ASSERT_FALSE(mcr_values.empty());
    EXPECT_EQ(mcr_values.front(), 3);
    EXPECT_LT(mcr_lines.front(), open);
    EXPECT_EQ(mcr_values.back(), 3);
    EXPECT_GT(mcr_lines.back(), close);
}

TEST(Recorder, EntriesEstimateAndEveryDthByte) {
    struct Case {
        std::string keys;
        std::size_t step, bytes;
        std::string row15, row16;
    };
    const Case cases[] = {
        {"3{Enter}1000{Enter}", 3, 1001,
         "Collection time   0.3s at 10000 Hz     0.4s at 7142 Hz",
         "                   1 s  / 2500 Hz       3s   / 1000 Hz"},
        // halves to even: d = 2, n = 10
        {"2.5{Enter}10.5{Enter}", 2, 11,
         "Collection time   0.0s at 10000 Hz     0.0s at 7142 Hz",
         "                   0 s  / 2500 Hz       0s   / 1000 Hz"},
        // 0 and non-numbers take the default d; 3.5 rounds to 4
        {"abc{Enter}3.5{Enter}", 1, 5, "", ""},
        {"0{Enter}  7xyz{Enter}", 1, 8, "", ""},
        {"250{Enter}400{Enter}", 250, 401,
         "Collection time  10.0s at 10000 Hz    14.0s at 7142 Hz",
         "                  40 s  / 2500 Hz     100s   / 1000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        HeadlessRun r({"rec"}, c.keys);
        ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
        const std::string stored = r.stored("rec.dat");
        EXPECT_EQ(stored.size(), c.bytes);
        EXPECT_GE(stretch_offset(r.pattern, stored, c.step), 0) << "not every d-th byte";
        if (!c.row15.empty()) {
            EXPECT_EQ(r.row(15), c.row15);
            EXPECT_EQ(r.row(16), c.row16);
        }
    }
}

TEST(Recorder, AnEstimateTooWideForItsFieldIsPrintedWholeAfterAPercentSign) {
    // Ten million samples would take 1000 s: the run is cut short after one virtual second,
    // and what was recorded until then stays in the file.
    HeadlessRun r({"rec"}, "{Enter}10000000{Enter}", {{"DSP_LIMIT", "1"}});
    EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
    EXPECT_EQ(r.row(15), "Collection time %1000.0s at 10000 Hz   %1400.2s at 7142 Hz");
    EXPECT_EQ(r.row(16), "                4000 s  / 2500 Hz    %10000s   / 1000 Hz");
    const std::string stored = r.stored("rec.dat");
    EXPECT_GT(stored.size(), 1000u);
    EXPECT_LE(stored.size(), 10001u);
    EXPECT_GE(stretch_offset(r.pattern, stored, 1), 0);
}

TEST(Recorder, FileNames) {
    struct Case {
        std::vector<std::string> args;
        std::string keys;      // before the two number entries
        std::string expected;  // relative to the test directory
        bool prompt;
    };
    const Case cases[] = {
        {{"rec"}, "", "rec.dat", false},
        {{"   rec"}, "", "rec.dat", false},
        {{"rec.bin"}, "", "rec.bin", false},
        {{"Mixed", "Case"}, "", "Mixed Case.dat", false},
        {{}, "{Enter}again{Enter}", "again.dat", true},  // an empty name is asked again
        {{}, "  ,x{Enter}sub/{Enter}take{Enter}", "take.dat", true},
        {{}, "   take1, second{Enter}", "take1.dat", true},
        {{}, "../up1{Enter}", "up1.dat", true},  // run in a subdirectory: the "." is not in the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const bool relative = c.expected == "up1.dat";
        HeadlessRun r(c.args, c.keys + "{Enter}5{Enter}", {}, relative ? "sub" : "");
        ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
        EXPECT_EQ(r.stored(c.expected).size(), 6u);
        EXPECT_FALSE(std::filesystem::exists(r.dir.file(".dat")));
        EXPECT_EQ(r.row(8), "");  // a refusal is gone once a name is given
        if (c.prompt) {
            EXPECT_EQ(r.row(7).rfind(trim_right(at_column_15 + name_prompt), 0), 0u) << r.row(7);
        } else {
            EXPECT_EQ(r.row(7), "");
        }
    }
}

// A name that names no file is refused: asked again when typed (the reason under the
// prompt), an error naming it when given on the command line.
TEST(Recorder, NamesOfNoFileAreRefused) {
    HeadlessRun typed({}, "{Enter}{snap refused}", {});
    EXPECT_NE(typed.result.exit_code, 0);
    const std::string refused = read_file(typed.dir.file("refused.txt"));
    EXPECT_EQ(trim_right(text_row(refused, 8)),
              at_column_15 + "The file needs a name (an empty one gives the hidden file .dat)");
    EXPECT_EQ(trim_right(text_row(refused, 7)), trim_right(at_column_15 + name_prompt));

    HeadlessRun given({"sub/"}, "{Enter}{Enter}");
    EXPECT_EQ(given.result.exit_code, 1);
    EXPECT_NE(given.result.err.find("recorder: Error 64: no file name in \"sub/\": give a name for the recording"),
              std::string::npos)
        << given.result.err;
    for (const char* left : {".dat", "sub/.dat"}) EXPECT_FALSE(std::filesystem::exists(given.dir.file(left)));
}

// The closing line stands whole on standard error and, on the screen, on as many rows as it
// needs, broken at blanks: only a word longer than a row is cut.
TEST(Recorder, ClosingLineIsBrokenBetweenWords) {
    for (const std::string& name : {std::string("r"), std::string("a_rather_long_recording_name"), std::string(90, 'x')}) {
        SCOPED_TRACE(name);
        HeadlessRun r({name}, "{Enter}5{Enter}");
        ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
        const std::size_t at = r.result.err.find("Recorded 6 samples in " + name + ".dat: 6 bytes taken");
        ASSERT_NE(at, std::string::npos) << r.result.err;
        const std::string line = r.result.err.substr(at, r.result.err.find('\n', at) - at);
        std::size_t position = 0;
        for (int row = 21; position < line.size() && row <= 25; ++row) {
            const std::string shown = r.row(row);
            ASSERT_FALSE(shown.empty()) << row;
            EXPECT_LE(shown.size(), 79u);
            EXPECT_EQ(line.substr(position, shown.size()), shown);
            position += shown.size();
            if (position < line.size() && line[position] == ' ') {
                ++position;
            } else if (position < line.size()) {
                EXPECT_EQ(shown.find(' '), std::string::npos) << "a word cut on row " << row;
            }
        }
        EXPECT_EQ(position, line.size());
    }
}

// An existing file (any letter case) is replaced only after Y, asked as soon as the name is
// known and before anything is written; any other key asks for another name. The closing
// line names the file written, as it is on the disk.
TEST(Recorder, AsksBeforeReplacingAFileInAnyLetterCase) {
    struct Case {
        std::vector<std::string> args;
        std::string keys;
        std::string replaced;  // "" when REC.DAT must stay as it was
        std::string written;   // the file recorded into
    };
    const Case cases[] = {
        {{"rec"}, "y{Enter}5{Enter}", "REC.DAT", "REC.DAT"},
        {{"rec"}, "Y{Enter}5{Enter}", "REC.DAT", "REC.DAT"},
        {{"rec"}, "{Enter}other{Enter}{Enter}5{Enter}", "", "other.dat"},
        {{"rec"}, "nother{Enter}{Enter}5{Enter}", "", "other.dat"},
        {{}, "rec{Enter}xrec{Enter}y{Enter}5{Enter}", "REC.DAT", "REC.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        write_file(dir.file("pattern.bin"), counting_pattern());
        write_file(dir.file("REC.DAT"), std::string(200000, 'x'));
        RunResult result =
            run("recorder", c.args, {{"DSPCOM", "file:" + dir.file("pattern.bin")}, {"DSP_KEYS", c.keys}}, dir.path());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("rec.dat")));
        EXPECT_EQ(read_file(dir.file("REC.DAT")).size(), c.replaced.empty() ? 200000u : 6u);
        EXPECT_EQ(read_file(dir.file(c.written)).size(), 6u);
        EXPECT_NE(result.err.find("Recorded 6 samples in " + c.written + ":"), std::string::npos) << result.err;
    }
    // With --wav the WAV beside it is asked about too.
    {
        TempDir dir;
        write_file(dir.file("pattern.bin"), counting_pattern());
        write_file(dir.file("take.wav"), "an earlier WAV");
        RunResult result = run("recorder", {"--wav", "take"},
                               {{"DSPCOM", "file:" + dir.file("pattern.bin")}, {"DSP_KEYS", "{Enter}other{Enter}{Enter}5{Enter}"}},
                               dir.path());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(read_file(dir.file("take.wav")), "an earlier WAV");
        EXPECT_FALSE(std::filesystem::exists(dir.file("take.dat")));
        EXPECT_EQ(read_file(dir.file("other.dat")).size(), 6u);
        EXPECT_TRUE(std::filesystem::exists(dir.file("other.wav")));
    }
    // The question on the screen, with the size, before the decimation is asked.
    TempDir dir;
    write_file(dir.file("REC.DAT"), std::string(36000001, 'x'));
    RunResult asked = run("recorder", {"rec"},
                          {{"DSPCOM", "sim"}, {"DSP_KEYS", "{snap q}n"}, {"DSP_SNAPSHOT", dir.file("end")}}, dir.path());
    EXPECT_EQ(trim_right(test::text_row(read_file(dir.file("q.txt")), 8).substr(14)),
              "REC.DAT exists (36,000,001 bytes): replace it? y/N");
    EXPECT_EQ(read_file(dir.file("end.txt")).find("Decimation"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(dir.file("REC.DAT")), 36000001u);
}

// A name that cannot be a recording is said at once, before any other question: an error for
// the command line's, asked again at the prompt.
TEST(Recorder, ANameThatCannotBeARecordingIsSaidAtOnce) {
    struct Case {
        std::vector<std::string> args;
        std::string keys;
        int exit_code;
        std::string words;
    };
    const Case cases[] = {
        {{"nodir/x"}, "", 1, "Error 64: cannot record into nodir/x: the folder nodir does not exist"},
        {{"somefolder"}, "", 1, "Error 64: cannot record into somefolder: somefolder is a folder: give the name of a file"},
        {{"afile/x"}, "", 1, "afile is a file, not a folder"},
        {{}, "nodir/x{Enter}somefolder{Enter}take{Enter}{Enter}5{Enter}", 0, "Recorded 6 samples in take.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        TempDir dir;
        std::filesystem::create_directory(dir.file("somefolder"));
        write_file(dir.file("afile"), "");
        RunResult result = run("recorder", c.args, {{"DSPCOM", "sim"}, {"DSP_KEYS", c.keys}}, dir.path());
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("DSP_KEYS"), std::string::npos) << result.err;  // no question was asked first
        EXPECT_FALSE(std::filesystem::exists(dir.file("somefolder.dat")));
    }
}

// A decimation or a number of samples outside its range is asked again, as the name is.
TEST(Recorder, ANumberOutsideItsRangeIsAskedAgain) {
    for (const std::string keys : {"-1{Enter}{Enter}5{Enter}", "40000{Enter}1{Enter}5{Enter}", "{Enter}-5{Enter}5{Enter}",
                                   "{Enter}99999999999{Enter}5{Enter}", "-3{Enter}-3{Enter}{Enter}5{Enter}"}) {
        SCOPED_TRACE(keys);
        HeadlessRun r({"rec"}, keys);
        ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
        EXPECT_EQ(r.stored("rec.dat").size(), 6u);
        EXPECT_EQ(r.result.err.find("Error"), std::string::npos) << r.result.err;
    }
}

// A headless recording stopped by DSP_LIMIT says that the file is partial: how many samples
// it holds of how many were asked for.
TEST(Recorder, ARecordingStoppedByTheLimitSaysWhatTheFileHolds) {
    TempDir dir;
    RunResult result = run("recorder", {"rec"},
                           {{"DSPCOM", "sim"}, {"DSP_LIMIT", "5"}, {"DSP_KEYS", "{Enter}100000{Enter}"}}, dir.path());
    EXPECT_EQ(result.exit_code, 2) << result.err;
    const std::string words = "recorder: the run passed DSP_LIMIT=5 virtual seconds; the recording stopped there: ";
    const std::size_t at = result.err.find(words);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::size_t held = read_file(dir.file("rec.dat")).size();
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, 100001u);
    EXPECT_EQ(result.err.substr(at + words.size()), std::to_string(held) + " of 100001 samples are in rec.dat\n");
}

TEST(Recorder, RunsThatEndBeforeRecordingCreateNoFile) {
    TempDir dir;
    RunResult result = run("recorder", {"rec"}, {{"DSPCOM", ""}, {"DSP_KEYS", "{Enter}{Enter}"}}, dir.path());
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find("Environment variable DSPCOM not set   eg. DSPCOM=2"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("rec.dat")));
}

// A full disk (a small disk of its own, full from the start), during the recording or at its
// last write: the report names the file and what is safely in it, and the end tone, which
// tells the operator that all went well, does not sound.
TEST(Recorder, ARecordingCutShortByAFullDiskSaysWhatIsSafelyInTheFile) {
    for (const std::string keys : {"{Enter}{Enter}", "{Enter}5{Enter}"}) {
        SCOPED_TRACE(keys);
        TempDir dir;
        const test::SmallDisk disk(0);
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here (needs root)";
        write_file(dir.file("pattern.bin"), counting_pattern());
        RunResult result = run("recorder", {"full.dat"},
                               {{"DSPCOM", "file:" + dir.file("pattern.bin")}, {"DSP_KEYS", keys},
                                {"DSP_TRACE", dir.file("trace")}},
                               disk.path());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("Error 61: cannot write full.dat: No space left on device; the recording was cut "
                                  "short: 0 samples are safely in full.dat"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(dir.file("trace")).find("tone 2000"), std::string::npos);
    }
}

// The file being replayed as the converter, under any name that reaches it, is not the
// place for the recording: the run is refused before anything is created or emptied.
TEST(Recorder, RefusesToRecordIntoTheFileItReplays) {
    const std::string source_bytes = counting_pattern().substr(0, 50000);
    for (const std::string target : {"REC.DAT", "rec", "link.dat", "hard.dat"}) {
        SCOPED_TRACE(target);
        TempDir dir;
        write_file(dir.file("REC.DAT"), source_bytes);
        std::filesystem::create_symlink("REC.DAT", dir.file("link.dat"));
        std::filesystem::create_hard_link(dir.file("REC.DAT"), dir.file("hard.dat"));
        RunResult result = run("recorder", {target},
                               {{"DSPCOM", "file:REC.DAT"}, {"DSP_KEYS", "{Enter}1000{Enter}"}}, dir.path());
        EXPECT_EQ(result.exit_code, 1);
        const std::string name = target == "rec" ? "REC.DAT" : target;  // as it is on the disk
        EXPECT_NE(result.err.find("Error 64: cannot record into " + name +
                                  ": it is the converter's source DSPCOM=file:REC.DAT"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(dir.file("REC.DAT")), source_bytes);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.dat")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("rec.dat")));
    }
}

// ---- recordings from the pty converter tool, in real time ----

bool have_converter_tool() { return std::filesystem::exists(test::program_path("dsp-converter")); }

// The pty converter tool sending the pattern at 10000 bytes per second; device is its pty.
std::unique_ptr<Background> start_converter(const TempDir& dir, const std::string& pattern, std::string& device) {
    write_file(dir.file("pattern.bin"), pattern);
    auto converter = std::make_unique<Background>(
        "dsp-converter", std::vector<std::string>{"--file", dir.file("pattern.bin"), "--rate", "10000"},
        std::map<std::string, std::string>{}, dir.path(), "", dir.file("converter.err"));
    device = converter->first_line();
    return converter;
}

TEST(RecorderOnAPty, OneHundredThousandSamplesAtTenThousandPerSecondLoseNothing) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    const std::string pattern = counting_pattern();
    std::string device;
    const auto converter = start_converter(dir, pattern, device);
    ASSERT_FALSE(device.empty());
    RunResult result = run("recorder", {"rec"}, {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}99999{Enter}"}},
                           dir.path(), "", 40);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string stored = read_file(dir.file("rec.dat"));
    ASSERT_EQ(stored.size(), 100000u);
    EXPECT_GE(stretch_offset(pattern, stored, 1), 0) << "a byte was lost, repeated or reordered";
}

TEST(RecorderOnAPty, CtrlCKeepsTheSamplesTakenSoFar) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    const std::string pattern = counting_pattern();
    write_file(dir.file("pattern.bin"), pattern);
    Background converter("dsp-converter", {"--file", dir.file("pattern.bin")}, {}, dir.path(), "",
                         dir.file("converter.err"));
    const std::string device = converter.first_line();
    ASSERT_FALSE(device.empty());
    Background recorder("recorder", {"rec"},
                        {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}{Enter}"},
                         {"DSP_TRACE", dir.file("trace")}},
                        dir.path(), dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    recorder.signal(SIGINT);
    EXPECT_EQ(recorder.wait_exit(10), 130);
    const std::string stored = read_file(dir.file("rec.dat"));
    EXPECT_GT(stored.size(), 1000u);
    EXPECT_LT(stored.size(), 100001u);
    EXPECT_GE(stretch_offset(pattern, stored, 1), 0) << "not a contiguous stretch";
    const std::string err = read_file(dir.file("err"));
    EXPECT_NE(err.find("Recording stopped: " + std::to_string(stored.size()) + " samples stored in rec.dat"),
              std::string::npos)
        << err;
    // The port is left with DTR and RTS on.
    const std::vector<std::string> trace = lines_of(read_file(dir.file("trace")));
    std::string last_mcr;
    for (const std::string& line : trace)
        if (line.rfind("mcr ", 0) == 0) last_mcr = line;
    EXPECT_EQ(std::stoi(last_mcr.substr(4), nullptr, 16), 3);
}

// Ctrl+\ is handled like Ctrl+C; even a kill, which no program can handle, leaves the
// samples of all but the last moment in the file.
TEST(RecorderOnAPty, CtrlBackslashOrAKillKeepsTheSamplesTaken) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    for (const int signal_number : {SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        const std::string pattern = counting_pattern();
        std::string device;
        const auto converter = start_converter(dir, pattern, device);
        ASSERT_FALSE(device.empty());
        Background recorder("recorder", {"rec"}, {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}{Enter}"}}, dir.path(),
                            dir.file("out"), dir.file("err"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        recorder.signal(signal_number);
        EXPECT_EQ(recorder.wait_exit(10), 128 + signal_number);
        // About 25000 samples were taken; at most the last second's may be missing.
        const std::string stored = read_file(dir.file("rec.dat"));
        EXPECT_GT(stored.size(), 10000u);
        EXPECT_GE(stretch_offset(pattern, stored, 1), 0) << "not a contiguous stretch";
        if (signal_number == SIGQUIT) {
            const std::string err = read_file(dir.file("err"));
            EXPECT_NE(err.find("Recording stopped: " + std::to_string(stored.size()) + " samples stored in rec.dat"),
                      std::string::npos)
                << err;
        }
    }
}

// An unplugged converter ends the recording with a report of what is safely in the file.
TEST(RecorderOnAPty, AnUnpluggedConverterSaysWhatIsSafelyInTheFile) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    std::string device;
    auto converter = start_converter(dir, counting_pattern(), device);
    ASSERT_FALSE(device.empty());
    Background recorder("recorder", {"rec"},
                        {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}{Enter}"}, {"DSP_TRACE", dir.file("trace")}},
                        dir.path(), dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    converter.reset();  // killed: its side of the line goes away
    EXPECT_EQ(recorder.wait_exit(10), 1);
    const std::string stored = read_file(dir.file("rec.dat"));
    EXPECT_GT(stored.size(), 0u);
    const std::string err = read_file(dir.file("err"));
    EXPECT_NE(err.find("the recording was cut short: " + std::to_string(stored.size()) +
                       " samples are safely in rec.dat"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(dir.file("trace")).find("tone 2000"), std::string::npos);
}

// A recording removed while it is written is no recording: the run ends as one cut short,
// saying so, with status 1 and no closing line claiming the samples are stored.
TEST(RecorderOnAPty, ARecordingRemovedWhileItIsWrittenIsAnError) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    std::string device;
    auto converter = start_converter(dir, counting_pattern(), device);
    ASSERT_FALSE(device.empty());
    Background recorder("recorder", {"take"}, {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}50000{Enter}"}}, dir.path(),
                        dir.file("out"), dir.file("err"));
    for (int look = 0; look < 100 && !std::filesystem::exists(dir.file("take.dat")); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(std::filesystem::remove(dir.file("take.dat")));
    EXPECT_EQ(recorder.wait_exit(15), 1);
    const std::string err = read_file(dir.file("err"));
    EXPECT_NE(err.find("Error 53: take.dat was removed while it was recorded; the recording was cut short after "),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Recorded "), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("take.dat")));
}

TEST(RecorderOnAPty, ASilentConverterIsReportedAndCtrlCEndsTheWait) {
    if (!have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    Background converter("dsp-converter", {"--silent"}, {}, dir.path(), "", dir.file("converter.err"));
    const std::string device = converter.first_line();
    ASSERT_FALSE(device.empty());
    Background recorder("recorder", {"rec"},
                        {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}{Enter}"},
                         {"DSP_SNAPSHOT", dir.file("snap")}},
                        dir.path(), dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    recorder.signal(SIGINT);
    EXPECT_EQ(recorder.wait_exit(10), 130);
    const std::string err = read_file(dir.file("err"));
    EXPECT_NE(err.find("Recording stopped: 0 samples stored in rec.dat"), std::string::npos) << err;
    const std::string snapshot = read_file(dir.file("snap.txt"));
    EXPECT_EQ(text_row(snapshot, 20).rfind("No data arriving from " + device, 0), 0u) << snapshot;
    EXPECT_EQ(text_row(snapshot, 21).rfind("Recording stopped: 0 samples stored in rec.dat", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("rec.dat")));
    EXPECT_EQ(read_file(dir.file("rec.dat")).size(), 0u);
}

// ---- stored files replayed as the converter (DSPCOM=file:PATH) ----

// A file whose size the system does not know (those of /proc report 0) is read to its end
// and then from its start again.
TEST(RecorderReplaying, AFileOfUnknownSizeIsReadToItsEnd) {
    const std::string content = read_file("/proc/version");
    ASSERT_FALSE(content.empty());
    HeadlessRun r({"rec"}, "{Enter}" + std::to_string(content.size() + 4) + "{Enter}",
                  {{"DSPCOM", "file:/proc/version"}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.stored("rec.dat"), content + content.substr(0, 5));
}

// A recording far larger than the memory the program may use plays from its first byte:
// the file is streamed, not loaded.
TEST(RecorderReplaying, AFileLargerThanTheProgramsMemoryIsStreamed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    TempDir dir;
    const std::string pattern = counting_pattern();
    write_file(dir.file("big.dat"), pattern);
    std::filesystem::resize_file(dir.file("big.dat"), 3ull << 30);  // sparse: 3 GiB, little disk
    Background recorder("recorder", {"rec"},
                        {{"DSPCOM", "file:" + dir.file("big.dat")}, {"DSP_KEYS", "{Enter}999{Enter}"}}, dir.path(),
                        dir.file("out"), dir.file("err"), 1ull << 30);
    EXPECT_EQ(recorder.wait_exit(30), 0) << read_file(dir.file("err"));
    EXPECT_EQ(read_file(dir.file("rec.dat")), pattern.substr(0, 1000));
}

}  // namespace
}  // namespace dsp
