// The stored sample file: buffered writing of a recording, block reading for display.
#include "sample_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fault.h"

namespace dsp {

// Writes recorded bytes through a buffer to a file, and reads a stored file back as blocks of
// complex points laid out for the transform. hand_to_system, sync_to_disk and close each flush the
// shared buffer first and differ in what they then ask of the file. The reader fixes its sample
// count from the file length when it opens; read_block then works forward from the current
// position until rewind returns it to the start.
std::string stored_file_name(std::string_view name) {
    std::string result(name);
    // A dot anywhere in the name suppresses the suffix: "tone" becomes "tone.dat", "tone.raw"
    // stays as it is.
    if (result.find('.') == std::string::npos) result += ".dat";
    return result;
}

SampleFileWriter::~SampleFileWriter() {
    try {
        close();
    } catch (const Fault&) {
        // The owner closes explicitly to hear of a failure; here only keep what can be kept.
    }
}

SampleFileWriter SampleFileWriter::create(std::string_view dos_name) {
    SampleFileWriter writer;
    writer.file_ = DosFile::create_or_replace(dos_name);
    writer.buffer_ = std::make_unique<std::uint8_t[]>(buffer_size);
    return writer;
}

void SampleFileWriter::flush() {
    if (buffered_ == 0 || !file_.is_open()) return;
    std::size_t count = buffered_;
    buffered_ = 0;  // dropped even when the write fails: a full disk is reported once
    file_.write(buffer_.get(), count);
}

void SampleFileWriter::hand_to_system() {
    flush();
    file_.start_writeback();
}

void SampleFileWriter::sync_to_disk() {
    flush();
    file_.sync_data();
}

void SampleFileWriter::close() {
    if (!file_.is_open()) return;
    // A failed flush or sync must still release the file, so it is closed before the first fault
    // is passed on.
    try {
        flush();
        file_.sync();
    } catch (const Fault&) {
        try {
            file_.close();
        } catch (const Fault&) {
            // the write's fault is the one to report
        }
        throw;
    }
    file_.close();
}

std::int32_t stored_block_count(std::int32_t sample_count, std::int32_t transform_size) {
    if (transform_size <= 0)
        raise_fault(error_illegal_function_call, "the transform size must be at least 1");
    // Also catches the count of -1 that an empty file gives: with a transform size of 1 the
    // division would return -1 blocks.
    if (sample_count < transform_size) return 0;
    return sample_count / transform_size;
}

SampleFileReader SampleFileReader::open(std::string_view dos_name) {
    SampleFileReader reader;
    reader.file_ = DosFile::open_for_reading(dos_name);
    reader.length_ = reader.file_.length();
    // The sample count is a 32-bit value: L - 1 must fit.
    constexpr std::uint64_t longest = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    if (reader.length_ > longest)
        raise_fault(error_overflow, reader.file_.name() + " is too long to show: " +
                                        std::to_string(reader.length_) + " bytes, at most " +
                                        std::to_string(longest));
    // One less than the length in bytes, so 1025 bytes count as 1024 samples. The subtraction is
    // signed, which makes an empty file -1 instead of a huge value.
    reader.sample_count_ = std::int32_t(std::int64_t(reader.length_) - 1);
    return reader;
}

std::int32_t SampleFileReader::block_count(std::int32_t transform_size) const {
    return stored_block_count(sample_count_, transform_size);
}

void SampleFileReader::rewind() { file_.set_position(0); }

void SampleFileReader::read_block(std::int32_t transform_size, std::span<double> interleaved) {
    if (transform_size <= 0)
        raise_fault(error_illegal_function_call, "the transform size must be at least 1");
    std::size_t count = std::size_t(transform_size);
    // Position 0 stays unused, hence the extra one: 512 points need 1025 positions.
    if (interleaved.size() < 2 * count + 1)
        raise_fault(error_subscript_out_of_range,
                    "a block of " + std::to_string(count) + " points needs " +
                        std::to_string(2 * count + 1) + " array positions, the array has " +
                        std::to_string(interleaved.size()));
    // The byte buffer only grows, so later blocks of the same or a smaller size reuse it.
    if (block_capacity_ < count) {
        block_bytes_ = std::make_unique<std::uint8_t[]>(count);
        block_capacity_ = count;
    }
    std::size_t got = file_.read(block_bytes_.get(), count);
    for (std::size_t m = 0; m < count; ++m) {
        // Points past the bytes actually read become zero, so a short last block leaves no values
        // from the previous one.
        interleaved[2 * m + 1] = m < got ? double(sample_value(block_bytes_[m])) : 0.0;
        interleaved[2 * m + 2] = 0.0;
    }
}

}  // namespace dsp
