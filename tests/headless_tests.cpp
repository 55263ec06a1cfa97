// Scripted headless runs: the real dsp-demo driven by DSP_KEYS through every screen mode,
// its snapshots read back by a small BMP reader of its own, its trace, and the ways a scripted
// run ends; and the machine's script timing, line entry and mouse inside the test executable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fault.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/mouse.h"
#include "machine/speaker_clock.h"
#include "test_support.h"

namespace dsp {
namespace {

// A BMP as a viewer reads it: size and the displayed colour of a pixel (4, 8 or 24 bits,
// rows stored bottom-up, each padded to four bytes).
struct Bmp {
    std::string bytes;
    std::uint32_t u32(std::size_t at) const {
        return std::uint32_t(std::uint8_t(bytes.at(at))) |
               std::uint32_t(std::uint8_t(bytes.at(at + 1))) << 8 |
               std::uint32_t(std::uint8_t(bytes.at(at + 2))) << 16 |
               std::uint32_t(std::uint8_t(bytes.at(at + 3))) << 24;
    }
    bool valid() const { return bytes.size() > 54 && bytes[0] == 'B' && bytes[1] == 'M'; }
    int width() const { return int(u32(18)); }
    int height() const { return int(u32(22)); }
    int bits() const { return std::uint8_t(bytes.at(28)) | std::uint8_t(bytes.at(29)) << 8; }
    // Red, green, blue as 0xRRGGBB.
    std::uint32_t colour(int x, int y) const {
        const std::size_t stride = (std::size_t(width()) * bits() + 31) / 32 * 4;
        const std::size_t row = u32(10) + std::size_t(height() - 1 - y) * stride;
        if (bits() == 24) {
            const std::size_t at = row + std::size_t(x) * 3;
            return u32(at) & 0xFFFFFF;
        }
        std::size_t index = 0;
        if (bits() == 8) index = std::uint8_t(bytes.at(row + std::size_t(x)));
        else index = (std::uint8_t(bytes.at(row + std::size_t(x) / 2)) >> (x % 2 ? 0 : 4)) & 15;
        const std::size_t palette = 14 + u32(14);
        return u32(palette + 4 * index) & 0xFFFFFF;  // stored blue, green, red, 0
    }
};

Bmp read_bmp(const std::string& path) { return Bmp{test::read_file(path)}; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Characters of a UTF-8 line (the grid file shows the PC's box and block characters).
std::size_t characters(const std::string& line) {
    std::size_t count = 0;
    for (char c : line) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

void expect_grid_file(const std::string& path, std::size_t rows) {
    const auto lines = lines_of(test::read_file(path));
    ASSERT_EQ(lines.size(), rows) << path;
    for (const auto& line : lines) EXPECT_EQ(characters(line), 80u) << path << ": '" << line << "'";
}

std::map<std::string, std::string> demo_env(const std::string& keys) {
    return {{"DSP_KEYS", keys}, {"DSPCOM", "sim"}};
}

TEST(HeadlessDemo, StepsThroughEveryModeWithSnapshots) {
    test::TempDir dir;
    auto env = demo_env("{snap text}x{snap colour}x{snap grey}x{snap ramp}x"
                        "{wait 0.2}{snap level}x{Esc}");
    env["DSP_TRACE"] = dir.file("trace.txt");
    env["DSP_SNAPSHOT"] = dir.file("end.bmp");
    const auto result = test::run("dsp-demo", {}, env, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;

    struct Shot {
        std::string bmp, txt;
        int width, height;
        std::size_t rows;
    };
    const Shot shots[] = {
        {"text.bmp", "text.txt", 640, 400, 25},     {"colour.bmp", "colour.txt", 640, 480, 30},
        {"grey.bmp", "grey.txt", 640, 480, 30},     {"ramp.bmp", "ramp.txt", 320, 200, 25},
        {"level.bmp", "level.txt", 640, 480, 30},   {"end.bmp", "end.bmp.txt", 640, 480, 30},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.bmp);
        const Bmp bmp = read_bmp(dir.file(shot.bmp));
        ASSERT_TRUE(bmp.valid());
        EXPECT_EQ(bmp.width(), shot.width);
        EXPECT_EQ(bmp.height(), shot.height);
        expect_grid_file(dir.file(shot.txt), shot.rows);
    }
    EXPECT_NE(test::text_row(test::read_file(dir.file("text.txt")), 2)
                  .find("The 80 x 25 text screen: the 16 text colours"),
              std::string::npos);
    EXPECT_EQ(test::text_row(test::read_file(dir.file("colour.txt")), 1)
                  .rfind("The 640 x 480 screen", 0),
              0u);

    // Colour box 1 (x 68 to 99, y 41 to 70) is EGA blue, then grey level 7 of 63.
    EXPECT_EQ(read_bmp(dir.file("colour.bmp")).colour(80, 60), 0x0000AAu);
    EXPECT_EQ(read_bmp(dir.file("grey.bmp")).colour(80, 60), 0x1C1C1Cu);
    EXPECT_EQ(read_bmp(dir.file("grey.bmp")).colour(32 + 15 * 36 + 5, 60), 0xFFFFFFu);
    // The level bar is centred on x = 320 in light cyan or light red; the field beside it is black.
    const Bmp level = read_bmp(dir.file("level.bmp"));
    EXPECT_TRUE(level.colour(320, 241) == 0x55FFFFu || level.colour(320, 241) == 0xFF5555u);
    EXPECT_EQ(level.colour(191, 235), 0x55FF55u);  // the left limit mark

    const auto trace = lines_of(test::read_file(dir.file("trace.txt")));
    auto position = [&](const std::string& line) {
        for (std::size_t i = 0; i < trace.size(); ++i)
            if (trace[i] == line) return int(i);
        return -1;
    };
    auto starting = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < trace.size(); ++i)
            if (trace[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    };
    EXPECT_GE(position("mode text80x25"), 0);
    EXPECT_GT(position("mode 640x480x16"), position("mode text80x25"));
    EXPECT_GT(position("attribute 15 15"), position("mode 640x480x16"));
    EXPECT_GT(position("dac 15 63 63 63"), position("attribute 15 15"));
    EXPECT_GT(position("mode 320x200x256"), position("dac 15 63 63 63"));
    EXPECT_GT(starting("open "), position("mode 320x200x256"));
    EXPECT_NE(trace.at(size_t(starting("open "))).find(": 115200 , n , 8, 1, ds, cs , cd , me , fe"),
              std::string::npos);
    EXPECT_GT(starting("close "), starting("open "));
    EXPECT_GT(position("tone 1750 2"), starting("close "));
}

TEST(HeadlessDemo, ScriptThatRunsOutEndsTheRunWithItsSnapshot) {
    test::TempDir dir;
    auto env = demo_env("x");
    env["DSP_SNAPSHOT"] = dir.file("end");
    const auto result = test::run("dsp-demo", {}, env, dir.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("dsp-demo: the run waits for a key that DSP_KEYS never gives"),
              std::string::npos)
        << result.err;
    // The screen it waited on is the 640 x 480 one.
    EXPECT_EQ(read_bmp(dir.file("end")).width(), 640);
    expect_grid_file(dir.file("end.txt"), 30);
}

TEST(HeadlessDemo, RefusedSettingsEndTheRunBeforeItStarts) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string message;
    };
    const Case cases[] = {
        {{{"DSP_KEYS", "x{Bogus}x"}}, "dsp-demo: DSP_KEYS: bad token '{Bogus}' at position 2"},
        {{{"DSP_KEYS", "x{wait 1"}}, "dsp-demo: DSP_KEYS: bad token '{wait 1' at position 2"},
        {{{"DSP_KEYS", "x"}, {"DSP_LIMIT", "soon"}}, "DSP_LIMIT=soon"},
        {{{"DSP_KEYS", "x"}, {"DSP_TRACE", "/nonexistent/dir/trace"}}, "/nonexistent/dir/trace"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        auto env = c.env;
        env["DSP_SNAPSHOT"] = dir.file("end");
        const auto result = test::run("dsp-demo", {}, env, dir.path());
        SCOPED_TRACE(result.err);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.file("end")));  // nothing was shown
    }
}

TEST(HeadlessDemo, LimitEndsALongVirtualRun) {
    test::TempDir dir;
    auto env = demo_env("x{wait 50}x");
    env["DSP_LIMIT"] = "10";
    const auto result = test::run("dsp-demo", {}, env, dir.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("dsp-demo: the run passed DSP_LIMIT=10 virtual seconds"),
              std::string::npos)
        << result.err;
}

// A converter on a real device that sends nothing: the run waits in the kernel, and Ctrl+C
// SIGTERM or a closing terminal ends it cleanly with the port closed, its status 128 + the
// signal as the shells give it.
TEST(HeadlessDemo, SignalEndsAWaitOnASilentDeviceWithThePortClosed) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    for (const auto& [signal_number, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signal_number);
        test::TempDir dir;
        std::map<std::string, std::string> env{
            {"DSP_KEYS", "xxxx"}, {"DSPCOM", device}, {"DSP_TRACE", dir.file("trace")}};
        const auto result = test::run("dsp-demo", {}, env, dir.path(), "", 20, signal_number, 0.5);
        EXPECT_EQ(result.exit_code, status) << result.err;
        const std::string trace = test::read_file(dir.file("trace"));
        EXPECT_NE(trace.find("open "), std::string::npos) << trace;
        EXPECT_NE(trace.find("close "), std::string::npos) << trace;
    }
    close(master);
}

// On a real device the clock is the wall clock's, and a wait for data that never comes is a
// look at the keyboard like any other: the script goes on (a snapshot, the Esc that ends the
// wait) and DSP_LIMIT ends the run.
TEST(HeadlessOnASilentDevice, TheScriptGoesOnAndTheLimitEndsTheWait) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    struct Case {
        std::string keys, limit;
        int exit_code;
        std::string report;
    };
    const Case cases[] = {
        {"{Enter}{Enter}{wait 0.5}{snap waiting}", "2", 2, "linev: the run passed DSP_LIMIT=2 seconds"},
        {"{Enter}{Enter}{wait 0.5}{snap waiting}{wait 2}{Esc}", "30", 0, "no data arriving from " + device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        test::TempDir dir;
        const auto result = test::run("linev", {"quick"},
                                      {{"DSP_KEYS", c.keys}, {"DSPCOM", device}, {"DSP_LIMIT", c.limit}},
                                      dir.path(), "", 20);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.report), std::string::npos) << result.err;
        EXPECT_EQ(read_bmp(dir.file("waiting.bmp")).width(), 640);
    }
    close(master);
}

