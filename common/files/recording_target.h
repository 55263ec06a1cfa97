// The file a recording goes to, checked as soon as its name is known, before any other
// question and before anything is written: a folder that is not there or a name that is a
// folder is said at once, and a file that exists is replaced only when the user says so.
//
//   if (const std::string why = recording_name_problem(typed, stored); !why.empty()) ...
//   const std::string question = replace_question(stored);  // "" when there is no such file
//   // "keep.dat exists (36,000,001 bytes): replace it? y/N"
#pragma once

#include <cstdint>
#include <string>

namespace dsp {

// Why no recording can be made under stored, the name typed (typed) with ".dat" added as
// needed: "somefolder is a folder: give the name of a file", "the folder nodir does not
// exist", "nodir is a file, not a folder"; "" when the name can be tried.
std::string recording_name_problem(const std::string& typed, const std::string& stored);

// The question asked before an existing file (any letter case) is replaced, naming it as it
// is on the disk; "" when no regular file has that name.
std::string replace_question(const std::string& stored);

// True for the key that answers the question with yes: Y in either case.
bool answers_yes(const std::string& key);

// 36000001 as "36,000,001".
std::string with_thousands(std::uint64_t value);

}  // namespace dsp
