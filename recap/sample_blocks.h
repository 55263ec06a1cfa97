// A stored sample file read block after block for recap's passes: the file's consecutive
// bytes, n at a time, as points of the double-precision sample array (real part byte - 128,
// imaginary part 0, point m at positions 2m + 1 and 2m + 2). The bytes come through a buffer,
// so a pass over a long recording makes one system call per 64 KiB; lengths are 64-bit.
//
//   SampleBlocks file;  file.open("REC.DAT");
//   file.rewind();
//   for (std::int64_t t = 0; t < block_count(file.length(), n); ++t) file.read_block(n, samples);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace dsp::recap {

class SampleBlocks {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    // Opens the file (any letter case) for the whole run; a failure is a Fault naming it.
    void open(std::string_view dos_name);
    std::uint64_t length() const { return length_; }
    const std::string& name() const { return file_.name(); }

    // Back to byte 0 for a new pass.
    void rewind();
    // The next n bytes into positions 1 .. 2n of samples; a byte past the end reads as 0.
    // A failing read is a Fault naming the file and the cause.
    void read_block(int n, double* samples);

private:
    bool refill();

    DosFile file_;
    std::uint64_t length_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t next_ = 0, end_ = 0;
};

}  // namespace dsp::recap
