// Capture of a block: byte values, the mean over the decimation factor, the positions written
// and kept, the modem-control writes around a block, and the real serial backend through a
// pseudo-terminal streaming in bursts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "fault.h"
#include "live_state.h"
#include "platform/machine.h"
#include "platform/serial.h"
#include "startup.h"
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
    const std::string text = test::read_file(trace_path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("mcr ", 0) == 0) values.push_back(int(std::strtol(line.c_str() + 4, nullptr, 16)));
        start = end + 1;
    }
    return values;
}

class CaptureFromFile : public ::testing::Test {
protected:
    void start(const std::vector<std::uint8_t>& bytes) {
        test::write_file(source_, std::string(bytes.begin(), bytes.end()));
        setenv("DSPCOM", ("file:" + source_).c_str(), 1);
        setenv("DSP_TRACE", trace_.c_str(), 1);
        start_test_machine();
        require_dspcom(2);
        find_port_and_hold_lines();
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

TEST_F(CaptureFromFile, ReadsConsecutiveSamplesAndKeepsTheRestOfTheBuffer) {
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
        if (m > 0) EXPECT_EQ(transform_buffer[2 * m + 1], follows(transform_buffer[2 * m - 1])) << m;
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

TEST_F(CaptureFromFile, HoldsDtrAndRtsBeforeAndAfterEveryBlock) {
    start({128});
    EXPECT_EQ(mcr_values(trace_), (std::vector<int>{3}));
    capture_block(8);
    capture_block(8);
    // program 3, open 0B, close with "dt" 1, program 3 -- for each block.
    EXPECT_EQ(mcr_values(trace_), (std::vector<int>{3, 3, 0x0B, 1, 3, 3, 0x0B, 1, 3}));
    EXPECT_EQ(modem_control_register(), 3);
}

TEST_F(CaptureFromFile, BlockTooLargeForTheBufferIsAFaultAndTouchesNothing) {
    start({128});
    transform_buffer.fill(7.0f);
    EXPECT_THROW(capture_block(16384), Fault);
    EXPECT_EQ(transform_buffer[1], 7.0f);
    EXPECT_EQ(mcr_values(trace_), (std::vector<int>{3}));
}

// A pseudo-terminal standing in for the converter: a thread writes a counting byte pattern in
// bursts, as a USB adapter hands bytes over.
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
    void stream(int burst_bytes, std::chrono::microseconds every) {
        writer_ = std::thread([this, burst_bytes, every] {
            std::uint8_t counter = 0;
            std::vector<std::uint8_t> burst(std::size_t(burst_bytes));
            while (!stop_) {
                for (auto& b : burst) b = counter++;
                ssize_t written = write(master_, burst.data(), burst.size());
                if (written < 0) counter = std::uint8_t(counter - burst_bytes);  // try again
                else counter = std::uint8_t(counter - (burst_bytes - written));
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

TEST(CaptureFromPty, EveryReadTakesTheNextByteOfABurstyStream) {
    PtyConverter converter;
    ASSERT_FALSE(converter.path().empty());
    setenv("DSPCOM", converter.path().c_str(), 1);
    start_test_machine();
    machine().virtual_time = false;  // a real device runs in real time
    require_dspcom(2);
    find_port_and_hold_lines();
    converter.stream(64, std::chrono::microseconds(4000));  // 16000 bytes per second
    decimation = 1;
    for (int block = 0; block < 3; ++block) {
        capture_block(1024);
        // 1024 consecutive bytes of the counter: nothing of any burst was thrown away.
        int gaps = 0;
        for (int m = 1; m < 1024; ++m) {
            const int previous = int(transform_buffer[2 * m - 1]) + 128;
            const int current = int(transform_buffer[2 * m + 1]) + 128;
            if (current != (previous + 1) % 256) ++gaps;
        }
        EXPECT_EQ(gaps, 0) << "block " << block;
    }
    EXPECT_FALSE(serial_is_open());
    EXPECT_EQ(modem_control_register(), 3);
    unsetenv("DSPCOM");
    start_test_machine();
}

}  // namespace
}  // namespace dsp
