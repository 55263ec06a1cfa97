// The terminal screen seen from outside: recorder run on a pseudo-terminal, its output read
// back by a small terminal model of the test's own, keys typed into the pty, and the terminal
// settings compared before and after the program (normal end, Ctrl+C, a fatal signal); and
// recorder with standard input and output piped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace dsp::test {
namespace {

constexpr int screen_rows = 25, screen_columns = 80;

// What a terminal shows after the bytes written to it: cursor addressing, clearing, line
// ends and UTF-8 characters; colour and cursor-visibility sequences change nothing here.
class TerminalModel {
public:
    TerminalModel() { clear(); }

    void feed(std::string_view bytes) {
        pending_ += bytes;
        std::size_t at = 0;
        while (at < pending_.size()) {
            const auto byte = static_cast<unsigned char>(pending_[at]);
            if (byte == 0x1b) {
                if (at + 1 >= pending_.size()) break;
                if (pending_[at + 1] != '[') {
                    at += 2;
                    continue;
                }
                std::size_t end = at + 2;
                while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E)) ++end;
                if (end >= pending_.size()) break;
                control(pending_.substr(at + 2, end - at - 2), pending_[end]);
                at = end + 1;
            } else if (byte == '\r') {
                column_ = 1;
                ++at;
            } else if (byte == '\n') {
                if (++row_ > screen_rows) {
                    cells_.erase(cells_.begin(), cells_.begin() + screen_columns);
                    cells_.resize(std::size_t(screen_rows * screen_columns), " ");
                    row_ = screen_rows;
                }
                ++at;
            } else if (byte < 0x20) {
                ++at;
            } else {
                std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                if (at + length > pending_.size()) break;
                if (column_ <= screen_columns)
                    cells_[std::size_t((row_ - 1) * screen_columns + column_ - 1)] = pending_.substr(at, length);
                ++column_;
                at += length;
            }
        }
        pending_.erase(0, at);
    }

    // Row r (from 1), trailing blanks removed.
    std::string row(int r) const {
        std::string text;
        for (int c = 1; c <= screen_columns; ++c) text += cells_[std::size_t((r - 1) * screen_columns + c - 1)];
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }

private:
    void clear() {
        cells_.assign(std::size_t(screen_rows * screen_columns), " ");
        row_ = column_ = 1;
    }
    void control(const std::string& params, char final_byte) {
        if (final_byte == 'H') {
            int r = 1, c = 1;
            if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &r, &c);
            row_ = std::clamp(r, 1, screen_rows);
            column_ = std::clamp(c, 1, screen_columns);
        } else if (final_byte == 'J' && params == "2") {
            cells_.assign(std::size_t(screen_rows * screen_columns), " ");
        }
    }
    std::vector<std::string> cells_;
    std::string pending_;
    int row_ = 1, column_ = 1;
};

// A program of the suite on a fresh pseudo-terminal of 80 x 25.
class PtyRun {
public:
    PtyRun(const std::string& name, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
           const std::string& cwd) {
        std::map<std::string, std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq == std::string::npos || entry.rfind("DSP", 0) == 0) continue;
            environment[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        environment["TERM"] = "xterm";
        environment["SDL_AUDIODRIVER"] = "dummy";
        for (const auto& [key, value] : env) environment[key] = value;
        std::vector<std::string> env_strings;
        for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> arg_strings{program_path(name)};
        arg_strings.insert(arg_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : arg_strings) argv.push_back(s.data());
        argv.push_back(nullptr);

        winsize size{};
        size.ws_row = screen_rows;
        size.ws_col = screen_columns;
        // The settings are read before the program starts: once it runs it may change them
        // at any moment. The test keeps the terminal open as a user's shell does, so that
        // what the program leaves behind can still be read after it has gone.
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        tcgetattr(slave_, &before_);
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            if (login_tty(slave_) != 0) _exit(125);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    ~PtyRun() {
        if (pid_ > 0 && exit_code_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    std::string device() const { return slave_ >= 0 ? ttyname(slave_) : ""; }
    pid_t pid() const { return pid_; }

    // Reads the program's output until the screen satisfies the condition (or time runs out).
    bool read_until(const std::function<bool(const TerminalModel&)>& condition, double seconds = 15) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition(screen_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !read_some(int(left))) return condition(screen_);
        }
        return true;
    }

    void type(std::string_view keys) {
        ssize_t ignored = write(master_, keys.data(), keys.size());
        (void)ignored;
    }

    // Waits for the end, reading the rest of the output; the exit code or 128 + signal.
    int wait_for_exit(double seconds = 15) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                while (read_some(50)) {
                }
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exit_code_;
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            if (!read_some(50)) usleep(10000);
        }
    }

    termios settings_now() const {
        termios now{};
        if (tcgetattr(slave_, &now) != 0) ADD_FAILURE() << "the terminal's settings cannot be read: " << std::strerror(errno);
        return now;
    }
    const termios& settings_before() const { return before_; }
    const TerminalModel& screen() const { return screen_; }
    const std::string& output() const { return output_; }

