// The numbers behind the picture (DSP_SPECTRA) as a user gets them: the real programs in
// scripted headless runs over a stored sine, their NumPy files read back with NumPy and
// their CSV files with Python's csv module; a new file after a change of the transform
// size; a run killed mid-way; targets that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace dsp {
namespace {

using test::RunResult;
using test::TempDir;

// A 1250 Hz tone of amplitude 60 at 10000 samples per second: 8 samples a period, so it
// falls on bin N / 8 of every N-point block and loops without a seam. Its power is 900.
std::string stored_sine(std::size_t samples) {
    std::string bytes;
    for (std::size_t m = 0; m < samples; ++m)
        bytes += char(std::lround(128 + 60 * std::sin(2 * M_PI * double(m) / 8)));
    return bytes;
}

// Runs /usr/bin/python3 on the script with the arguments; its standard output.
std::string python(const TempDir& dir, const std::string& script, const std::vector<std::string>& args) {
    test::write_file(dir.file("reader.py"), script);
    std::string command = "/usr/bin/python3 " + dir.file("reader.py");
    for (const std::string& arg : args) command += " '" + arg + "'";
    std::string output;
    if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
        pclose(pipe);
    }
    return output;
}

// One line per file: name, dtype, rows, columns, the JSON's bins, bin0_hz and bin_width_hz,
// the peak bins of all rows, 1 when the times never fall, the median power at the peak, 1
// when the file's length holds the rows the header counts and at most one more (a row is
// written before the count that takes it in).
const std::string numpy_reader = R"(import json, os, sys
import numpy as np
for path in sys.argv[1:]:
    a = np.load(path)
    meta = json.load(open(path + '.json'))
    peaks = sorted(set(int(p) for p in a[:, 1:].argmax(axis=1)))
    rising = int(bool(np.all(np.diff(a[:, 0]) >= 0)))
    size = os.path.getsize(path)
    whole = int(128 + a.nbytes <= size <= 128 + a.nbytes + a.shape[1] * 4)
    print(os.path.basename(path), a.dtype, a.shape[0], a.shape[1], meta['bins'], meta['bin0_hz'],
          meta['bin_width_hz'], ','.join(map(str, peaks)), rising,
          round(float(np.median(a[:, 1 + peaks[0]]))), whole)
)";

// The header's first three names and their count, the rows, the lengths of the rows, the
// peak bins, and 1 when the times never fall.
const std::string csv_reader = R"(import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
head, body = rows[0], rows[1:]
lengths = sorted(set(len(r) for r in body))
peaks = sorted(set(max(range(len(r) - 1), key=lambda k: float(r[k + 1])) for r in body))
times = [float(r[0]) for r in body]
print(head[0], head[1], head[2], len(head), len(body), ','.join(map(str, lengths)),
      ','.join(map(str, peaks)), int(times == sorted(times)))
)";

struct NumpyFile {
    std::string name;
    int rows;  // exactly, or at least this many when negative
    int columns;
    double bin_width_hz;
    int peak_bin;
    double peak_power = 900;  // the tone's; recap's Hamming window weighs it by 0.54
};

// Reads the line numpy_reader prints for one file and checks it.
void expect_numpy_line(const std::string& line, const NumpyFile& file) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    std::string name, dtype, peaks;
    int rows = 0, columns = 0, bins = 0, rising = 0, whole = 0;
    double bin0_hz = -1, width_hz = 0, peak_power = 0;
    in >> name >> dtype >> rows >> columns >> bins >> bin0_hz >> width_hz >> peaks >> rising >> peak_power >> whole;
    EXPECT_EQ(name, file.name);
    EXPECT_EQ(dtype, "float32");
    if (file.rows >= 0)
        EXPECT_EQ(rows, file.rows);
    else
        EXPECT_GE(rows, -file.rows);
    EXPECT_EQ(columns, file.columns);
    EXPECT_EQ(bins, file.columns - 1);
    EXPECT_EQ(bin0_hz, 0);
    EXPECT_EQ(width_hz, file.bin_width_hz);
    EXPECT_EQ(peaks, std::to_string(file.peak_bin));
    EXPECT_EQ(rising, 1);
    EXPECT_NEAR(peak_power, file.peak_power, file.peak_power / 30);
    EXPECT_EQ(whole, 1);
}

