// Helpers shared by the tests (see test_support.h).
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs the suite's programs as child processes for the tests and gives them scratch directories,
// small disks and file helpers to work with. run() builds a controlled environment, feeds standard
// input through a pipe, then collects both output streams under a deadline and turns the way the
// child ended into one exit code. Temporary directories and mounted disks belong to objects whose
// destructors clear them away. Device nodes and mounts need privileges, so those helpers record or
// return failure instead of throwing.
extern char** environ;

namespace dsp::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dsp-test-XXXXXX").string();
    // mkdtemp creates the directory and writes its real name over the X characters, which is why
    // the pattern is a modifiable string and is stored only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::filesystem::remove_all(path_, ignored);
}

std::string program_path(const std::string& name) {
    // A name with a slash is taken as a path already; a bare name such as "recorder" is looked up
    // in the build directory.
    if (name.find('/') != std::string::npos) return name;
    const std::string build = DSP_BUILD_DIR;
    return build + "/" + name;
}

RunResult run(const std::string& name, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& cwd,
              const std::string& stdin_text, double timeout_seconds, int signal_number,
              double signal_after_seconds) {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string key = entry.substr(0, eq);
        // Variables beginning with DSP are not passed on, so settings in the developer's shell
        // cannot change a test's outcome.
        if (key.rfind("DSP", 0) == 0) continue;
        environment[key] = entry.substr(eq + 1);
    }
    environment["DSP_VIDEO"] = "headless";
    environment["SDL_AUDIODRIVER"] = "dummy";
    // The caller's entries come after the defaults and so win over them. An empty value removes
    // the variable: {"DSP_VIDEO", ""} takes the headless default away.
    for (const auto& [key, value] : env) {
        if (value.empty()) environment.erase(key);
        else environment[key] = value;
    }
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling. The arguments below follow the same
    // order.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = program_path(name);
    std::vector<std::string> argv_strings{path};
#ifdef DSP_PROGRAM_RUNNER
    // A cross build's programs run on this machine through the emulator that runs the tests.
    argv_strings.insert(argv_strings.begin(), DSP_PROGRAM_RUNNER);
    path = DSP_PROGRAM_RUNNER;
#endif
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the spare pipe ends out of the new program; the copies made by dup2 do
    // not inherit the flag and stay open. Otherwise the child would hold the write end of its own
    // standard input and never see its end.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only if execve failed. _exit leaves without running the test program's exit
        // handlers or flushing its copied buffers.
        _exit(127);
    }
    close(in_pipe[0]);
    // The parent must give up its write ends, or the reads below would never report the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Standard input is written whole up front (small) and then closed.
    if (!stdin_text.empty()) {
        ssize_t ignored = write(in_pipe[1], stdin_text.data(), stdin_text.size());
        (void)ignored;
    }
    close(in_pipe[1]);

    RunResult result;
    const auto started = std::chrono::steady_clock::now();
    auto deadline = started + std::chrono::milliseconds(static_cast<long>(timeout_seconds * 1000));
    auto signal_time =
        started + std::chrono::milliseconds(static_cast<long>(signal_after_seconds * 1000));
    bool signal_due = signal_number != 0;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    bool killed = false;
    // Goes on until both streams have ended. They are read together so that the child cannot block
    // on a full pipe while the other one is being waited for.
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // A wait lasts at most a second and is cut short for a pending signal: with 5000 ms left
        // and the signal due in 300 ms, poll gets 300.
        long long piece_ms = std::min<long long>(left, 1000);
        if (signal_due) {
            const auto until_signal = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          signal_time - std::chrono::steady_clock::now()).count();
            if (until_signal <= 0) {
                kill(pid, signal_number);
                signal_due = false;
            } else {
                piece_ms = std::min<long long>(piece_ms, until_signal);
            }
        }
        int n = poll(fds, 2, static_cast<int>(piece_ms));
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as readable too, since the end of a pipe may be reported that way
            // without POLLIN; read then returns 0. Setting the descriptor to -1 makes poll pass
            // over it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal's number is added to 128 as shells do, so a child killed at the deadline gives 128
    // + 9 = 137.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
    if (killed) result.err += "\n[test: killed after timeout]\n";
    return result;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool has_unnamed_file_in(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Linux shows a file opened without a name as a link to "directory/#number" under /proc. Those
    // targets are resolved paths, so the directory is resolved as well before the comparison.
    const std::string unnamed = fs::weakly_canonical(directory, error).string() + "/#";
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end during the scan or keep its descriptors private; the error code lets
        // such entries be passed over.
        std::error_code gone;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", gone)) {
            const std::string target = fs::read_symlink(fd.path(), gone).string();
            if (!gone && target.rfind(unnamed, 0) == 0) return true;
        }
    }
    return false;
}

bool make_device_node(const std::string& path, unsigned major, unsigned minor) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) return false;
    // A file system mounted without devices has the node but will not open it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(path.c_str());
        return false;
    }
    ::close(fd);
    return true;
}

SmallDisk::SmallDisk(std::size_t free_bytes) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: 5000 bytes with 4096-byte pages make 2 pages, 8192 bytes. At least
    // one page is asked for because tmpfs takes a size of 0 as no limit.
    const std::size_t pages = std::max<std::size_t>(1, (free_bytes + std::size_t(page) - 1) / std::size_t(page));
    const std::string options = "size=" + std::to_string(pages * std::size_t(page));
    // On failure mounted_ stays as it was, and the destructor then unmounts nothing.
    if (::mount("tmpfs", place_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return;
    mounted_ = true;
    if (free_bytes > 0) return;
    // A filler takes every byte of the one page.
    const int fd = ::open(file(".filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string bytes(std::size_t(page), 'f');
    // Writes until the disk refuses more, which leaves no room for the test's own files.
    while (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
}

SmallDisk::~SmallDisk() {
    // Detaching works even while a file there is still open. It happens before place_ is
    // destroyed, so the directory is no longer a mount point when it is removed.
    if (mounted_) ::umount2(place_.path().c_str(), MNT_DETACH);
}

// Rows count from 1. A row past the end gives an empty string, just as a blank row does.
std::string text_row(const std::string& txt, int row) {
    std::istringstream in(txt);
    std::string line;
    for (int r = 1; std::getline(in, line); ++r)
        if (r == row) return line;
    return {};
}

}  // namespace dsp::test
