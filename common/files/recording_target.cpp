// Checks on the name of a recording, made before the dialogue goes on.
#include "files/recording_target.h"

#include <sys/stat.h>

#include "machine/dos_files.h"

namespace dsp {

namespace {

// Checks a recording's path before anything is written: whether it can name a file and whether a
// file already stands there. The answers are texts for the user, and an empty one means there is
// nothing to say.
bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string recording_name_problem(const std::string& typed, const std::string& stored) {
    if (is_folder(typed)) return typed + " is a folder: give the name of a file";
    if (is_folder(stored)) return stored + " is a folder: give the name of a file";
    const std::size_t slash = stored.rfind('/');
    // No slash means the current directory and a slash at the front the root, so there is no
    // folder to look up.
    if (slash == std::string::npos || slash == 0) return {};
    const std::string folder = stored.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return "the folder " + folder + " does not exist";
    if (!S_ISDIR(info.st_mode)) return folder + " is a file, not a folder";
    return {};
}

std::string replace_question(const std::string& stored) {
    const std::string existing = find_file_any_case(stored);
    struct stat info {};
    if (existing.empty() || ::stat(existing.c_str(), &info) != 0) return {};
    return existing + " exists (" + with_thousands(std::uint64_t(info.st_size)) + " bytes): replace it? y/N";
}

// Any other key, Enter included, means no and keeps the existing file.
bool answers_yes(const std::string& key) { return key == "y" || key == "Y"; }

std::string with_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so the places still to come do not shift: 1234567 becomes 1234,567,
    // then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace dsp
