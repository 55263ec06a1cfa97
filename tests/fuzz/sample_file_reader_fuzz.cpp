// libFuzzer target of the recording reader: a stored file of any bytes and length, read by
// a script of block reads of any transform size, byte reads of any count, rewinds, and cuts
// of the file while it is read (another program truncating the recording). Every value read
// is the file's byte there minus 128 (0 past its end), no read gives more than it was asked
// or writes outside its block, the block count is (L - 1) div N, and (under the sanitizers)
// no memory is touched that the reader does not own. Built with -DDSP_FUZZ=ON by clang:
//
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DDSP_FUZZ=ON -DDSP_BENCH=OFF
//   cmake --build build-fuzz --target sample_file_reader_fuzz
//   build-fuzz/sample_file_reader_fuzz -max_total_time=60
//
// The input: 2 bytes of transform size (1 to 8192), 1 byte of script length k (its low four
// bits) and of copies c (its high ones: 2 ^ (c % 8)), k steps of 3 bytes (what and a 16-bit
// count), then the file's bytes, c times over.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fault.h"
#include "files/sample_file.h"
#include "host/writer_rule.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// The file, in a folder of its own made at the first input (the fuzzer's own folders stay
// where they are).
const std::string& file_name() {
    static const std::string name = [] {
        char folder[] = "/tmp/sample_file_reader_fuzz.XXXXXX";
        require(mkdtemp(folder) != nullptr);
        return std::string(folder) + "/FUZZ.DAT";
    }();
    return name;
}

void write_file(const std::uint8_t* bytes, std::size_t size) {
    const int fd = ::open(file_name().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0);
    require(size == 0 || ::write(fd, bytes, size) == ssize_t(size));
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int n = 1 + int((data[0] | data[1] << 8) % 8192);
    const std::size_t steps = data[2] % 16;
    if (size < 3 + 3 * steps) return 0;
    const std::uint8_t* script = data + 3;
    // The rest, repeated 1 to 128 times: files longer than the reader's buffer come cheap.
    const std::vector<std::uint8_t> pattern(script + 3 * steps, data + size);
    std::vector<std::uint8_t> contents;
    for (int copy = 0; copy < 1 << (data[2] / 16 % 8); ++copy) contents.insert(contents.end(), pattern.begin(), pattern.end());
    std::size_t length = contents.size();  // the file's length now
    write_file(contents.data(), length);
    dsp::forget_run_files();

    dsp::SampleFileReader reader = dsp::SampleFileReader::open(file_name());
    require(reader.length() == length);
    require(reader.block_count(n) == (length == 0 ? 0 : std::int64_t((length - 1) / std::size_t(n))));
    constexpr double untouched = 1e9;
    std::vector<double> block(2 * std::size_t(n) + 2, untouched);
    std::vector<std::uint8_t> bytes(65536);
    std::size_t position = 0;  // the bytes read since the last rewind
    // Once the file is cut while it is read, what the reader still holds of it is known no
    // more: until the next rewind only the bounds are checked.
    bool cut = false;
    try {
        for (std::size_t step = 0; step < steps; ++step) {
            const std::uint8_t what = script[3 * step] % 4;
            const std::size_t count = std::size_t(script[3 * step + 1] | script[3 * step + 2] << 8);
            if (what == 0) {
                reader.read_block(n, block);
                require(block[0] == untouched && block[2 * std::size_t(n) + 1] == untouched);
                for (std::size_t m = 0; m < std::size_t(n); ++m) {
                    const double value = block[2 * m + 1];
                    require(block[2 * m + 2] == 0 && value >= -128 && value <= 127);
                    if (!cut) require(value == (position + m < length ? dsp::sample_value(contents[position + m]) : 0));
                }
                position = std::min(position + std::size_t(n), length);
            } else if (what == 1) {
                const std::size_t got = reader.read_bytes(bytes.data(), count);
                require(got <= count);
                if (!cut) {
                    require(got == std::min(count, length - position));
                    for (std::size_t i = 0; i < got; ++i) require(bytes[i] == contents[position + i]);
                }
                position += got;
            } else if (what == 2) {
                reader.rewind();
                position = 0;
                cut = false;
                require(reader.length() == length);
            } else {
                // Another program cuts the recording short while it is read.
                length = std::min(length, count);
                require(::truncate(file_name().c_str(), off_t(length)) == 0);
                cut = true;
            }
        }
    } catch (const dsp::Fault&) {
        std::abort();  // reading a regular file never faults
    }
    return 0;
}
