// The writer rule: a file the run reads (the recording shown, the replayed converter source,
// a data file) or the recording it writes is never the target of another output, and no
// output writes over the file of another. Every file creation of the platform layer
// (dos_files.h) obeys it; a writer of its own asks before it writes.
//
//   declare_run_input(path, "the recording recap shows");   // as soon as the name is known
//   declare_run_input_file(fd, "a file this run reads");    // every file the run opens
//   declare_run_output("recording", path);                  // a file the run writes
//   const std::string why = output_refusal("--image", "out.png");
//   if (!why.empty()) { report(why); /* go on without that output */ }
//   // why: "--image: cannot write out.png: it is the recording recap shows"
//
// Files are the same when they are one file on the disk: the same device and inode, through
// any name, letter case or link. Names are never compared: a target that does not exist yet
// is no file of the run, and the output that creates it is checked again when it is put in
// place (dos_files.h), once the run knows every file it reads.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace dsp {

// A file the run reads; description says what it is ("the converter's source
// DSPCOM=file:src.dat"). A file that an output of the run already writes is refused: a
// Fault naming the file and its writer. A path that names no file declares nothing.
void declare_run_input(const std::string& path, std::string description);
// The same for a file the run has open (the very file read, whatever its name); name is
// the file as the user gave it, for the refusal.
void declare_run_input_file(int fd, std::string description, const std::string& name);
// A file the run writes for writer (a variable such as "DSP_TRACE", or "recording"); from
// now on no other writer may write it.
void declare_run_output(std::string_view writer, const std::string& path);
void declare_run_output_file(std::string_view writer, int fd);

// What the file at device and inode is to the run when writer may not write over it ("the
// converter's source DSPCOM=file:src.dat", "the file DSP_TRACE writes"); "" when it may.
std::string protected_file_role(std::string_view writer, dev_t device, ino_t inode);
// The same for the file path leads to (links followed); "" also when there is none.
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
