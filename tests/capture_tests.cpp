// The serial link as capture and the level monitor use it. Capture: byte values, the mean
// over the decimation factor, the positions written and kept, the modem-control writes around
// a block. The monitor on the port: its keys while data flows. And the real serial backend
// through a pseudo-terminal: a bursty stream captured without loss, the monitor's waits on a
// converter that sends nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/capture.h"
#include "fault.h"
#include "link/level_monitor.h"
#include "live/live_state.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "link/startup.h"
#include "test_support.h"

namespace dsp {
namespace {

std::vector<float> block_from(const std::vector<std::uint8_t>& bytes, int n, int d) {
    std::vector<float> buffer(2 * std::size_t(n) + 3, 99.0f);
    std::size_t next = 0;
    fill_block(buffer.data(), n, d, [&] { return bytes.at(next++); });
    EXPECT_EQ(next, std::size_t(n) * std::size_t(d < 1 ? 1 : d)) << "bytes taken";
    return buffer;
}

TEST(FillBlock, BytesBecomeValuesAroundMidScale) {
    const auto buffer = block_from({128, 0, 255, 130, 126, 128, 1, 254}, 8, 1);
    const float expected[8] = {0, -128, 127, 2, -2, 0, -127, 126};
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(buffer[2 * m + 1], expected[m]) << "real part of point " << m;
        EXPECT_EQ(buffer[2 * m + 2], 0.0f) << "imaginary part of point " << m;
    }
    EXPECT_EQ(buffer[0], 99.0f);   // position 0 is never written
    EXPECT_EQ(buffer[17], 99.0f);  // positions above 2N keep what they held
    EXPECT_EQ(buffer[18], 99.0f);
}

TEST(FillBlock, EachPointIsTheMeanOfDConsecutiveValues) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int d;
        std::vector<float> points;
    };
    for (const Case& c : {Case{{130, 131, 126}, 3, {1.0f}},
                          Case{{130, 131, 126, 0, 0, 0}, 3, {1.0f, -128.0f}},
                          Case{{129, 130, 131, 132}, 2, {1.5f, 3.5f}},
                          Case{{200, 100}, 1, {72.0f, -28.0f}},
                          Case{{200, 100}, 0, {72.0f, -28.0f}},    // below 1 counts as 1
                          Case{{200, 100}, -3, {72.0f, -28.0f}}}) {
        const int n = int(c.points.size());
        const auto buffer = block_from(c.bytes, n, c.d);
        for (int m = 0; m < n; ++m) EXPECT_NEAR(buffer[2 * m + 1], c.points[m], 1e-5) << "d " << c.d;
    }
}

// The modem-control register's values in a trace ("mcr 3", "mcr 0B", ...).
std::vector<int> mcr_values(const std::string& trace_path) {
    std::vector<int> values;
    std::istringstream trace(test::read_file(trace_path));
    for (std::string line; std::getline(trace, line);)
        if (line.rfind("mcr ", 0) == 0) values.push_back(int(std::strtol(line.c_str() + 4, nullptr, 16)));
    return values;
}

// A headless machine whose converter streams a stored sample file, looping, with a trace.
class LinkFromFile : public ::testing::Test {
protected:
    void start(const std::vector<std::uint8_t>& bytes, std::string_view keys = {}) {
        test::write_file(source_, std::string(bytes.begin(), bytes.end()));
        setenv("DSPCOM", ("file:" + source_).c_str(), 1);
        setenv("DSP_TRACE", trace_.c_str(), 1);
        start_test_machine(keys);
        set_screen_mode(ScreenMode::graphics_640x480x16);
        require_dspcom(2);
        find_port_and_hold_lines();
    }
    std::vector<std::string> trace_lines(std::string_view starting_with) const {
        std::vector<std::string> lines;
        std::istringstream trace(test::read_file(trace_));
        for (std::string line; std::getline(trace, line);)
            if (line.rfind(starting_with, 0) == 0) lines.push_back(line);
        return lines;
    }
    void TearDown() override {
        unsetenv("DSPCOM");
        unsetenv("DSP_TRACE");
        start_test_machine();
        decimation = 1;
    }
    test::TempDir dir_;
    std::string source_ = dir_.file("source.dat");
    std::string trace_ = dir_.file("trace.txt");
};

