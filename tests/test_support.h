// Helpers shared by the tests: a fresh temporary directory, running a real program of the
// suite (headless by default) with environment variables and reading back what it wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dsp::test {

// A new empty directory under the system's temporary directory, removed when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int exit_code = -1;      // the exit status, or 128 + signal
    std::string out;         // standard output
    std::string err;         // standard error
};

// Path of a built program or tool ("linev", "recorder", "dsp-converter"); a name with a "/"
// (an installed copy) is the path as it stands.
std::string program_path(const std::string& name);

// Runs the program with the arguments in directory cwd. The environment is the test's own
// less every DSP* variable, plus DSP_VIDEO=headless, SDL_AUDIODRIVER=dummy and then env
// (a value "" removes the variable). Standard input is stdin_text. Killed after
// timeout_seconds (exit_code then 128 + SIGKILL). A signal_number other than 0 is sent
// to the program signal_after_seconds after its start (Ctrl+C, a closing terminal).
RunResult run(const std::string& name, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& cwd,
              const std::string& stdin_text = "", double timeout_seconds = 60,
              int signal_number = 0, double signal_after_seconds = 0);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// True when a process of this user holds a file open in directory that has no name there (a
// picture being written before it goes in place).
bool has_unnamed_file_in(const std::string& directory);
// A private character device node (1, 3 is the null device, 1, 7 the always-full one) made
// with mknod; false when this user may not make one (the test then skips).
bool make_device_node(const std::string& path, unsigned major, unsigned minor);
// A small disk of its own: a tmpfs of free_bytes (whole pages; 0: none free, the disk full
// from the start) mounted at a new directory, unmounted when destroyed. mounted() is false
// where this user may not mount (the test then skips).
class SmallDisk {
public:
    explicit SmallDisk(std::size_t free_bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return place_.path(); }
    std::string file(const std::string& name) const { return place_.file(name); }

private:
    TempDir place_;
    bool mounted_ = false;
};

// Line r (1-based) of a snapshot's text grid file.
std::string text_row(const std::string& txt, int row);

}  // namespace dsp::test