private:
    bool read_some(int timeout_ms) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, std::size_t(got));
        screen_.feed(std::string_view(buffer, std::size_t(got)));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int exit_code_ = -1;
    termios before_{};
    TerminalModel screen_;
    std::string output_;
};

// Success, or the fields that differ, so that a failure says what was left changed.
::testing::AssertionResult same_settings(const termios& now, const termios& before) {
    std::string differences;
    const auto compare = [&](const char* name, tcflag_t a, tcflag_t b) {
        if (a != b) differences += std::string(" ") + name + " " + std::to_string(b) + " -> " + std::to_string(a);
    };
    compare("c_iflag", now.c_iflag, before.c_iflag);
    compare("c_oflag", now.c_oflag, before.c_oflag);
    compare("c_cflag", now.c_cflag, before.c_cflag);
    compare("c_lflag", now.c_lflag, before.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i)
        compare(("c_cc[" + std::to_string(i) + "]").c_str(), now.c_cc[i], before.c_cc[i]);
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "settings changed:" << differences;
}

const std::string file_prompt = "Filename for stored data    (.DAT)";

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(program_path("recorder"))) GTEST_SKIP() << "recorder is not built";
    }
    std::map<std::string, std::string> env() const { return {{"DSPCOM", "sim"}}; }
    TempDir dir;
};

TEST_F(TerminalTest, ScreenAndKeysOnAPseudoTerminalAndTheSettingsComeBack) {
    PtyRun recorder("recorder", {}, env(), dir.path());
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(7).find(file_prompt) == 14; }))
        << recorder.output();
    // While it runs, keys come one at a time without the terminal's echo; Ctrl+C still signals.
    const termios running = recorder.settings_now();
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(running.c_lflag & ISIG, 0u);
    EXPECT_EQ(recorder.screen().cursor_row(), 7);

    // Delete (127) edits the entry; CR ends it. The entries are echoed by the program itself.
    recorder.type("rex\x7f");
    recorder.type("c\r");
    ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(10).find("Decimation from") == 14; }))
        << recorder.output();
    EXPECT_EQ(recorder.screen().row(7).substr(14), file_prompt + "           rec");
    recorder.type("\r");
    ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(13).find("Number of samples") == 14; }));
    recorder.type("100\n");  // LF is Enter too
    EXPECT_EQ(recorder.wait_for_exit(), 0) << recorder.output();
    EXPECT_EQ(read_file(dir.file("rec.dat")).size(), 101u);
    EXPECT_EQ(recorder.screen().row(15).rfind("Collection time", 0), 0u) << recorder.output();
    // Colours are reset, the cursor is shown, and the shell's prompt comes below the screen.
    EXPECT_NE(recorder.output().rfind("\x1b[0m"), std::string::npos);
    EXPECT_GT(recorder.output().rfind("\x1b[?25h"), recorder.output().rfind("\x1b[?25l"));
    EXPECT_GT(recorder.screen().cursor_row(), 15);
    EXPECT_EQ(recorder.screen().cursor_column(), 1);
    EXPECT_TRUE(same_settings(recorder.settings_now(), recorder.settings_before()));
}

// A terminal may send any escape sequence; numbers too long for any key (here past a 32-bit
// integer) give no key and upset nothing: the entry around them is kept as typed.
TEST_F(TerminalTest, OverlongNumbersInEscapeSequencesGiveNoKey) {
    PtyRun recorder("recorder", {}, env(), dir.path());
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(7).find(file_prompt) == 14; }))
        << recorder.output();
    recorder.type("lo\x1b[99999999999~\x1b[1;99999999999Dng\r");
    ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(10).find("Decimation from") == 14; }))
        << recorder.output();
    recorder.type("\r");
    ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(13).find("Number of samples") == 14; }));
    recorder.type("10\r");
    EXPECT_EQ(recorder.wait_for_exit(), 0) << recorder.output();
    EXPECT_EQ(read_file(dir.file("long.dat")).size(), 11u);
    EXPECT_EQ(recorder.output().find("runtime error"), std::string::npos) << recorder.output();
}