TEST_F(LinkFromFile, ReadsConsecutiveSamplesAndKeepsTheRestOfTheBuffer) {
    // A stream of period 3: any three consecutive bytes average to 1, and in the block
    // without averaging each value follows its predecessor in the cycle 2, 3, -2.
    start({130, 131, 126});
    transform_buffer.fill(55.0f);
    decimation = 1;
    capture_block(64);
    EXPECT_EQ(transform_buffer[0], 55.0f);
    EXPECT_EQ(transform_buffer[129], 55.0f);
    const auto follows = [](float value) { return value == 2 ? 3.0f : value == 3 ? -2.0f : 2.0f; };
    for (int m = 0; m < 64; ++m) {
        EXPECT_EQ(transform_buffer[2 * m + 2], 0.0f);
        if (m > 0) {
            EXPECT_EQ(transform_buffer[2 * m + 1], follows(transform_buffer[2 * m - 1])) << m;
        }
    }
    const auto before = transform_buffer;
    decimation = 3;
    capture_block(8);
    for (int m = 0; m < 8; ++m) EXPECT_NEAR(transform_buffer[2 * m + 1], 1.0f, 1e-6) << m;
    // N = 8 writes positions 1 to 16 only.
    for (std::size_t i = 17; i < transform_buffer.size(); ++i)
        ASSERT_EQ(transform_buffer[i], before[i]) << "position " << i;
    EXPECT_FALSE(serial_is_open());
}

TEST_F(LinkFromFile, HoldsDtrAndRtsBeforeAndAfterEveryBlock) {
    start({128});
    EXPECT_EQ(mcr_values(trace_), (std::vector<int>{3}));
    capture_block(8);
    capture_block(8);
    // program 3, open 0B, close with "dt" 1, program 3 -- for each block.
    EXPECT_EQ(mcr_values(trace_), (std::vector<int>{3, 3, 0x0B, 1, 3, 3, 0x0B, 1, 3}));
    EXPECT_EQ(modem_control_register(), 3);
}

TEST_F(LinkFromFile, BlockTooLargeForTheBufferIsAFaultAndTouchesNothing) {
    start({128});
    transform_buffer.fill(7.0f);
    EXPECT_THROW(capture_block(16384), Fault);
    EXPECT_EQ(transform_buffer[1], 7.0f);
    EXPECT_EQ(mcr_values(trace_), (std::vector<int>{3}));
}

