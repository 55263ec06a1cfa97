// Programs of the suite started in the background (a recorder and a linev at once, a
// converter tool), and the counting pattern whose stretches show a lost or repeated byte.
//
//   Background recorder("recorder", {"rec"}, {{"DSPCOM", device}}, dir.path(), out, err);
//   recorder.signal(SIGINT);
//   EXPECT_EQ(recorder.wait_exit(10), 130);
//   EXPECT_GE(stretch_offset(counting_pattern(), read_file(dir.file("rec.dat")), 1), 0);
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace dsp::test {

// A 16-bit counter, low byte first: no stretch of a few bytes repeats within its 131072
// bytes, so a lost, repeated or reordered byte shows.
inline std::string counting_pattern() {
    std::string bytes;
    for (int i = 0; i < 65536; ++i) {
        bytes.push_back(char(i & 0xff));
        bytes.push_back(char(i >> 8));
    }
    return bytes;
}

// The offset in the (looping) pattern at which stored[j] == pattern[offset + j * step] for
// every j, or -1 when the stored bytes are no such stretch.
inline long stretch_offset(const std::string& pattern, const std::string& stored, std::size_t step) {
    if (stored.empty()) return -1;
    const std::size_t size = pattern.size();
    for (std::size_t offset = 0; offset < size; ++offset) {
        std::size_t j = 0;
        while (j < stored.size() && stored[j] == pattern[(offset + j * step) % size]) ++j;
        if (j == stored.size()) return long(offset);
    }
    return -1;
}

// The environment test::run gives a program, with env added.
inline std::vector<std::string> test_environment(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq == std::string::npos || entry.rfind("DSP", 0) == 0) continue;
        all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    all["DSP_VIDEO"] = "headless";
    all["SDL_AUDIODRIVER"] = "dummy";
    for (const auto& [key, value] : env) all[key] = value;
    std::vector<std::string> strings;
    for (const auto& [key, value] : all) strings.push_back(key + "=" + value);
    return strings;
}

// A program started in the background; killed when the test lets go of it.
class Background {
public:
    // Standard output to out_path (or a pipe when empty), standard error to err_path.
    // A limit other than 0 caps the program's address space (as ulimit -v does).
    Background(const std::string& name, std::vector<std::string> args,
               const std::map<std::string, std::string>& env, const std::string& cwd,
               const std::string& out_path, const std::string& err_path,
               std::uint64_t address_space_limit_bytes = 0) {
        std::vector<std::string> env_strings = test_environment(env);
        // A program of the suite by its name, any other by its path ("/usr/sbin/ser2net").
        std::string path = name.find('/') == std::string::npos ? program_path(name) : name;
        args.insert(args.begin(), path);
        int pipe_fds[2] = {-1, -1};
        if (out_path.empty() && pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto& e : env_strings) envp.push_back(e.data());
            envp.push_back(nullptr);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            int out = out_path.empty() ? pipe_fds[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            if (pipe_fds[0] >= 0) close(pipe_fds[0]);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            if (address_space_limit_bytes > 0) {
                const rlimit limit{rlim_t(address_space_limit_bytes), rlim_t(address_space_limit_bytes)};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
            }
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (pipe_fds[1] >= 0) close(pipe_fds[1]);
        out_fd_ = pipe_fds[0];
    }
    ~Background() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) close(out_fd_);
    }
    // The first line the program wrote to the pipe.
    std::string first_line() {
        std::string line;
        char c;
        while (read(out_fd_, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }
    void signal(int number) { kill(pid_, number); }
    // The exit status (128 + signal when killed), or -1 after the timeout.
    int wait_exit(double timeout_seconds) {
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(long(timeout_seconds * 1000));
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool reaped_ = false;
};

}  // namespace dsp::test
