// The writer rule: a file the run reads (the recording shown, the replayed converter source,
// a data file) or the recording it writes is never the target of another output, and no
// output writes over the file of another. Every file creation of the platform layer
// (dos_files.h) obeys it; a writer of its own asks before it writes.
//
//   declare_run_input(path, "the recording recap shows");   // before any output opens
//   declare_run_output("recording", path);                  // a file the run writes
//   const std::string why = output_refusal("--image", "out.png");
//   if (!why.empty()) { report(why); /* go on without that output */ }
//   // why: "--image: cannot write out.png: it is the recording recap shows"
//
// Files are the same when they are one file on the disk (through links of either kind) or,
// where one does not exist yet, when their paths lead to one place.
#pragma once

#include <string>
#include <string_view>

namespace dsp {

// A file the run reads; description says what it is ("the converter's source
// DSPCOM=file:src.dat"). A file that an output of the run already writes is refused: a
// Fault naming the file and its writer.
void declare_run_input(const std::string& path, std::string description);
// A file the run writes for writer (a variable such as "DSP_TRACE", or "recording"); from
// now on no other writer may write it.
void declare_run_output(std::string_view writer, const std::string& path);

// What path is to the run when writer may not write it ("the converter's source
// DSPCOM=file:src.dat", "the file DSP_TRACE writes"); "" when writer may write it.
std::string protected_file_role(std::string_view writer, const std::string& path);
// The words of the refusal, naming the writer and the file: "DSP_SPECTRA: cannot write
// x.dat: it is the recording recap shows"; "" when writer may write path.
std::string output_refusal(std::string_view writer, const std::string& path);
// Raises the refusal as a Fault (error 75, words without the writer's prefix: "cannot write
// x.dat: it is ...") when writer may not write path; name is the file as the user gave it.
void require_may_write(std::string_view writer, const std::string& path, const std::string& name);

// Forgets every declared file (a new run in the same process).
void forget_run_files();

}  // namespace dsp
