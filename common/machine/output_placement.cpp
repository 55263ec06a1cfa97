// Temporary files beside an output's target, the check and the rename that put them in
// place, and the streams that wait for the run's inputs before they go in place.
#include "machine/output_placement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>
#include <cstdlib>
#include <utility>

#include "fault.h"
#include "host/writer_rule.h"

namespace dsp {

namespace {

constexpr std::string_view partial_mark = ".partial-";

void split_target(const std::string& target, std::string& directory, std::string& base) {
    const auto slash = target.rfind('/');
    directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    base = slash == std::string::npos ? target : target.substr(slash + 1);
}

// ".BASE.partial-PID-" in the target's folder: the start of every temporary of this process.
std::string temporary_prefix(const std::string& target) {
    std::string directory, base;
    split_target(target, directory, base);
    return directory + "." + base + std::string(partial_mark) + std::to_string(::getpid()) + "-";
}

// Six letters or digits that differ from call to call.
std::string unique_suffix() {
    static unsigned long long counter = 0;
    unsigned long long value = ++counter * 0x9E3779B97F4A7C15ull ^
                               static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i, value /= letters.size()) suffix += letters[value % letters.size()];
    return suffix;
}

std::string kind_words(mode_t mode) {
    return S_ISDIR(mode) ? "a directory"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
           : S_ISFIFO(mode) ? "a pipe"
                            : "a socket";
}

// The file a path finally names, following symbolic links (relative ones from their own
// directory). Sets exists and info for it; false when the links go round in circles.
bool resolve_links(std::string& path, bool& exists, struct stat& info) {
    for (int hops = 0; hops < 40; ++hops) {
        if (lstat(path.c_str(), &info) != 0) {
            exists = false;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return true;
        }
        std::vector<char> target(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0) return false;
        std::string next(target.data(), std::size_t(length));
        if (!next.empty() && next[0] != '/') {
            const auto slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    return false;
}

[[noreturn]] void refuse_not_regular(const std::string& name, mode_t mode) {
    raise_fault(error_path_file_access,
                "cannot write " + name + ": it is not a regular file (" + kind_words(mode) + "), so it is left as it is");
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return mode_t(0666 & ~mask);
}

enum class Placement { waiting, placed, refused };

struct WaitingOutput {
    std::string temporary, target, writer, name;
    Placement state = Placement::waiting;
    std::string refusal;  // the words, while nobody has told them
};

struct WaitingList {
    bool inputs_known = false;
    std::vector<WaitingOutput> outputs;
};

WaitingList& waiting() {
    static WaitingList list;
    return list;
}

}  // namespace

// The file that writing to path would reach: through its symbolic links when follow_links,
// else the name itself. Refused when it is there and is no regular file (nor, unfollowed, a
// link), or when the rule already knows it for a file of the run; mode is what the new file
// gets: the old one's permissions, or those a newly created file would get.
std::string checked_output_target(const std::string& path, const std::string& name, std::string_view writer,
                                  bool follow_links, mode_t& mode) {
    std::string target = path;
    bool exists = false;
    struct stat info {};
    if (follow_links) {
        if (!resolve_links(target, exists, info))
            raise_fault(error_path_file_access, "cannot write " + name + ": its symbolic links go round in circles");
    } else {
        exists = ::lstat(target.c_str(), &info) == 0;
    }
    if (exists && !S_ISREG(info.st_mode) && (follow_links || !S_ISLNK(info.st_mode)))
        refuse_not_regular(name, info.st_mode);
    if (exists && S_ISREG(info.st_mode)) require_may_write(writer, target, name);
    mode = exists && S_ISREG(info.st_mode) ? mode_t(info.st_mode & 07777) : new_file_mode();
    return target;
}

TemporaryFile create_temporary_beside(const std::string& target, bool unnamed, const std::string& name) {
    TemporaryFile file;
#ifdef O_TMPFILE
    if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        std::string directory, base;
        split_target(target, directory, base);
        file.fd = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (file.fd >= 0) return file;
        // A file system without unnamed files gets a named one.
    }
#else
    (void)unnamed;
#endif
    std::string pattern = temporary_prefix(target) + "XXXXXX";
    file.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file.fd < 0) raise_system_fault(errno, "cannot create " + name);
    file.path = pattern;
    return file;
}

