// What the programs write, as a user meets it: the outputs (DSP_SPECTRA, DSP_TRACE,
// DSP_SNAPSHOT, a recording, F1 captures) never write over a file the run reads or records,
// only regular files are written (a pipe never hangs a run), captures of runs side by side
// never share a number, and a recording cut short while recap shows it ends the pass there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace dsp {
namespace {

using test::read_file;
using test::RunResult;
using test::TempDir;
using test::write_file;

// Bytes that are plainly not text, a BMP or a trace.
std::string recording_bytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += char((i * 7 + 3) & 0xff);
    return bytes;
}

// The outputs of a run stay off what the run reads and records, under any name that reaches
// it; the output is refused with its variable and the file named, and the run goes on.
TEST(WriterRule, NoOutputWritesTheRunsRecordingOrSource) {
    const std::string recap_keys = "c{Enter}512{Enter}hw{idle}n";
    struct Case {
        std::string what, program;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string kept;        // the file that must stay as it was
        int exit_code;
        std::string report;
    };
    const Case cases[] = {
        {"spectra onto the recording shown", "recap", {"x"}, {{"DSP_SPECTRA", "x.dat"}, {"DSP_KEYS", recap_keys}},
         "x.dat", 0, "recap: DSP_SPECTRA: cannot write x.dat: it is the recording recap shows; the display goes on"},
        {"spectra onto a link to it", "recap", {"x"}, {{"DSP_SPECTRA", "link.dat"}, {"DSP_KEYS", recap_keys}},
         "x.dat", 0, "DSP_SPECTRA: cannot write link.dat: it is the recording recap shows"},
        {"spectra onto the replayed source", "linev", {"quick"},
         {{"DSPCOM", "file:x.dat"}, {"DSP_SPECTRA", "x.dat"}, {"DSP_KEYS", "{Enter}{Enter}{wait 1}{Esc}"}}, "x.dat", 0,
         "linev: DSP_SPECTRA: cannot write x.dat: it is the converter's source DSPCOM=file:x.dat"},
        {"trace onto the recording shown", "recap", {"x"}, {{"DSP_TRACE", "hard.dat"}, {"DSP_KEYS", recap_keys}},
         "x.dat", 2, "recap: DSP_TRACE: cannot write hard.dat: it is the recording recap shows; no trace was written"},
        {"snapshot onto the replayed source", "river", {"quick"},
         {{"DSPCOM", "file:x.dat"}, {"DSP_SNAPSHOT", "link.dat"}, {"DSP_KEYS", "{Enter}{Enter}nv{Enter}{Enter}y{wait 1}{Esc}"}},
         "x.dat", 2, "river: DSP_SNAPSHOT: Error 75: cannot write link.dat: it is the converter's source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string bytes = recording_bytes(20001);
        write_file(dir.file("x.dat"), bytes);
        std::filesystem::create_symlink("x.dat", dir.file("link.dat"));
        std::filesystem::create_hard_link(dir.file("x.dat"), dir.file("hard.dat"));
        const RunResult result = test::run(c.program, c.args, c.env, dir.path());
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.report), std::string::npos) << result.err;
        EXPECT_TRUE(read_file(dir.file(c.kept)) == bytes) << c.kept << " was changed";
    }
}

// recorder's recording is the run's own: an output named like it is refused and the
// recording kept, whichever was named first and however (on the command line, at the
// prompt); a trace refused its name stays whole under the temporary name the report gives.
TEST(WriterRule, TheRecordingIsNoOtherOutputsTarget) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string report;
    };
    const std::string trace_report =
        "recorder: DSP_TRACE: cannot write rec.dat: it is the recording this run writes; what was written is kept in ";
    const Case cases[] = {
        {"snapshot", {"rec"}, {{"DSP_SNAPSHOT", "rec.dat"}, {"DSP_KEYS", "{Enter}1000{Enter}"}},
         "recorder: DSP_SNAPSHOT: Error 75: cannot write rec.dat: it is the recording this run writes"},
        {"trace", {"rec"}, {{"DSP_TRACE", "rec.dat"}, {"DSP_KEYS", "{Enter}1000{Enter}"}}, trace_report},
        {"the name asked for is the trace's", {}, {{"DSP_TRACE", "rec.dat"}, {"DSP_KEYS", "rec{Enter}{Enter}1000{Enter}"}},
         trace_report},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto env = c.env;
        env["DSPCOM"] = "sim";
        const RunResult result = test::run("recorder", c.args, env, dir.path());
        EXPECT_EQ(result.exit_code, 2) << result.err;
        const std::size_t at = result.err.find(c.report);
        ASSERT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(read_file(dir.file("rec.dat")).size(), 1001u);
        if (c.report == trace_report) {
            const std::string kept = result.err.substr(at + c.report.size(), result.err.find('\n', at) - at - c.report.size());
            EXPECT_EQ(kept.rfind(".rec.dat.partial-", 0), 0u) << kept;
            EXPECT_NE(read_file(dir.file(kept)).find("mcr "), std::string::npos) << kept;  // the trace, whole
        }
    }
}

