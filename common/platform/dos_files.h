// Files as DOS programs used them, on a Linux file system: names are not case-sensitive, so a
// name is found whatever its letter case on disk; directory search by wildcard pattern; a
// listing with the free space; create or replace, write at offsets, open, length, read, set
// the position. Every failure is a Fault naming the file and the cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsp {

// The path on disk of a DOS name (absolute or relative; the last component is matched
// without regard to case in its directory). Returns "" when there is no such normal file.
std::string find_file_any_case(std::string_view dos_name);
// The path to use when creating a file of that DOS name: an existing file of any letter case
// is replaced, otherwise the name as given.
std::string path_for_create(std::string_view dos_name);

// Normal files of the current directory whose names match the DOS wildcard pattern
// ("*" any run, "?" one character or none at the end of a part, case-insensitive),
// sorted by name, as they are spelled on disk.
std::vector<std::string> search_files(std::string_view pattern);
// Free space of the file system of the current directory, in bytes.
std::uint64_t free_disk_bytes();

// A file opened by create_or_replace or open_for_reading; closed by close() or when destroyed.
class DosFile {
public:
    DosFile() = default;
    ~DosFile();
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    static DosFile create_or_replace(std::string_view dos_name);
    static DosFile open_for_reading(std::string_view dos_name);

    void write(const void* data, std::size_t count);
    void write_at(std::uint64_t offset, const void* data, std::size_t count);
    // Reads up to count bytes; returns how many were read (0 at the end of the file).
    std::size_t read(void* data, std::size_t count);
    void set_position(std::uint64_t offset);
    std::uint64_t length() const;
    void close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace dsp