// What a scripted run could not do is said once, at its end: a trace that could not be
// written, a script item the run never reached.
TEST(HeadlessReports, ALostTraceAndAnUnreachedSnapshotAreSaid) {
    test::TempDir dir;
    const test::SmallDisk disk(0);  // every write fails
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here (needs root)";
    const std::string full = disk.file("full");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string report;
    };
    const Case cases[] = {
        {"linev", {"quick"}, {{"DSP_KEYS", "{Enter}{Enter}{wait 1}{Esc}"}, {"DSP_TRACE", full}},
         "linev: DSP_TRACE: cannot write " + full + ": No space left on device"},
        {"recorder", {"rec"}, {{"DSP_KEYS", "{Enter}10{Enter}{snap after}"}},
         "recorder: DSP_KEYS: the run ended before {snap after}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto env = c.env;
        env["DSPCOM"] = "sim";
        const auto result = test::run(c.program, c.args, env, dir.path());
        EXPECT_EQ(result.exit_code, 2) << result.err;
        const std::size_t at = result.err.find(c.report);
        EXPECT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind(c.report), at) << result.err;  // once
    }
}

TEST(HeadlessDemo, HelpPrintsAndTouchesNothing) {
    test::TempDir dir;
    auto env = demo_env("");
    env["DSP_SNAPSHOT"] = dir.file("end");
    const auto result = test::run("dsp-demo", {"--help"}, env, dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("dsp-demo: ", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("end")));
}

