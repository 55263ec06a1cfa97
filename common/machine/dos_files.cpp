// Files with DOS habits on a Linux file system: names found whatever their letter case,
// DOS wildcard search, free space, and a file object whose failures are faults naming
// the file and the cause.
#include "machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "fault.h"
#include "machine/trace.h"
#include "host/writer_rule.h"
#include "machine/output_placement.h"

namespace dsp {

namespace {

// DOS names use "\" between directories.
std::string unix_path(std::string_view dos_name) {
    std::string path(dos_name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_normal_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Names in a directory (not . and ..); empty when it cannot be read.
std::vector<std::string> directory_names(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// One part (name or extension) of a DOS pattern against a part of a file name: "*" takes the
// rest, "?" one character or none at the end of the part, other characters any letter case.
bool part_matches(std::string_view pattern, std::string_view text) {
    std::size_t t = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        char c = pattern[p];
        if (c == '*') return true;
        if (c == '?') {
            if (t < text.size()) ++t;
            continue;
        }
        if (t >= text.size() || std::toupper(static_cast<unsigned char>(c)) !=
                                    std::toupper(static_cast<unsigned char>(text[t])))
            return false;
        ++t;
    }
    return t == text.size();
}

void split_extension(std::string_view name, std::string_view& base, std::string_view& extension) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        base = name;
        extension = {};
    } else {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
}

// A target whose replacing could lose something: a link, or a file that is not empty (a
// name this run claimed empty, or no file at all, loses nothing).
bool holds_something(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (S_ISLNK(info.st_mode) || info.st_size > 0);
}

// The path on disk of a path, its parts matched one by one: each part as given where that
// exists, else the first name of its directory that differs only in letter case. The last
// part must be a normal file when regular_file is set (anything that exists otherwise), the
// parts before it directories. "" when there is none.
std::string find_any_case(const std::string& path, bool regular_file) {
    if (path.empty() || path.back() == '/') return {};
    auto is_wanted = [regular_file](const std::string& candidate, bool last) {
        struct stat info {};
        if (stat(candidate.c_str(), &info) != 0) return false;
        if (!last) return S_ISDIR(info.st_mode);
        return regular_file ? S_ISREG(info.st_mode) : true;
    };
    if (is_wanted(path, true)) return path;
    std::string found = path[0] == '/' ? "/" : "";
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        const bool last = slash == std::string::npos;
        if (last) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;  // "a//b", a leading "/"
        std::string candidate = found + part;
        if (part != "." && part != ".." && !is_wanted(candidate, last)) {
            candidate.clear();
            for (const std::string& name : directory_names(found))
                if (same_letters(name, part) && is_wanted(found + name, last)) {
                    candidate = found + name;
                    break;
                }
            if (candidate.empty()) return {};
        }
        found = last ? candidate : candidate + "/";
    }
    return is_wanted(found, true) ? found : std::string{};
}

}  // namespace

std::string find_file_any_case(std::string_view dos_name) {
    return find_any_case(unix_path(dos_name), true);
}

std::string why_no_file(std::string_view dos_name) {
    const std::string path = unix_path(dos_name);
    if (path.empty()) return "no name was given";
    if (path.size() >= PATH_MAX)
        return "the name is " + std::to_string(path.size()) + " bytes long, more than the " +
               std::to_string(PATH_MAX - 1) + " a path may have";
    for (std::size_t start = 0; start < path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash - start > NAME_MAX)
            return "a part of the name is " + std::to_string(slash - start) + " bytes long, more than the " +
                   std::to_string(NAME_MAX) + " a name may have";
        start = slash + 1;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && (errno == EACCES || errno == ENOTDIR))
        return errno == EACCES ? "a folder on its path may not be read (permission denied)"
                               : "a part of its path is a file, not a folder";
    const std::string found = find_any_case(path, false);
    if (found.empty() || stat(found.c_str(), &info) != 0) return "there is no such file";
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device, not a file";
    if (S_ISFIFO(info.st_mode)) return "it is a pipe, not a file";
    if (S_ISSOCK(info.st_mode)) return "it is a socket, not a file";
    return "there is no such file";
}

std::string path_for_create(std::string_view dos_name) {
    std::string existing = find_file_any_case(dos_name);
    return existing.empty() ? unix_path(dos_name) : existing;
}

std::vector<std::string> search_files(std::string_view pattern) {
    std::string_view pattern_base, pattern_extension;
    split_extension(pattern, pattern_base, pattern_extension);
    std::vector<std::string> matches;
    for (const std::string& name : directory_names("")) {
        std::string_view base, extension;
        split_extension(name, base, extension);
        if (part_matches(pattern_base, base) && part_matches(pattern_extension, extension) &&
            is_normal_file(name))
            matches.push_back(name);
    }
    return matches;
}