// However the program ends, the terminal is given back as it was found.
TEST_F(TerminalTest, SettingsComeBackAfterCtrlCAndAfterAFatalSignal) {
    struct Case {
        std::string what;
        std::function<void(PtyRun&, pid_t)> stop;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"Ctrl+C", [](PtyRun& run, pid_t) { run.type("\x03"); }, 130},
        {"Ctrl+\\", [](PtyRun& run, pid_t) { run.type("\x1c"); }, 131},
        {"SIGABRT", [](PtyRun&, pid_t pid) { kill(pid, SIGABRT); }, 128 + SIGABRT},
    };
    for (const Case& c : cases) {
        PtyRun recorder("recorder", {}, env(), dir.path());
        ASSERT_TRUE(recorder.started());
        ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(7).find(file_prompt) == 14; }))
            << c.what << recorder.output();
        c.stop(recorder, recorder.pid());
        EXPECT_EQ(recorder.wait_for_exit(), c.exit_code) << c.what << recorder.output();
        EXPECT_TRUE(same_settings(recorder.settings_now(), recorder.settings_before())) << c.what;
        EXPECT_NE(recorder.output().rfind("\x1b[?25h"), std::string::npos) << c.what;
    }
}

// A terminal in use by a session is no converter. Named as one (a mistyped number, or a
// pseudo-terminal's number given again to a new window after a converter went away), it is
// refused and left as it was, another program's terminal as well as the program's own.
TEST_F(TerminalTest, ASessionsTerminalIsRefusedAsTheConverterAndLeftAsItIs) {
    if (!std::filesystem::exists(program_path("linev"))) GTEST_SKIP() << "linev is not built";
    PtyRun recorder("recorder", {}, env(), dir.path());
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(7).find(file_prompt) == 14; }))
        << recorder.output();
    const termios in_use = recorder.settings_now();
    const RunResult other = run("linev", {"quick"}, {{"DSPCOM", recorder.device()}, {"DSP_KEYS", "{Enter}{Enter}"}},
                                dir.path(), "", 20);
    EXPECT_EQ(other.exit_code, 1) << other.err;
    EXPECT_NE(other.err.find(recorder.device() + ": the terminal of a running session (process " +
                             std::to_string(recorder.pid()) + "), not a converter"),
              std::string::npos)
        << other.err;
    EXPECT_TRUE(same_settings(recorder.settings_now(), in_use));
    // Its keys still go to its own program.
    recorder.type("kept\r");
    EXPECT_TRUE(recorder.read_until([](const TerminalModel& s) { return s.row(10).find("Decimation from") == 14; }))
        << recorder.output();

    PtyRun own("linev", {"quick"}, {{"DSPCOM", "/dev/tty"}, {"DSP_VIDEO", "headless"}, {"DSP_KEYS", "{Enter}{Enter}"}},
               dir.path());
    ASSERT_TRUE(own.started());
    EXPECT_EQ(own.wait_for_exit(), 1) << own.output();
    EXPECT_NE(own.output().find("/dev/tty: the terminal of a running session"), std::string::npos) << own.output();
    EXPECT_TRUE(same_settings(own.settings_now(), own.settings_before()));
}

TEST_F(TerminalTest, PipedInputAndOutputGiveThePlainFinalScreen) {
    const RunResult result = run("recorder", {}, {{"DSP_VIDEO", ""}, {"DSPCOM", "sim"}}, dir.path(), "piped\r\n3\n10\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_NE(result.out.find("              " + file_prompt + "           piped\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Collection time"), std::string::npos) << result.out;
    EXPECT_EQ(read_file(dir.file("piped.dat")).size(), 11u);  // CR LF is one Enter

    // Input that ends before the questions are answered ends the program with a report
    // instead of waiting for keys that cannot come.
    const RunResult short_input = run("recorder", {}, {{"DSP_VIDEO", ""}, {"DSPCOM", "sim"}}, dir.path(), "short\n", 20);
    EXPECT_EQ(short_input.exit_code, 1) << short_input.err;
    EXPECT_NE(short_input.err.find("Error 62"), std::string::npos) << short_input.err;
}

}  // namespace
}  // namespace dsp::test
