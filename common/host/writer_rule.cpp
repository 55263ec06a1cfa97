// The files of a run and the rule that keeps every output off the files it reads, off its
// recording and off the files of the other outputs.
#include "host/writer_rule.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "fault.h"

namespace dsp {

namespace {

// Where a file is: its place on the disk when it exists, and the path it is reached by.
struct FilePlace {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string place;  // absolute, links followed as far as they lead

    bool same_as(const FilePlace& other) const {
        if (exists && other.exists && device == other.device && inode == other.inode) return true;
        return !place.empty() && place == other.place;
    }
};

struct RunFile {
    FilePlace where;
    std::string writer;       // "" for a file the run reads
    std::string description;  // what it is, for the refusal's words
};

std::vector<RunFile>& run_files() {
    static std::vector<RunFile> files;
    return files;
}

FilePlace place_of(const std::string& path) {
    FilePlace where;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        where.exists = true;
        where.device = info.st_dev;
        where.inode = info.st_ino;
    }
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (!error) where.place = resolved.string();
    return where;
}

}  // namespace

void declare_run_input(const std::string& path, std::string description) {
    const FilePlace where = place_of(path);
    for (const RunFile& file : run_files())
        if (!file.writer.empty() && file.where.same_as(where))
            raise_fault(error_path_file_access, "cannot read " + path + ": it is " + file.description);
    run_files().push_back({where, "", std::move(description)});
}

void declare_run_output(std::string_view writer, const std::string& path) {
    run_files().push_back({place_of(path), std::string(writer),
                           writer == "recording" ? "the recording this run writes"
                                                 : "the file " + std::string(writer) + " writes"});
}

std::string protected_file_role(std::string_view writer, const std::string& path) {
    if (run_files().empty()) return {};
    const FilePlace where = place_of(path);
    for (const RunFile& file : run_files())
        if ((file.writer.empty() || file.writer != writer) && file.where.same_as(where)) return file.description;
    return {};
}

std::string output_refusal(std::string_view writer, const std::string& path) {
    const std::string role = protected_file_role(writer, path);
    return role.empty() ? role : std::string(writer) + ": cannot write " + path + ": it is " + role;
}

void require_may_write(std::string_view writer, const std::string& path, const std::string& name) {
    const std::string role = protected_file_role(writer, path);
    if (!role.empty()) raise_fault(error_path_file_access, "cannot write " + name + ": it is " + role);
}

void forget_run_files() { run_files().clear(); }

}  // namespace dsp