// The machine inside the test executable: the script's timing, snapshots at an empty
// keyboard, line entry drawn on the 640 x 480 screen, and the mouse.
TEST(ScriptedMachine, KeysWithoutWaitsArriveTogetherAndWaitsMoveTheClock) {
    start_test_machine("ab{wait 2}c{wait 0.5}{mouse 700,12}{down}d");
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(machine().keys.size(), 2u);
    EXPECT_EQ(read_key(), "a");
    EXPECT_EQ(inkey(), "b");
    EXPECT_EQ(inkey(), "");
    EXPECT_LT(elapsed_seconds(), 0.1);
    EXPECT_EQ(read_key(), "c");
    EXPECT_NEAR(elapsed_seconds(), 2.0, 0.01);
    mouse_set_horizontal_range(600, 100);  // either order
    EXPECT_EQ(read_key(), "d");
    EXPECT_NEAR(elapsed_seconds(), 2.5, 0.01);
    const MouseState mouse = mouse_read();
    EXPECT_EQ(mouse.x, 600);
    EXPECT_EQ(mouse.y, 12);
    EXPECT_EQ(mouse.buttons, 1);
    EXPECT_THROW(read_key(), ScriptedRunError);
    // Tones and the one-second wait move the virtual clock by their length.
    const double before = time_of_day_seconds();
    sound_tone(400, 18.2);
    wait_one_second();
    EXPECT_NEAR(time_of_day_seconds() - before, 2.0, 1e-9);
}

