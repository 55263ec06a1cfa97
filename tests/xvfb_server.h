// A private Xvfb for the tests that need an X server: started on a display number it picks
// itself, stopped by the test. Also whether a tool is on PATH.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace dsp::test {

inline bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// Starts Xvfb with a screen of screen_size and the extra arguments; its display name once it
// accepts clients ("" when it did not start). pid is its process, -1 when none was started.
inline std::string start_xvfb(pid_t& pid, const std::string& screen_size = "1024x768x24",
                              const std::vector<std::string>& more_args = {}) {
    int ready_pipe[2];
    if (pipe(ready_pipe) != 0) return {};
    fcntl(ready_pipe[0], F_SETFD, FD_CLOEXEC);
    const std::string ready_fd = std::to_string(ready_pipe[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd", ready_fd, "-screen", "0", screen_size,
                                  "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), more_args.begin(), more_args.end());
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready_pipe[1]);
    if (spawned != 0) {
        close(ready_pipe[0]);
        pid = -1;
        return {};
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd ready{ready_pipe[0], POLLIN, 0};
    while (poll(&ready, 1, 10000) > 0) {
        char c = 0;
        if (read(ready_pipe[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(ready_pipe[0]);
    return number.empty() ? std::string() : ":" + number;
}

inline void stop_xvfb(pid_t& pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

}  // namespace dsp::test