// An output opened before the run knows what it reads (DSP_TRACE at the start, the name
// typed later) never empties it: a recording shown by recap, river's font, under its own
// name, another letter case beside it, a hard or symbolic link.
TEST(WriterRule, AnOutputOpenedFirstNeverEmptiesAFileReadLater) {
    struct Case {
        std::string what, program;
        std::vector<std::string> args;
        std::string trace, keys;
        std::string kept;  // the file read, which must stay as it was
        std::string variable = "DSP_TRACE";
        int exit_code = 2;  // a refused trace ends with 2; refused numbers leave the status as it was
    };
    const std::string recap_keys = "c{Enter}512{Enter}hw{idle}n";
    const Case cases[] = {
        {"recap, the name typed", "recap", {}, "rec.dat", "rec{Enter}" + recap_keys, "rec.dat"},
        {"recap, another case beside it", "recap", {"rec.dat"}, "rec.dat", recap_keys, "rec.dat"},
        {"recap, through ./", "recap", {"rec"}, "./rec.dat", recap_keys, "rec.dat"},
        {"recap, a hard link typed", "recap", {}, "rec.dat", "hard{Enter}" + recap_keys, "rec.dat"},
        {"recap, a symbolic link typed", "recap", {}, "rec.dat", "link{Enter}" + recap_keys, "rec.dat"},
        {"river's font", "river", {"quick"}, "allfonts", "{Enter}{Enter}nv{Enter}{Enter}y{wait 1}{Esc}", "allfonts"},
        {"river's font through a link", "river", {"quick"}, "fontlink", "{Enter}{Enter}nv{Enter}{Enter}y{wait 1}{Esc}",
         "allfonts"},
        {"the numbers of recap, the name typed", "recap", {}, "rec.dat", "rec{Enter}" + recap_keys, "rec.dat",
         "DSP_SPECTRA", 0},
    };
    const std::string font = read_file(std::string(DSP_SOURCE_DIR) + "/data/allfonts");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string bytes = recording_bytes(20001);
        write_file(dir.file("rec.dat"), bytes);
        write_file(dir.file("REC.DAT"), "other\n");
        write_file(dir.file("allfonts"), font);
        std::filesystem::create_symlink("rec.dat", dir.file("link.dat"));
        std::filesystem::create_symlink("allfonts", dir.file("fontlink"));
        std::filesystem::create_hard_link(dir.file("rec.dat"), dir.file("hard.dat"));
        const RunResult result =
            test::run(c.program, c.args, {{"DSPCOM", "sim"}, {c.variable, c.trace}, {"DSP_KEYS", c.keys}}, dir.path());
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        const std::string role = c.program == "river" ? "river's font file" : "the recording recap shows";
        EXPECT_NE(result.err.find(c.program + ": " + c.variable + ": cannot write " + c.trace + ": it is " + role),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(read_file(dir.file(c.kept)) == (c.kept == "allfonts" ? font : bytes)) << c.kept << " was changed";
        EXPECT_EQ(read_file(dir.file("REC.DAT")), "other\n");
    }
}

// Only regular files are written: a pipe or a link to a device as an output is an error
// naming it, at once, and left as it is (before, a pipe blocked the run for ever).
TEST(WriterRule, APipeOrADeviceAsAnOutputIsAnErrorNamingIt) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exit_code;
        std::string report;
    };
    const Case cases[] = {
        {"a pipe as the recording", {"ff"}, {}, 1, "cannot write ff.dat: it is not a regular file (a pipe)"},
        {"a link to the null device as the recording", {"nul"}, {}, 1,
         "cannot write nul.dat: it is not a regular file (a device)"},
        {"a pipe as the trace", {"rec"}, {{"DSP_TRACE", "ff.dat"}}, 2,
         "recorder: DSP_TRACE: cannot write ff.dat: it is not a regular file (a pipe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("ff.dat").c_str(), 0600), 0);
        std::filesystem::create_symlink("/dev/null", dir.file("nul.dat"));
        auto env = c.env;
        env["DSPCOM"] = "sim";
        env["DSP_LIMIT"] = "10";
        env["DSP_KEYS"] = "{Enter}5000{Enter}";
        const RunResult result = test::run("recorder", c.args, env, dir.path(), "", 30);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.report), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Recorded"), std::string::npos) << result.err;
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("ff.dat")));
    }
}

