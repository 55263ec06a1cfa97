// The stored sample file: buffered writing of a recording, block reading for display.
#include "files/sample_file.h"

#include <algorithm>
#include <cstring>

#include "fault.h"

namespace dsp {

std::string stored_file_name(std::string_view name) {
    // The last part of the name only: "../paths/rec3" and "a/b/../../rec" have none.
    std::string result(name);
    const std::size_t last_part = result.find_last_of("/\\");
    if (result.find('.', last_part == std::string::npos ? 0 : last_part + 1) == std::string::npos) result += ".dat";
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
    writer.file_ = DosFile::create_or_replace(dos_name, "recording");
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
    check_still_named();
    file_.start_writeback();
}

void SampleFileWriter::sync_to_disk() {
    flush();
    check_still_named();
    file_.sync_data();
}

void SampleFileWriter::check_still_named() {
    if (!file_.is_open() || !file_.was_removed()) return;
    removed_ = true;
    raise_fault(error_file_not_found, name() + " was removed while it was recorded");
}

void SampleFileWriter::close() {
    file_.finish([this] {
        flush();
        check_still_named();
    });
}

std::int64_t stored_block_count(std::uint64_t file_length, int transform_size) {
    if (transform_size < 1) raise_fault(error_illegal_function_call, "the transform size must be at least 1");
    if (file_length <= std::uint64_t(transform_size)) return 0;  // L - 1 < N
    return std::int64_t((file_length - 1) / std::uint64_t(transform_size));
}

SampleFileReader SampleFileReader::open(std::string_view dos_name) {
    SampleFileReader reader;
    reader.file_ = DosFile::open_for_reading(dos_name);
    reader.audio_ = AudioFileReader::open_if_audio(find_file_any_case(dos_name));
    reader.length_ = reader.audio_ ? reader.audio_->frames() : reader.file_.length();
    reader.buffer_ = std::make_unique<std::uint8_t[]>(buffer_size);
    return reader;
}

std::int64_t SampleFileReader::block_count(int transform_size) const {
    return stored_block_count(length_, transform_size);
}

void SampleFileReader::rewind() {
    next_ = end_ = 0;
    position_ = 0;
    ended_early_ = false;
    if (audio_) {
        audio_->rewind();
        return;
    }
    file_.set_position(0);
    // A file cut short or grown meanwhile is read at its length now.
    length_ = file_.length();
}

void SampleFileReader::skip_to(std::uint64_t byte) {
    if (audio_) {
        // An audio file's bytes are made as they are read: read on to the byte, from the
        // start when it lies behind.
        std::uint64_t at = position_ - (end_ - next_);
        if (byte < at) {
            rewind();
            at = 0;
        }
        std::uint8_t passed[4096];
        while (at < byte) {
            const std::size_t got = read_bytes(passed, std::size_t(std::min<std::uint64_t>(sizeof passed, byte - at)));
            if (got == 0) break;
            at += got;
        }
        return;
    }
    file_.set_position(byte);
    position_ = byte;
    next_ = 0;
    end_ = 0;
}

bool SampleFileReader::refill() {
    next_ = 0;
    end_ = 0;
    // Once a read has found the end, the rest of the pass reads nothing more.
    if (ended_early_) return false;
    end_ = audio_ ? audio_->read_bytes(buffer_.get(), buffer_size) : file_.read(buffer_.get(), buffer_size);
    position_ += end_;
    if (end_ == 0 && position_ < length_) ended_early_ = true;
    return end_ > 0;
}

void SampleFileReader::read_block(int transform_size, std::span<double> interleaved) {
    if (transform_size < 1) raise_fault(error_illegal_function_call, "the transform size must be at least 1");
    const std::size_t count = std::size_t(transform_size);
    if (interleaved.size() < 2 * count + 1)
        raise_fault(error_subscript_out_of_range,
                    "a block of " + std::to_string(count) + " points needs " + std::to_string(2 * count + 1) +
                        " array positions, the array has " + std::to_string(interleaved.size()));
    double* points = interleaved.data();
    if (end_ - next_ >= count) {  // the whole block is in the buffer
        const std::uint8_t* bytes = buffer_.get() + next_;
        for (std::size_t m = 0; m < count; ++m) {
            points[2 * m + 1] = sample_value(bytes[m]);
            points[2 * m + 2] = 0;
        }
        next_ += count;
        return;
    }
    for (std::size_t m = 0; m < count; ++m) {
        double value = 0;
        if (next_ < end_ || refill()) value = sample_value(buffer_[next_++]);
        points[2 * m + 1] = value;
        points[2 * m + 2] = 0;
    }
}

std::size_t SampleFileReader::read_bytes(std::uint8_t* bytes, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        if (next_ == end_ && !refill()) break;
        const std::size_t piece = std::min(count - got, end_ - next_);
        std::memcpy(bytes + got, buffer_.get() + next_, piece);
        next_ += piece;
        got += piece;
    }
    return got;
}

}  // namespace dsp