TEST(ScriptedMachine, WaitingForAKeyEndsWithTheKeyOrAfterItsTime) {
    start_test_machine("{wait 2.5}a");
    EXPECT_FALSE(wait_for_key(1.0));  // the key comes later
    EXPECT_NEAR(elapsed_seconds(), 1.0, 1e-9);
    EXPECT_TRUE(wait_for_key(5.0));   // it comes 1.5 s into this wait, and is not read
    EXPECT_NEAR(elapsed_seconds(), 2.5, 1e-6);
    EXPECT_EQ(inkey(), "a");
    EXPECT_FALSE(wait_for_key(0.5));  // no more keys: the whole wait passes, no error
    EXPECT_NEAR(elapsed_seconds(), 3.0, 1e-6);
}

TEST(ScriptedMachine, SnapshotIsTakenWhenTheProgramLooksAtAnEmptyKeyboard) {
    test::TempDir dir;
    start_test_machine("a{snap " + dir.file("shot") + "}b");
    set_screen_mode(ScreenMode::graphics_640x480x16);
    EXPECT_TRUE(key_waiting());
    EXPECT_FALSE(std::filesystem::exists(dir.file("shot.bmp")));  // "a" not yet taken
    EXPECT_EQ(read_key(), "a");
    print("after a");
    EXPECT_EQ(read_key(), "b");
    ASSERT_TRUE(std::filesystem::exists(dir.file("shot.bmp")));
    EXPECT_EQ(test::text_row(test::read_file(dir.file("shot.txt")), 1).substr(0, 8), "after a ");
}

TEST(ScriptedMachine, LineInputEchoesEditsAndDrawsOnTheGraphicsScreen) {
    start_test_machine("12{Backspace}{Left}{Esc}3x{Backspace}{Enter}");
    set_screen_mode(ScreenMode::graphics_640x480x16);
    set_text_colour(14);
    locate(3, 10);
    print("N? ");
    EXPECT_EQ(line_input(), "13");
    EXPECT_EQ(cursor_row(), 4);
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(test::text_row(text_grid().as_text(), 3).substr(9, 7), "N? 13  ");
    // The "3" typed over the removed "2" has ink in colour 14; the removed "x" left none.
    auto ink_in_cell = [](int row, int column) {
        int ink = 0;
        for (int y = (row - 1) * 16; y < row * 16; ++y)
            for (int x = (column - 1) * 8; x < column * 8; ++x) ink += graphics().pixel(x, y) == 14;
        return ink;
    };
    EXPECT_GT(ink_in_cell(3, 13), 0);
    EXPECT_GT(ink_in_cell(3, 14), 0);
    EXPECT_EQ(ink_in_cell(3, 15), 0);
}

TEST(ScriptedMachine, PrintingOnTheBottomRowScrollsThePixelsWithTheText) {
    start_test_machine();
    set_screen_mode(ScreenMode::graphics_640x480x16);
    graphics().set_pixel(100, 100, 9);
    locate(30, 1);
    print("bottom");
    EXPECT_EQ(graphics().pixel(100, 100), 9);  // no line end, no scroll
    print_line();
    EXPECT_EQ(graphics().pixel(100, 100 - 16), 9);
    EXPECT_EQ(graphics().pixel(100, 100), 0);
    EXPECT_EQ(test::text_row(text_grid().as_text(), 29).substr(0, 6), "bottom");
}

}  // namespace
}  // namespace dsp