// Four runs in one folder, 30 captures each: 120 files, every number taken once, each run's
// captures under the names it created.
TEST(CaptureNumbers, RunsSideBySideNeverTakeOneNumberTwice) {
    TempDir dir;
    std::string keys = "{Enter}{Enter}{wait 0.5}";
    for (int i = 0; i < 30; ++i) keys += "{F1}";
    keys += "{Esc}";
    std::vector<std::future<RunResult>> runs;
    for (int r = 0; r < 4; ++r)
        runs.push_back(std::async(std::launch::async, [&, r] {
            return test::run("linev", {"quick"},
                             {{"DSPCOM", "sim"}, {"DSP_KEYS", keys}, {"DSP_TRACE", dir.file("trace" + std::to_string(r))}},
                             dir.path());
        }));
    std::set<std::string> traced;
    for (int r = 0; r < 4; ++r) {
        const RunResult result = runs[std::size_t(r)].get();
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::string trace = read_file(dir.file("trace" + std::to_string(r)));
        for (std::size_t at = trace.find("create LINEV"); at != std::string::npos; at = trace.find("create LINEV", at + 1))
            EXPECT_TRUE(traced.insert(trace.substr(at + 7, 12)).second) << trace.substr(at + 7, 12) << " twice";
    }
    EXPECT_EQ(traced.size(), 120u);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("LINEV", 0) != 0) continue;
        ++files;
        EXPECT_EQ(entry.file_size(), 153718u) << name;
        EXPECT_EQ(traced.count(name), 1u) << name;
    }
    EXPECT_EQ(files, 120);
}

// The last capture number is written over again: the name is replaced, never the file a
// symbolic link of that name leads to, outside the folder or in it.
TEST(CaptureNumbers, TheLastNumberReplacesALinkNeverWhatItNames) {
    TempDir outside;
    TempDir dir;
    for (int number = 1; number <= 998; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "LINEV%03d.BMP", number);
        write_file(dir.file(name), "");
    }
    write_file(outside.file("victim.txt"), "keep me\n");
    std::filesystem::create_symlink(outside.file("victim.txt"), dir.file("LINEV999.BMP"));
    const RunResult result =
        test::run("linev", {"quick"}, {{"DSPCOM", "sim"}, {"DSP_KEYS", "{Enter}{Enter}{wait 0.5}{F1}{Esc}"}}, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(outside.file("victim.txt")), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("LINEV999.BMP")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("LINEV999.BMP")), 153718u);
}

// A recording cut short while a pass draws it: the pass ends where the file now ends, with a
// line saying so, instead of reading on one missing sample at a time.
TEST(RecapReads, ARecordingCutShortDuringAPassEndsThePassThere) {
    TempDir dir;
    {
        // 300 MB, sparse: all zero bytes, drawn as a 3D plot of 8-point blocks (slow to draw).
        write_file(dir.file("big.dat"), "");
        std::filesystem::resize_file(dir.file("big.dat"), 300000000);
    }
    auto recap = std::async(std::launch::async, [&] {
        return test::run("recap", {"big"},
                         {{"DSP_KEYS", "c{Enter}8{Enter}n3{idle}n"}, {"DSP_SPECTRA", dir.file("rows.npy")}}, dir.path(),
                         "", 120);
    });
    // Cut short once the pass is under way: its first row of numbers is written.
    for (int look = 0; look < 200 && !std::filesystem::exists(dir.file("rows.npy")); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::resize_file(dir.file("big.dat"), 1000);
    const RunResult result = recap.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string line = "recap: BIG.DAT ended early, at byte ";
    const std::size_t at = result.err.find(line);
    ASSERT_NE(at, std::string::npos) << result.err;
    const long byte = std::stol(result.err.substr(at + line.size()));
    EXPECT_GE(byte, 1000);
    EXPECT_LT(byte, 300000000);
}

}  // namespace
}  // namespace dsp