std::uint64_t free_disk_bytes() {
    struct statvfs info {};
    if (statvfs(".", &info) != 0) raise_system_fault(errno, "cannot read the free disk space");
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

DosFile::~DosFile() {
    drop_unfinished();
    if (fd_ >= 0) ::close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_),
      name_(std::move(other.name_)),
      bytes_written_(other.bytes_written_),
      target_path_(std::move(other.target_path_)),
      temporary_path_(std::move(other.temporary_path_)),
      writer_(std::move(other.writer_)),
      whole_(other.whole_),
      waiting_(other.waiting_),
      folder_unsynced_(other.folder_unsynced_) {
    other.fd_ = -1;
    other.temporary_path_.clear();
    other.whole_ = other.waiting_ = false;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        drop_unfinished();
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        name_ = std::move(other.name_);
        bytes_written_ = other.bytes_written_;
        target_path_ = std::move(other.target_path_);
        temporary_path_ = std::move(other.temporary_path_);
        writer_ = std::move(other.writer_);
        whole_ = other.whole_;
        waiting_ = other.waiting_;
        folder_unsynced_ = other.folder_unsynced_;
        other.fd_ = -1;
        other.temporary_path_.clear();
        other.whole_ = other.waiting_ = false;
    }
    return *this;
}

// A whole file that was not finished goes; it is the file's own new copy, never the target
// (an unnamed one goes with its descriptor).
void DosFile::drop_unfinished() {
    if (!whole_) return;
    whole_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
}

DosFile DosFile::create_or_replace(std::string_view dos_name, std::string_view writer) {
    return create_stream(path_for_create(dos_name), std::string(dos_name), writer, StreamPlacement::at_once);
}

DosFile DosFile::create_whole(std::string_view dos_name, std::string_view writer) {
    return create_whole_named(path_for_create(dos_name), std::string(dos_name), writer, false);
}

DosFile DosFile::create_whole_at_path(const std::string& path, std::string_view writer) {
    return create_whole_named(path, path, writer, true);
}

// A new file beside the target, with the target's permissions and declared as writer's;
// until it goes in place, a failure or the end of the object removes it.
DosFile DosFile::begin_new_file(const std::string& path, const std::string& name, std::string_view writer,
                                bool follow_links, bool unnamed) {
    DosFile file;
    file.name_ = name;
    file.writer_ = std::string(writer);
    mode_t mode = 0;
    file.target_path_ = checked_output_target(path, name, writer, follow_links, mode);
    remove_stale_temporaries(file.target_path_);
    trace_event("create " + name);
    TemporaryFile temporary = create_temporary_beside(file.target_path_, unnamed, name);
    file.fd_ = temporary.fd;
    file.temporary_path_ = temporary.path;
    file.whole_ = true;
    if (::fchmod(file.fd_, mode) != 0) raise_system_fault(errno, "cannot create " + name);
    if (!writer.empty()) declare_run_output_file(writer, file.fd_);
    return file;
}

DosFile DosFile::create_whole_named(const std::string& path, const std::string& name, std::string_view writer,
                                    bool follow_links) {
    // Unnamed where the system allows: a run killed while it writes leaves nothing.
    return begin_new_file(path, name, writer, follow_links, true);
}

DosFile DosFile::create_regular_at_path(const std::string& path, std::string_view writer) {
    return create_stream(path, path, writer, StreamPlacement::when_inputs_known);
}

DosFile DosFile::create_new_at_path(const std::string& path, std::string_view writer) {
    DosFile file;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || find_file_any_case(path) != "") return file;
    file.name_ = path;
    trace_event("create " + path);
    // Only where nothing stands: no file of the run can be lost by it.
    file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd_ < 0) {
        if (errno == EEXIST) return DosFile();
        raise_system_fault(errno, "cannot create " + path);
    }
    if (!writer.empty()) declare_run_output_file(writer, file.fd_);
    return file;
}

DosFile DosFile::create_stream(const std::string& path, const std::string& name, std::string_view writer,
                               StreamPlacement placement) {
    // Through links, as a stream always went onto the file a link names; named, so that
    // what a killed run wrote stays readable.
    DosFile file = begin_new_file(path, name, writer, true, false);
    if (placement == StreamPlacement::at_once || run_inputs_known()) {
        const std::string refusal = put_in_place(file.temporary_path_, file.target_path_, writer, false, name);
        if (!refusal.empty()) raise_fault(error_path_file_access, "cannot write " + name + ": " + refusal);
        file.temporary_path_.clear();
        file.folder_unsynced_ = true;  // with the first sync: no wait before the first byte
    } else {
        wait_for_run_inputs(file.temporary_path_, file.target_path_, writer, name);
        file.waiting_ = true;
    }
    file.whole_ = false;
    return file;
}

