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

void split_path(const std::string& path, std::string& directory, std::string& base) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        directory.clear();
        base = path;
    } else {
        directory = path.substr(0, slash + 1);
        base = path.substr(slash + 1);
    }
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
                "cannot write " + name + ": it is not a regular file (" +
                    (S_ISDIR(mode) ? "a directory"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISFIFO(mode) ? "a pipe"
                                      : "a socket") +
                    "), so it is left as it is");
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return mode_t(0666 & ~mask);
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
      temporary_path_(std::move(other.temporary_path_)) {
    other.fd_ = -1;
    other.temporary_path_.clear();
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
        other.fd_ = -1;
        other.temporary_path_.clear();
    }
    return *this;
}

// A whole file that was not finished goes; it is the file's own new copy, never the target.
void DosFile::drop_unfinished() {
    if (temporary_path_.empty()) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
}

DosFile DosFile::create_or_replace(std::string_view dos_name, std::string_view writer) {
    return create_regular_named(path_for_create(dos_name), std::string(dos_name), writer, false);
}

DosFile DosFile::create_whole(std::string_view dos_name, std::string_view writer) {
    return create_whole_named(path_for_create(dos_name), std::string(dos_name), writer);
}

DosFile DosFile::create_whole_at_path(const std::string& path, std::string_view writer) {
    return create_whole_named(path, path, writer);
}

DosFile DosFile::create_whole_named(const std::string& path, const std::string& name, std::string_view writer) {
    DosFile file;
    file.name_ = name;
    std::string target = path;
    bool exists = false;
    struct stat info {};
    if (!resolve_links(target, exists, info))
        raise_fault(error_path_file_access, "cannot write " + name + ": its symbolic links go round in circles");
    if (exists && !S_ISREG(info.st_mode)) refuse_not_regular(name, info.st_mode);
    require_may_write(writer, target, name);
    std::string directory, base;
    split_path(target, directory, base);
    std::string pattern = directory + "." + base + ".XXXXXX";
    trace_event("create " + name);
    file.fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file.fd_ < 0) raise_system_fault(errno, "cannot create " + name);
    file.temporary_path_ = pattern;
    file.target_path_ = target;
    // The new file gets the old one's permissions, or those a newly created file would get.
    if (::fchmod(file.fd_, exists ? mode_t(info.st_mode & 07777) : new_file_mode()) != 0)
        raise_system_fault(errno, "cannot create " + name);
    if (!writer.empty()) declare_run_output(writer, target);
    return file;
}

DosFile DosFile::create_regular_at_path(const std::string& path, std::string_view writer) {
    return create_regular_named(path, path, writer, false);
}

DosFile DosFile::create_new_at_path(const std::string& path, std::string_view writer) {
    DosFile file;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || find_file_any_case(path) != "") return file;
    return create_regular_named(path, path, writer, true);
}

DosFile DosFile::create_regular_named(const std::string& path, const std::string& name, std::string_view writer,
                                      bool only_new) {
    DosFile file;
    file.name_ = name;
    // Looked at before the open, which alone may change a device (a serial port's lines)
    // and would wait for a reader of a pipe.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) refuse_not_regular(name, info.st_mode);
    require_may_write(writer, path, name);
    trace_event("create " + name);
    // Not blocking, and emptied only once it is known to be a regular file, in case
    // something else took the name in between.
    file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (only_new ? O_EXCL : 0), 0666);
    if (file.fd_ < 0) {
        if (only_new && errno == EEXIST) return DosFile();
        raise_system_fault(errno, "cannot create " + name);
    }
    if (::fstat(file.fd_, &info) != 0) raise_system_fault(errno, "cannot write " + name);
    if (!S_ISREG(info.st_mode)) refuse_not_regular(name, info.st_mode);
    if (::fcntl(file.fd_, F_SETFL, 0) != 0 || ::ftruncate(file.fd_, 0) != 0)
        raise_system_fault(errno, "cannot write " + name);
    if (!writer.empty()) declare_run_output(writer, path);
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
    if (path.empty()) raise_fault(error_file_not_found, "cannot open " + file.name_ + ": no such file");
    // A file the run reads is no output's target for the rest of the run.
    declare_run_input(path, "a file this run reads");
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd_ < 0) raise_system_fault(errno, "cannot open " + file.name_);
    return file;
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

void DosFile::close() {
    if (fd_ < 0) return;
    if (!temporary_path_.empty()) {
        // Whole or not at all: a failure leaves the target as it was.
        try {
            sync();
        } catch (const Fault&) {
            drop_unfinished();
            throw;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            const int error = errno;
            drop_unfinished();
            raise_system_fault(error, "cannot write " + name_);
        }
        if (::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
            const int error = errno;
            drop_unfinished();
            raise_system_fault(error, "cannot replace " + name_);
        }
        temporary_path_.clear();
        return;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) raise_system_fault(errno, "cannot close " + name_);
}

}  // namespace dsp