TEST(Spectra, NumpyFilesOfLinevAndRecapHoldTheRowsOfAStoredSine) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string keys;
        std::string path;  // DSP_SPECTRA, in the run's directory
        std::vector<NumpyFile> files;
    };
    const Case cases[] = {
        // linev, one row per frame of 2 averages of N = 1024 (0.2 s), then + to N = 2048.
        {"linev", {"quick"}, "{Enter}{Enter}{wait 2}+{wait 2}{Esc}", "run.npy",
         {{"run.npy", -8, 513, 9.765625, 128}, {"run-2.npy", -3, 1025, 4.8828125, 256}}},
        // recap, one row per block: a pass of 10 blocks of 512 points, then one of 20
        // Hamming-windowed blocks of 256.
        {"recap", {"data"}, "C{Enter}512{Enter}NW{idle}Y256{Enter}HW{idle}N", "data.npy",
         {{"data.npy", 10, 257, 19.53125, 64}, {"data-2.npy", 20, 129, 39.0625, 32, 486}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        test::write_file(dir.file("data.dat"), stored_sine(5120) + char(128));
        const RunResult result =
            test::run(c.program, c.args,
                      {{"DSPCOM", "file:" + dir.file("data.dat")}, {"DSP_KEYS", c.keys},
                       {"DSP_SPECTRA", dir.file(c.path)}},
                      dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::vector<std::string> paths;
        for (const NumpyFile& file : c.files) {
            paths.push_back(dir.file(file.name));
            EXPECT_NE(result.err.find(c.program + ": DSP_SPECTRA: writing " + dir.file(file.name) + " ("),
                      std::string::npos)
                << result.err;
        }
        std::istringstream lines(python(dir, numpy_reader, paths));
        for (const NumpyFile& file : c.files) {
            std::string line;
            std::getline(lines, line);
            expect_numpy_line(line, file);
        }
    }
}

// recap's rows are placed in the recording: a row's time is the end of its block at the
// stated rate, and each pass starts its own file, even at the same size.
TEST(Spectra, RecapRowsCarryTheirPlaceInTheRecordingAndEachPassItsOwnFile) {
    TempDir dir;
    test::write_file(dir.file("data.dat"), stored_sine(5120) + char(128));
    const RunResult result = test::run(
        "recap", {"data"},
        {{"DSP_KEYS", "C2000{Enter}512{Enter}NW{idle}Y{Enter}NW{idle}N"}, {"DSP_SPECTRA", dir.file("p.npy")}},
        dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string times = python(dir, R"(import sys
import numpy as np
for path in sys.argv[1:]:
    a = np.load(path)
    print(a.shape[0], ' '.join('%g' % t for t in a[:, 0]))
)", {dir.file("p.npy"), dir.file("p-2.npy")});
    const std::string one_pass = "10 0.256 0.512 0.768 1.024 1.28 1.536 1.792 2.048 2.304 2.56\n";
    EXPECT_EQ(times, one_pass + one_pass);
}

// Killed at any moment, the file still reads: the header never counts a row not written.
TEST(Spectra, ARunKilledMidwayLeavesAReadableArray) {
    TempDir dir;
    test::write_file(dir.file("data.dat"), stored_sine(8000));
    const RunResult result =
        test::run("linev", {"quick"},
                  {{"DSPCOM", "file:" + dir.file("data.dat")}, {"DSP_KEYS", "{Enter}{Enter}{wait 100000}{Esc}"},
                   {"DSP_LIMIT", "200000"}, {"DSP_SPECTRA", dir.file("run.npy")}},
                  dir.path(), "", 30, SIGKILL, 1.5);
    EXPECT_EQ(result.exit_code, 128 + SIGKILL);
    std::string line = python(dir, numpy_reader, {dir.file("run.npy")});
    expect_numpy_line(line.substr(0, line.find('\n')), {"run.npy", -2, 513, 9.765625, 128});
}

TEST(Spectra, CsvFilesOfTheLiveProgramsHaveAHeaderOfFrequenciesAndALinePerRow) {
    struct Case {
        std::string program;
        std::string keys;  // the dialogue after the start-up, then two seconds of rows
    };
    const Case cases[] = {
        {"logvu", "{Enter}{Enter}{Enter}y{wait 2}{Esc}"},         // a row per frame
        {"river", "{Enter}{Enter}nv{Enter}{Enter}y{wait 2}{Esc}"},  // a row per waterfall line
        {"brook", "{Enter}{Enter}NPG{wait 2}{Esc}"},              // a row per block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        test::write_file(dir.file("data.dat"), stored_sine(8000));
        const RunResult result = test::run(c.program, {"quick"},
                                           {{"DSPCOM", "file:" + dir.file("data.dat")},
                                            {"DSP_KEYS", c.keys},
                                            {"DSP_SPECTRA", dir.file("rows.csv")}},
                                           dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::istringstream in(python(dir, csv_reader, {dir.file("rows.csv")}));
        std::string time_name, bin0, bin1, lengths, peaks;
        int columns = 0, rows = 0, rising = 0;
        in >> time_name >> bin0 >> bin1 >> columns >> rows >> lengths >> peaks >> rising;
        EXPECT_EQ(time_name, "time_s");
        EXPECT_EQ(bin0, "0");
        EXPECT_EQ(bin1, "19.53125");  // N = 512 at 10000 samples per second
        EXPECT_EQ(columns, 257);
        EXPECT_GE(rows, 5);
        EXPECT_EQ(lengths, "257");
        EXPECT_EQ(peaks, "64");
        EXPECT_EQ(rising, 1);
    }
}

// Reported once on standard error in the suite's words; the program draws on as before.
TEST(Spectra, ATargetThatCannotBeWrittenIsReportedOnceAndTheDisplayGoesOn) {
    struct Case {
        std::string name;
        std::string path;      // in the run's directory
        std::string cause;     // in the report
    };
    const Case cases[] = {
        {"a missing directory", "no/such/run.npy", "No such file or directory"},
        {"a directory", "taken.csv", "it is not a regular file (a directory)"},
        {"a pipe", "pipe.npy", "it is not a regular file (a pipe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir.file("taken.csv"));
        ASSERT_EQ(mkfifo(dir.file("pipe.npy").c_str(), 0600), 0);
        test::write_file(dir.file("data.dat"), stored_sine(8000));
        const RunResult result = test::run(
            "linev", {"quick"},
            {{"DSPCOM", "file:" + dir.file("data.dat")},
             {"DSP_KEYS", "{Enter}{Enter}{wait 1}{snap first}+{wait 1}{snap later}{Esc}"},
             {"DSP_SPECTRA", dir.file(c.path)}},
            dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::string report = "linev: DSP_SPECTRA: ";
        const std::size_t at = result.err.find(report);
        ASSERT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(report, at + 1), std::string::npos) << result.err;  // once
        const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
        EXPECT_NE(line.find(c.cause), std::string::npos) << line;
        EXPECT_NE(line.find(dir.file(c.path)), std::string::npos) << line;
        EXPECT_NE(line.find("; the display goes on"), std::string::npos) << line;
        // Frames after the failure: the peak readout of N = 1024, then of N = 2048.
        EXPECT_NE(test::text_row(test::read_file(dir.file("later.txt")), 2).find("1024 Bins"), std::string::npos);
        EXPECT_NE(test::text_row(test::read_file(dir.file("first.txt")), 30).find("1250 Hz"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe.npy")));
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.csv")));
    }
}

// A numbered file is made only where no file stands: an unrelated run-2.npy stays as it is and
// the next file takes the next free number, named on standard error.
TEST(Spectra, ANumberedFileNeverReplacesAnotherFile) {
    TempDir dir;
    test::write_file(dir.file("data.dat"), stored_sine(8000));
    test::write_file(dir.file("run-2.npy"), "someone else's");
    const RunResult result = test::run("linev", {"quick"},
                                       {{"DSPCOM", "file:" + dir.file("data.dat")},
                                        {"DSP_KEYS", "{Enter}{Enter}{wait 1}+{wait 1}+{wait 1}{Esc}"},
                                        {"DSP_SPECTRA", dir.file("run.npy")}},
                                       dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::read_file(dir.file("run-2.npy")), "someone else's");
    for (const std::string name : {"run.npy", "run-3.npy", "run-4.npy"}) {
        EXPECT_NE(result.err.find("DSP_SPECTRA: writing " + dir.file(name) + " ("), std::string::npos) << result.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file(name + ".json"))) << name;
    }
    std::istringstream in(python(dir, numpy_reader, {dir.file("run-3.npy"), dir.file("run-4.npy")}));
    std::string line;
    std::getline(in, line);
    expect_numpy_line(line, {"run-3.npy", -1, 1025, 4.8828125, 256});
    std::getline(in, line);
    expect_numpy_line(line, {"run-4.npy", -1, 2049, 2.44140625, 512});
}

// A CSV file on a disk that fills up ends with its last whole row; the failure is reported
// once and the display goes on.
TEST(Spectra, ACsvFileOnAFullDiskEndsWithAWholeRow) {
    TempDir dir;
    const test::SmallDisk disk(4 * 4096);  // the header and a few rows of 513 numbers
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here (needs root)";
    test::write_file(dir.file("data.dat"), stored_sine(8000));
    const RunResult result = test::run("linev", {"quick"},
                                       {{"DSPCOM", "file:" + dir.file("data.dat")},
                                        {"DSP_KEYS", "{Enter}{Enter}{wait 3}{Esc}"},
                                        {"DSP_SPECTRA", disk.file("rows.csv")}},
                                       dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string report = "linev: DSP_SPECTRA: cannot write " + disk.file("rows.csv") + ": No space left on device";
    const std::size_t at = result.err.find(report);
    EXPECT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("DSP_SPECTRA: cannot"), result.err.find("DSP_SPECTRA: cannot")) << result.err;
    const std::string csv = test::read_file(disk.file("rows.csv"));
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n');
    std::istringstream in(python(dir, csv_reader, {disk.file("rows.csv")}));
    std::string time_name, bin0, bin1, lengths;
    int columns = 0, rows = 0;
    in >> time_name >> bin0 >> bin1 >> columns >> rows >> lengths;
    EXPECT_EQ(columns, 513);
    EXPECT_GE(rows, 1);
    EXPECT_EQ(lengths, "513");  // every row whole
}

// A file removed while the rows go into it is reported once, as a failed write is; the
// display goes on. The converter is a pseudo-terminal fed in real time, so that the run
// lasts while the file is removed.
TEST(Spectra, AFileRemovedWhileItIsWrittenIsReportedOnce) {
    TempDir dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        const std::string tenth_of_a_second = stored_sine(1000);
        while (feeding) {
            if (::write(master, tenth_of_a_second.data(), tenth_of_a_second.size()) < 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto linev = std::async(std::launch::async, [&] {
        return test::run("linev", {"quick"},
                         {{"DSPCOM", device}, {"DSP_KEYS", "{Enter}{Enter}{wait 4}{Esc}"},
                          {"DSP_SPECTRA", dir.file("rows.csv")}},
                         dir.path(), "", 30);
    });
    for (int look = 0; look < 100 && !std::filesystem::exists(dir.file("rows.csv")); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::filesystem::remove(dir.file("rows.csv"));
    const RunResult result = linev.get();
    feeding = false;
    feeder.join();
    close(master);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string report =
        "linev: DSP_SPECTRA: " + dir.file("rows.csv") + " was removed while it was written; the display goes on";
    const std::size_t at = result.err.find(report);
    EXPECT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("DSP_SPECTRA: "), result.err.find("DSP_SPECTRA: " + dir.file("rows.csv") + " was"))
        << result.err;
}

}  // namespace
}  // namespace dsp