bool claim_new_name(std::string_view dos_name) {
    const std::string path = unix_path(dos_name);
    if (!find_file_any_case(dos_name).empty()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST) return true;
    // Taken by a file (of another program, just now); a directory or device of that name is
    // no capture, and the writing says why it cannot be replaced.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

void release_claimed_name(std::string_view dos_name) {
    const std::string path = find_file_any_case(dos_name);
    struct stat info {};
    if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(path.c_str());
}

DosFile DosFile::open_for_reading(std::string_view dos_name) {
    DosFile file;
    file.name_ = std::string(dos_name);
    std::string path = find_file_any_case(dos_name);
    // A directory, a pipe or a device of that name is said to be one.
    if (path.empty()) raise_fault(error_file_not_found, "cannot open " + file.name_ + ": " + why_no_file(dos_name));
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd_ < 0) raise_system_fault(errno, "cannot open " + file.name_);
    // The very file opened is no output's target for the rest of the run.
    declare_run_input_file(file.fd_, "a file this run reads", file.name_);
    return file;
}

std::string DosFile::waiting_name() const {
    return waiting_ && still_waiting(temporary_path_) ? temporary_path_ : std::string();
}

void DosFile::write(const void* data, std::size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t written = ::write(fd_, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            raise_system_fault(errno, "cannot write " + name_);
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
        bytes_written_ += static_cast<std::uint64_t>(written);
    }
}

void DosFile::cut_back_to(std::uint64_t length) {
    if (::ftruncate(fd_, off_t(length)) != 0 || ::lseek(fd_, off_t(length), SEEK_SET) < 0)
        raise_system_fault(errno, "cannot write " + name_);
    bytes_written_ = length;
}

void DosFile::write_whole(const void* data, std::size_t count) {
    const std::uint64_t record_start = bytes_written_;
    try {
        write(data, count);
    } catch (const Fault&) {
        try {
            cut_back_to(record_start);
        } catch (const Fault&) {
            // the failed write is the one to report
        }
        throw;
    }
}

bool DosFile::was_removed() const {
    struct stat info {};
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 && info.st_nlink == 0;
}

void DosFile::start_writeback() {
    // Only a hint: a device or pipe has nothing to write back, and a failure shows at sync().
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void DosFile::sync() { sync_file(false); }
void DosFile::sync_data() { sync_file(true); }

void DosFile::sync_file(bool data_only) {
    if (fd_ < 0) return;
    while ((data_only ? ::fdatasync(fd_) : ::fsync(fd_)) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == EROFS) return;  // a device or pipe: nothing to sync
        raise_system_fault(errno, "cannot write " + name_);
    }
    if (folder_unsynced_) {
        folder_unsynced_ = false;
        sync_folder_of(target_path_);
    }
}

void DosFile::write_at(std::uint64_t offset, const void* data, std::size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t written = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            raise_system_fault(errno, "cannot write " + name_);
        }
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        count -= static_cast<std::size_t>(written);
    }
}

std::size_t DosFile::read(void* data, std::size_t count) {
    char* bytes = static_cast<char*>(data);
    std::size_t total = 0;
    while (total < count) {
        ssize_t got = ::read(fd_, bytes + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            raise_system_fault(errno, "cannot read " + name_);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void DosFile::set_position(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        raise_system_fault(errno, "cannot position in " + name_);
}

std::uint64_t DosFile::length() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) raise_system_fault(errno, "cannot read the length of " + name_);
    return static_cast<std::uint64_t>(info.st_size);
}

void DosFile::finish(const std::function<void()>& last_writes) {
    if (!is_open()) return;
    try {
        last_writes();
        sync();
    } catch (const Fault&) {
        try {
            close();
        } catch (const Fault&) {
            // the write's fault is the one to report
        }
        throw;
    }
    close();
}

void DosFile::close() {
    if (fd_ < 0) return;
    if (whole_) {
        // Whole or not at all: a failure or a refusal leaves the target as it was.
        std::string refusal;
        try {
            sync();
            TemporaryFile temporary{fd_, temporary_path_};
            name_temporary(temporary, target_path_, name_);
            temporary_path_ = temporary.path;
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0 && errno != EINTR) raise_system_fault(errno, "cannot write " + name_);
            if (!run_inputs_known() && holds_something(target_path_)) {
                // A file with contents is replaced only once the run knows what it reads (a
                // recording recap is asked for later): until then the new one waits beside it.
                wait_for_run_inputs(temporary_path_, target_path_, writer_, name_);
                whole_ = false;
                temporary_path_.clear();
                return;
            }
            refusal = put_in_place(temporary_path_, target_path_, writer_, false, name_);
        } catch (const Fault&) {
            drop_unfinished();
            throw;
        }
        if (!refusal.empty()) {
            drop_unfinished();
            raise_fault(error_path_file_access, "cannot write " + name_ + ": " + refusal);
        }
        whole_ = false;
        temporary_path_.clear();
        sync_folder_of(target_path_);
        return;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) raise_system_fault(errno, "cannot close " + name_);
    // A stream still waiting goes in place at the end of the run; one refused says so here.
    if (waiting_) {
        waiting_ = false;
        if (const std::string refusal = take_placement_refusal(temporary_path_); !refusal.empty())
            raise_fault(error_path_file_access, refusal);
    }
}

}  // namespace dsp
