// The files of a run and the rule that keeps every output off the files it reads, off its
// recording and off the files of the other outputs, told apart by device and inode.
#include "host/writer_rule.h"

#include <sys/stat.h>

#include <vector>

#include "fault.h"

namespace dsp {

namespace {

struct RunFile {
    dev_t device;
    ino_t inode;
    std::string writer;       // "" for a file the run reads
    std::string description;  // what it is, for the refusal's words
};

std::vector<RunFile>& run_files() {
    static std::vector<RunFile> files;
    return files;
}

const RunFile* find_run_file(dev_t device, ino_t inode) {
    for (const RunFile& file : run_files())
        if (file.device == device && file.inode == inode) return &file;
    return nullptr;
}

void add_input(const struct stat& info, const std::string& name, std::string description) {
    if (const RunFile* file = find_run_file(info.st_dev, info.st_ino)) {
        if (!file->writer.empty())
            raise_fault(error_path_file_access, "cannot read " + name + ": it is " + file->description);
        return;  // declared already, maybe in better words
    }
    run_files().push_back({info.st_dev, info.st_ino, "", std::move(description)});
}

void add_output(std::string_view writer, const struct stat& info) {
    if (find_run_file(info.st_dev, info.st_ino)) return;
    run_files().push_back({info.st_dev, info.st_ino, std::string(writer),
                           writer == "recording" ? "the recording this run writes"
                                                 : "the file " + std::string(writer) + " writes"});
}

}  // namespace

void declare_run_input(const std::string& path, std::string description) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) add_input(info, path, std::move(description));
}

void declare_run_input_file(int fd, std::string description, const std::string& name) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) add_input(info, name, std::move(description));
}

void declare_run_output(std::string_view writer, const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) add_output(writer, info);
}

void declare_run_output_file(std::string_view writer, int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) add_output(writer, info);
}

std::string protected_file_role(std::string_view writer, dev_t device, ino_t inode) {
    // Each file is declared once, by whoever named it first.
    const RunFile* file = find_run_file(device, inode);
    return file && (file->writer.empty() || file->writer != writer) ? file->description : std::string();
}

std::string protected_file_role(std::string_view writer, const std::string& path) {
    struct stat info {};
    if (run_files().empty() || ::stat(path.c_str(), &info) != 0) return {};
    return protected_file_role(writer, info.st_dev, info.st_ino);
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
