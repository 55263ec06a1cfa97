// Files as DOS programs used them, on a Linux file system: names are not case-sensitive, so a
// name is found whatever its letter case on disk; directory search by wildcard pattern; a
// listing with the free space; create or replace, write at offsets, open, length, read, set
// the position. Every failure is a Fault naming the file and the cause.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dsp {

// The path on disk of a DOS name (absolute or relative; each part is taken as given where
// that exists, else matched without regard to case in its directory). Returns "" when there
// is no such normal file.
std::string find_file_any_case(std::string_view dos_name);
// Why find_file_any_case found no normal file for the name, in words: "it is a directory",
// "it is a device, not a file", a name or part too long for the system, "there is no such file".
std::string why_no_file(std::string_view dos_name);
// The path to use when creating a file of that DOS name: an existing file of any letter case
// is replaced, otherwise the name as given.
std::string path_for_create(std::string_view dos_name);
// Claims a name for a file to be written later: creates it empty where no file of that
// name (any letter case) stands, atomically, so that of several programs claiming at once
// only one gets it. False when a file has the name; true also when the name cannot be
// created at all or names a directory or device (the writing then says why).
bool claim_new_name(std::string_view dos_name);
// Removes the file of that name if it is empty (a claimed name that was never written).
void release_claimed_name(std::string_view dos_name);

// Normal files of the current directory whose names match the DOS wildcard pattern
// ("*" any run, "?" one character or none at the end of a part, case-insensitive),
// sorted by name, as they are spelled on disk.
std::vector<std::string> search_files(std::string_view pattern);
// Free space of the file system of the current directory, in bytes.
std::uint64_t free_disk_bytes();

// A file opened by create_or_replace, create_whole or open_for_reading; closed by close() or
// when destroyed.
class DosFile {
public:
    DosFile() = default;
    ~DosFile();
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // Every creation below obeys the writer rule (writer_rule.h) for writer, the variable or
    // role the file is written for ("DSP_SPECTRA", "recording"; "" for none in particular):
    // a file the run reads, its recording or another output's file is refused with a Fault
    // naming it, and the file created becomes writer's. Only regular files are written: a
    // name that stands for a device, a pipe or a directory is refused and left as it is.
    //
    // No file is emptied or replaced before the rule has checked it: the bytes go to a new
    // file beside the target (output_placement.h), renamed over it once the rule passes.
    //
    // A recording, whose bytes must reach the named file as they come: the new file takes
    // the name (any letter case; through a link, the file it names) at once, so the caller
    // creates it only when the run's inputs are open.
    static DosFile create_or_replace(std::string_view dos_name, std::string_view writer = {});
    // A file written whole and put in place by close(): until then, and whatever fails, the
    // target is untouched and a crash leaves nothing (a target with contents, closed before
    // the run's inputs are all open, waits beside it as a stream does). This one (a numbered
    // capture) replaces the name itself, never what a symbolic link of that name points to.
    static DosFile create_whole(std::string_view dos_name, std::string_view writer = {});
    // The same for a path taken as it stands (no search for another letter case), onto the
    // file a symbolic link names.
    static DosFile create_whole_at_path(const std::string& path, std::string_view writer = {});
    // A stream (a trace, rows of numbers) written as it comes: it takes its name when the
    // run's inputs are all open (place_waiting_outputs) or the run ends, and is refused then
    // if it would replace a file of the run, its bytes kept under the temporary name.
    static DosFile create_regular_at_path(const std::string& path, std::string_view writer = {});
    // Creates the file at path only where nothing stands (of any kind, in any letter case),
    // in place at once; the result is not open (is_open() false) when the name is taken.
    static DosFile create_new_at_path(const std::string& path, std::string_view writer = {});
    static DosFile open_for_reading(std::string_view dos_name);

    void write(const void* data, std::size_t count);
    // Bytes handed to the system by write() so far, a failed write's first part included.
    std::uint64_t bytes_written() const { return bytes_written_; }
    // Cuts a file written by write() back to its first length bytes, and writes on from there
    // (a piece of a record that did not fit goes again).
    void cut_back_to(std::uint64_t length);
    // write() of a whole record (a line of rows): one that fails part of the way (a full
    // disk) is cut back to where it began, then the write's Fault is raised.
    void write_whole(const void* data, std::size_t count);
    // True when the file no longer has a name on the disk (it was removed while open).
    bool was_removed() const;
    // Asks the system to start writing the file's data to the disk, without waiting for it.
    void start_writeback();
    // Waits until the file's data is on the disk (nothing to do for a device or pipe);
    // sync_data leaves out what is not needed to read the data back (the times).
    void sync();
    void sync_data();
    void write_at(std::uint64_t offset, const void* data, std::size_t count);
    // Reads up to count bytes; returns how many were read (0 at the end of the file).
    std::size_t read(void* data, std::size_t count);
    void set_position(std::uint64_t offset);
    std::uint64_t length() const;
    // Closes the file; a file of create_whole is synced and renamed into place first (a
    // Fault when the rule refuses it then), a stream refused its place says so.
    void close();
    // The end of a recording: last_writes (its flush and checks), a sync to the disk, then
    // close; when any of them faults the file is still closed and that fault is raised.
    void finish(const std::function<void()>& last_writes);
    bool is_open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    // The temporary name of a stream waiting for the run's inputs; "" once it has its own.
    std::string waiting_name() const;

private:
    enum class StreamPlacement { at_once, when_inputs_known };
    static DosFile begin_new_file(const std::string& path, const std::string& name, std::string_view writer,
                                  bool follow_links, bool unnamed);
    static DosFile create_whole_named(const std::string& path, const std::string& name, std::string_view writer,
                                      bool follow_links);
    static DosFile create_stream(const std::string& path, const std::string& name, std::string_view writer,
                                 StreamPlacement placement);
    void drop_unfinished();
    void sync_file(bool data_only);

    int fd_ = -1;
    std::string name_;
    std::uint64_t bytes_written_ = 0;
    std::string target_path_;     // where the file goes (links followed where they are)
    std::string temporary_path_;  // the new file's name until it is in place ("" unnamed)
    std::string writer_;
    bool whole_ = false;    // create_whole: close() puts it in place
    bool waiting_ = false;  // a stream waiting for the run's inputs
    bool folder_unsynced_ = false;  // its new name reaches the disk with its first sync
};

}  // namespace dsp