void name_temporary(TemporaryFile& file, const std::string& target, const std::string& name) {
    if (!file.path.empty()) return;
    const std::string fd_path = "/proc/self/fd/" + std::to_string(file.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = temporary_prefix(target) + unique_suffix();
        if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.path = path;
            return;
        }
        if (errno != EEXIST) break;
    }
    raise_system_fault(errno, "cannot write " + name);
}

void remove_stale_temporaries(const std::string& target) {
    std::string directory, base;
    split_target(target, directory, base);
    const std::string start = "." + base + std::string(partial_mark);
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name.compare(0, start.size(), start) != 0) continue;
        // PID-XXXXXX after the mark, the process gone for good.
        const std::string rest = entry_name.substr(start.size());
        const auto dash = rest.find('-');
        if (dash == std::string::npos || dash == 0 || rest.size() != dash + 7) continue;
        if (rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = directory + entry_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

std::string placement_refusal(std::string_view writer, const std::string& target, bool follow_links) {
    struct stat info {};
    if ((follow_links ? ::stat(target.c_str(), &info) : ::lstat(target.c_str(), &info)) != 0) return {};
    if (!follow_links && S_ISLNK(info.st_mode)) return {};  // the name is replaced, not what it names
    if (!S_ISREG(info.st_mode)) return "it is not a regular file (" + kind_words(info.st_mode) + ")";
    const std::string role = protected_file_role(writer, info.st_dev, info.st_ino);
    return role.empty() ? role : "it is " + role;
}

std::string put_in_place(const std::string& temporary, const std::string& target, std::string_view writer,
                         bool follow_links, const std::string& name) {
    std::string refusal = placement_refusal(writer, target, follow_links);
    if (!refusal.empty()) return refusal;
    if (::rename(temporary.c_str(), target.c_str()) != 0) raise_system_fault(errno, "cannot replace " + name);
    return {};
}

void sync_folder_of(const std::string& target) {
    std::string directory, base;
    split_target(target, directory, base);
    const int folder = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool run_inputs_known() { return waiting().inputs_known; }

void wait_for_run_inputs(const std::string& temporary, const std::string& target, std::string_view writer,
                         const std::string& name) {
    waiting().outputs.push_back({temporary, target, std::string(writer), name, Placement::waiting, {}});
}

void place_waiting_outputs() {
    waiting().inputs_known = true;
    for (WaitingOutput& output : waiting().outputs) {
        if (output.state != Placement::waiting) continue;
        std::string words;
        try {
            const std::string refusal = put_in_place(output.temporary, output.target, output.writer, false, output.name);
            if (refusal.empty()) {
                output.state = Placement::placed;
                continue;
            }
            words = "cannot write " + output.name + ": " + refusal;
        } catch (const Fault& fault) {
            words = std::string(fault.words());  // a rename that failed: "cannot replace NAME: ..."
        }
        output.state = Placement::refused;
        output.refusal = words + "; what was written is kept in " + output.temporary;
    }
}

bool still_waiting(const std::string& temporary) {
    for (const WaitingOutput& output : waiting().outputs)
        if (output.temporary == temporary) return output.state == Placement::waiting;
    return false;
}

std::string take_placement_refusal(const std::string& temporary) {
    for (WaitingOutput& output : waiting().outputs)
        if (output.temporary == temporary) return std::exchange(output.refusal, {});
    return {};
}

std::vector<std::string> take_untold_placement_refusals() {
    std::vector<std::string> refusals;
    for (WaitingOutput& output : waiting().outputs)
        if (!output.refusal.empty()) refusals.push_back(output.writer + ": " + std::exchange(output.refusal, {}));
    return refusals;
}

void forget_waiting_outputs() { waiting() = WaitingList{}; }

}  // namespace dsp