// The monitor on the port, fed by the file.
TEST_F(LinkFromFile, MonitorAnyKeyEndsTheMonitorWhichLeavesItsBarAndThePortClosed) {
    start({0}, "{wait 0.05}x");
    input_level_monitor();
    // The byte 0 is full scale: the bar fills the field in red between the limit marks.
    for (int x = 191; x <= 449; ++x)
        EXPECT_EQ(graphics().pixel(x, 241), x == 191 || x == 449 ? 10 : 12) << x;
    EXPECT_FALSE(key_waiting());  // the key that ended the monitor is consumed
    EXPECT_FALSE(serial_is_open());
    EXPECT_EQ(modem_control_register(), 3);
    const auto opens = trace_lines("open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].find(std::string(monitor_settings)), std::string::npos) << opens[0];
    // find_port 3; then 3, open 0B, close without "dt" 0, 3.
    EXPECT_EQ(mcr_values(trace_), (std::vector<int>{3, 3, 0x0B, 0, 3}));
}

TEST_F(LinkFromFile, MonitorOneEscEndsTheMonitorASecondWaitingEscEndsTheProgram) {
    struct Case {
        const char* keys;
        bool read_key_after_loop;
        bool ends_program;
        bool key_left;
    };
    for (const Case& c : {Case{"{wait 0.05}{Esc}", true, false, false},
                          Case{"{wait 0.05}{Esc}{Esc}", true, true, false},
                          Case{"{wait 0.05}x{Esc}", true, true, false},
                          Case{"{wait 0.05}{Esc}x", true, false, false},
                          Case{"{wait 0.05}{Esc}{Esc}", false, false, true},
                          Case{"{wait 0.05}{F1}", true, false, false}}) {
        SCOPED_TRACE(std::string(c.keys) + (c.read_key_after_loop ? "" : " without step 5"));
        start({128}, c.keys);
        LevelMonitorOptions options;
        options.read_key_after_loop = c.read_key_after_loop;
        bool ended = false;
        try {
            input_level_monitor(options);
        } catch (const EndProgram&) {
            ended = true;
        }
        EXPECT_EQ(ended, c.ends_program);
        EXPECT_EQ(key_waiting(), c.key_left);
        EXPECT_FALSE(serial_is_open());
        EXPECT_EQ(modem_control_register(), 3);
    }
}

TEST_F(LinkFromFile, MonitorRiverDrawsItsOwnLevelDisplay) {
    start({3}, "{wait 0.05}x");
    std::vector<int> levels;
    int marks = 0;
    LevelMonitorOptions options;
    options.draw_level = [&](int level) { levels.push_back(level); };
    options.draw_limit_marks = [&] { ++marks; };
    input_level_monitor(options);
    EXPECT_EQ(marks, 1);
    ASSERT_FALSE(levels.empty());
    for (int level : levels) EXPECT_EQ(level, 125);
    EXPECT_EQ(graphics().pixel(320, 241), 0);  // nothing of the 640 x 480 bar
    EXPECT_EQ(graphics().pixel(191, 241), 0);
}

// A pseudo-terminal standing in for the converter: a thread writes bytes in bursts, as a USB
// adapter hands them over, from a given moment on until the converter is destroyed.
class PtyConverter {
public:
    PtyConverter() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        path_ = ptsname(master_);
        // Raw from the start, so nothing waits for a line end or echoes.
        int slave = open(path_.c_str(), O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            termios t{};
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            close(slave);
        }
    }
    ~PtyConverter() {
        stop_ = true;
        if (writer_.joinable()) writer_.join();
        if (master_ >= 0) close(master_);
    }
    const std::string& path() const { return path_; }
    // counting: the bytes 0, 1, 2, ... 255, 0, ...; otherwise mid-scale (128) only.
    void send(bool counting, int burst_bytes, std::chrono::microseconds every,
              std::chrono::milliseconds delay = {}) {
        writer_ = std::thread([=, this] {
            const auto due = std::chrono::steady_clock::now() + delay;
            while (!stop_ && std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::uint8_t counter = 0;
            std::vector<std::uint8_t> burst(static_cast<std::size_t>(burst_bytes), 128);
            while (!stop_) {
                if (counting)
                    for (auto& b : burst) b = counter++;
                const ssize_t written = write(master_, burst.data(), burst.size());
                // Bytes the pty did not take are sent again, so the stream stays a counter.
                const int unsent = written < 0 ? burst_bytes : burst_bytes - int(written);
                counter = std::uint8_t(counter - unsent);
                std::this_thread::sleep_for(every);
            }
        });
    }

private:
    int master_ = -1;
    std::string path_;
    std::thread writer_;
    std::atomic<bool> stop_{false};
};

// A headless machine in real time on the pseudo-terminal, the port found.
void start_on_pty(const PtyConverter& converter, std::string_view keys = {}) {
    setenv("DSPCOM", converter.path().c_str(), 1);
    start_test_machine(keys);
    machine().virtual_time = false;  // a real device runs in real time
    set_screen_mode(ScreenMode::graphics_640x480x16);
    require_dspcom(2);
    find_port_and_hold_lines();
}

void stop_pty_machine() {
    unsetenv("DSPCOM");
    start_test_machine();
}

// The points of the block just captured from a counting converter that do not follow the
// point before them: 0 when the block is n consecutive bytes of the stream.
int counter_gaps(int n) {
    int gaps = 0;
    for (int m = 1; m < n; ++m) {
        const int previous = int(transform_buffer[2 * m - 1]) + 128;
        const int current = int(transform_buffer[2 * m + 1]) + 128;
        if (current != (previous + 1) % 256) ++gaps;
    }
    return gaps;
}

TEST(CaptureFromPty, EveryReadTakesTheNextByteOfABurstyStream) {
    PtyConverter converter;
    ASSERT_FALSE(converter.path().empty());
    start_on_pty(converter);
    converter.send(true, 64, std::chrono::microseconds(4000));  // 16000 bytes per second
    decimation = 1;
    for (int block = 0; block < 3; ++block) {
        capture_block(1024);
        // 1024 consecutive bytes of the counter: nothing of any burst was thrown away.
        EXPECT_EQ(counter_gaps(1024), 0) << "block " << block;
    }
    EXPECT_FALSE(serial_is_open());
    EXPECT_EQ(modem_control_register(), 3);
    stop_pty_machine();
}

// The capture sleeps for the bytes a block needs at the rate it expects: a converter far
// slower or faster than the rate the program was told, or one that says nothing for a while,
// still gives whole blocks of consecutive bytes, and the silence is reported meanwhile.
TEST(CaptureFromPty, BlocksStayWholeWhateverTheRateTheProgramWasTold) {
    struct Case {
        const char* what;
        double stated_hz;
        int burst_bytes;
        int every_us;
        int delay_ms;
        bool silence_reported;
    };
    const Case cases[] = {
        {"bytes ten times slower than told", 10000, 10, 10000, 0, false},
        {"bytes faster than told (the sleep is bounded by the line's queue)", 1000, 64, 4000, 0, false},
        {"nothing for 2.5 s, then bytes", 10000, 20, 2000, 2500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyConverter converter;
        ASSERT_FALSE(converter.path().empty());
        start_on_pty(converter);
        state_converter_rate(c.stated_hz);
        converter.send(true, c.burst_bytes, std::chrono::microseconds(c.every_us),
                       std::chrono::milliseconds(c.delay_ms));
        decimation = 1;
        testing::internal::CaptureStderr();
        for (int block = 0; block < 2; ++block) {
            capture_block(512);
            EXPECT_EQ(counter_gaps(512), 0) << "block " << block;
        }
        const std::string reported = testing::internal::GetCapturedStderr();
        const std::string silence = "no data arriving from " + converter.path() + "\n";
        EXPECT_EQ(reported, c.silence_reported ? silence + "data arriving again from " + converter.path() + "\n" : "");
        EXPECT_EQ(machine().notice, "");
        state_converter_rate(0);
        stop_pty_machine();
    }
}


// The monitor on a converter that sends nothing until the test says so.
TEST(MonitorSilent, KeysTypedWhileNoByteArrivesTakeEffectWithTheNextByte) {
    struct Case {
        const char* keys;
        bool ends_program;
    };
    for (const Case& c : {Case{"{Esc}", true}, Case{"{Esc}x", false}, Case{"x{Esc}", true}}) {
        SCOPED_TRACE(c.keys);
        PtyConverter converter;
        ASSERT_FALSE(converter.path().empty());
        start_on_pty(converter, c.keys);
        converter.send(false, 1, std::chrono::milliseconds(10), std::chrono::milliseconds(150));
        bool ended = false;
        try {
            input_level_monitor();
        } catch (const EndProgram&) {
            ended = true;
        }
        EXPECT_EQ(ended, c.ends_program);
        if (!c.ends_program) {
            EXPECT_EQ(graphics().pixel(320, 241), 11);  // the byte was shown
        }
    }
    stop_pty_machine();
}

TEST(MonitorSilent, EscEndsTheProgramOnceTheConverterIsKnownSilent) {
    PtyConverter converter;
    ASSERT_FALSE(converter.path().empty());
    start_on_pty(converter, "{wait 2.3}{Esc}");
    // Should the Esc go unnoticed, a byte after 6 s ends the wait (and the Esc then ends
    // the program), so a fault shows as a late end rather than a hang.
    converter.send(false, 1, std::chrono::milliseconds(10), std::chrono::milliseconds(6000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(input_level_monitor(), EndProgram);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_FALSE(serial_is_open());
    stop_pty_machine();
}

TEST(MonitorSilent, KeysTypedMeanwhileDoNotHoldBackTheNoDataNotice) {
    PtyConverter converter;
    ASSERT_FALSE(converter.path().empty());
    // A key every 0.6 s ends each of the monitor's waits early; the converter is still
    // silent for 2 s and more, and the notice must say so.
    start_on_pty(converter, "{wait 0.6}a{wait 0.6}b{wait 0.6}c{wait 0.6}d");
    static bool reported;
    reported = false;
    set_silence_observer([](bool silent, const std::string&) { reported = reported || silent; });
    converter.send(false, 1, std::chrono::milliseconds(10), std::chrono::milliseconds(3000));
    input_level_monitor();
    set_silence_observer(nullptr);
    EXPECT_TRUE(reported);
    stop_pty_machine();
}

}  // namespace
}  // namespace dsp
