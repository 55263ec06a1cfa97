// dsp-converter, the converter on a pseudo-terminal, read through the real serial backend:
// the device it names opens, a minute of its stream arrives without a byte lost or
// reordered, and it stops cleanly on a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fault.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "test_support.h"

extern char** environ;

namespace dsp {
namespace {

// The tool running in the background, its standard output on a pipe.
class ConverterTool {
public:
    explicit ConverterTool(const std::vector<std::string>& args) {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        std::vector<std::string> words{test::program_path("dsp-converter")};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        out_fd_ = pipe_fds[0];
    }
    ~ConverterTool() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) close(out_fd_);
    }
    ConverterTool(const ConverterTool&) = delete;
    ConverterTool& operator=(const ConverterTool&) = delete;

    // The first line of standard output ("" when none comes within a few seconds).
    std::string first_line() {
        std::string line;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < give_up) {
            pollfd entry{out_fd_, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) continue;
            char c;
            if (read(out_fd_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return "";
    }
    // Sends the signal and returns the exit status (128 + signal when killed by one).
    int stop(int signal_number) {
        kill(pid_, signal_number);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
};

bool have_tool() { return std::filesystem::exists(test::program_path("dsp-converter")); }

// Bytes without a period shorter than the file: a fixed pseudo-random sequence, in which
// the first eight bytes received find their one place.
std::vector<std::uint8_t> unrepeating_pattern(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = 2463534242u;
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = std::uint8_t(state >> 24);
    }
    return bytes;
}

TEST(ConverterTool, NamesAnOpenableDeviceAndStopsCleanly) {
    if (!have_tool()) GTEST_SKIP() << "dsp-converter not built";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--rate", "2500"}, {"--silent"}}) {
        SCOPED_TRACE(args.empty() ? "default" : args[0]);
        ConverterTool tool(args);
        const std::string device = tool.first_line();
        ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
        start_test_machine();
        machine().virtual_time = false;
        EXPECT_NO_THROW(check_converter(device));
        EXPECT_EQ(tool.stop(SIGTERM), 0);
    }
    const test::RunResult help = test::run("dsp-converter", {"--help"}, {}, ".");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--file PATH"), std::string::npos);
    // The help's example of the first line has the first line's form: the device alone.
    const std::string example = "first line of output is the device alone, for example /dev/";
    EXPECT_NE(help.out.find(example), std::string::npos) << help.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--file", "/no/such.dat"}, {"--rate", "20000"}, {"--bogus"}}) {
        const test::RunResult refused = test::run("dsp-converter", args, {}, ".");
        EXPECT_EQ(refused.exit_code, 1) << args[0];
        EXPECT_NE(refused.err.find(args.back()), std::string::npos) << refused.err;
    }
}

// A minute at 10000 bytes per second through the pseudo-terminal and the real backend.
TEST(ConverterTool, AMinuteOfStreamArrivesWithoutALostOrReorderedByte) {
    if (!have_tool()) GTEST_SKIP() << "dsp-converter not built";
    test::TempDir dir;
    const std::vector<std::uint8_t> pattern = unrepeating_pattern(250000);  // 25 s, looped
    test::write_file(dir.file("pattern.dat"), std::string(pattern.begin(), pattern.end()));
    ConverterTool tool({"--file", dir.file("pattern.dat"), "--rate", "10000"});
    const std::string device = tool.first_line();
    ASSERT_FALSE(device.empty());

    start_test_machine();
    machine().virtual_time = false;
    constexpr std::size_t total = 600000;
    std::vector<std::uint8_t> received(total);
    serial_open(device, monitor_settings);
    for (std::uint8_t& byte : received) byte = serial_read_next();
    serial_close();
    EXPECT_EQ(tool.stop(SIGINT), 0);

    std::vector<std::size_t> starts;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        std::size_t k = 0;
        while (k < 8 && pattern[(p + k) % pattern.size()] == received[k]) ++k;
        if (k == 8) starts.push_back(p);
    }
    ASSERT_EQ(starts.size(), 1u) << "the first bytes received are not a stretch of the file";
    std::size_t wrong = 0, first_wrong = 0;
    for (std::size_t i = 0; i < total; ++i)
        if (received[i] != pattern[(starts[0] + i) % pattern.size()] && wrong++ == 0) first_wrong = i;
    EXPECT_EQ(wrong, 0u) << "first byte out of its place: " << first_wrong;
    start_test_machine();
}

}  // namespace
}  // namespace dsp
