// The WAV file of a recording, its header kept right after every flush.
#include "files/wav_writer.h"

#include <algorithm>
#include <cmath>

#include "fault.h"

namespace dsp {

namespace {

// A RIFF file cannot say more than 4 GiB; a longer recording's WAV says its first part.
constexpr std::uint64_t largest_data_bytes = 0xFFFFFFFFull - WavFileWriter::header_bytes;

void put_u32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

void put_u16(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = char(value & 0xFF);
    out[at + 1] = char(value >> 8);
}

}  // namespace

std::string wav_header(std::uint32_t rate_hz, std::uint32_t data_bytes) {
    std::string header(WavFileWriter::header_bytes, '\0');
    header.replace(0, 4, "RIFF");
    header.replace(8, 8, "WAVEfmt ");
    header.replace(36, 4, "data");
    put_u32(header, 4, data_bytes + data_bytes % 2 + 36);  // the RIFF chunk holds the pad byte
    put_u32(header, 16, 16);       // the format chunk's size
    put_u16(header, 20, 1);        // PCM
    put_u16(header, 22, 1);        // mono
    put_u32(header, 24, rate_hz);  // samples per second
    put_u32(header, 28, rate_hz);  // bytes per second: one byte a sample
    put_u16(header, 32, 1);        // bytes per frame
    put_u16(header, 34, 8);        // bits per sample: unsigned, 128 is 0
    put_u32(header, 40, data_bytes);
    return header;
}

WavFileWriter::~WavFileWriter() {
    try {
        close();
    } catch (const Fault&) {
        // the owner closes explicitly to hear of a failure
    }
}

WavFileWriter WavFileWriter::create(std::string_view dos_name, double rate_hz) {
    WavFileWriter writer;
    writer.file_ = DosFile::create_or_replace(dos_name, "recording");
    writer.buffer_ = std::make_unique<std::uint8_t[]>(buffer_size);
    writer.set_rate_hz(rate_hz);
    const std::string header = wav_header(writer.rate_hz_, 0);
    writer.file_.write(header.data(), header.size());
    return writer;
}

void WavFileWriter::set_rate_hz(double rate_hz) {
    if (rate_hz >= 1 && rate_hz < 4.0e9) rate_hz_ = std::uint32_t(std::lround(rate_hz));
}

void WavFileWriter::write_header() {
    const std::uint32_t size = std::uint32_t(std::min(data_bytes_, largest_data_bytes));
    const std::string header = wav_header(rate_hz_, size);
    // A chunk of an odd size is followed by a pad byte; the next bytes are written over it.
    if (size % 2 == 1) file_.write_at(header_bytes + size, "", 1);
    file_.write_at(0, header.data(), header.size());  // one write: never half a header
}

void WavFileWriter::flush() {
    if (!file_.is_open()) return;
    if (buffered_ > 0) {
        const std::size_t count = buffered_;
        buffered_ = 0;  // dropped even when the write fails: a full disk is reported once
        const std::uint64_t before = file_.bytes_written();
        try {
            file_.write(buffer_.get(), count);
        } catch (const Fault&) {
            data_bytes_ += file_.bytes_written() - before;
            write_header();
            throw;
        }
        data_bytes_ += count;
    }
    write_header();
}

void WavFileWriter::hand_to_system() {
    flush();
    check_still_named();
    file_.start_writeback();
}

void WavFileWriter::sync_to_disk() {
    flush();
    check_still_named();
    file_.sync_data();
}

void WavFileWriter::check_still_named() {
    if (file_.is_open() && file_.was_removed())
        raise_fault(error_file_not_found, name() + " was removed while it was recorded");
}

void WavFileWriter::close() {
    file_.finish([this] {
        flush();
        check_still_named();
    });
}

}  // namespace dsp
