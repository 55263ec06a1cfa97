// A recording as a WAV file, beside its stored sample file: 8-bit unsigned PCM, mono, the
// same bytes, so that any audio tool opens it. The header (the RIFF and data sizes, the
// rate) is written again after every flush: a program killed at any moment leaves a WAV
// whose header covers every byte that reached the file.
//
//   WavFileWriter wav = WavFileWriter::create("take.wav", 10000);
//   wav.append_sample(byte);        // buffered as the stored file's bytes are
//   wav.set_rate_hz(2500);          // the header says so from the next flush on
//   wav.hand_to_system();           // and sync_to_disk(), close(), as SampleFileWriter
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "machine/dos_files.h"

namespace dsp {

// The 44-byte header of an 8-bit unsigned mono PCM WAV of data_bytes bytes at rate_hz (and
// a pad byte after them when they are odd).
std::string wav_header(std::uint32_t rate_hz, std::uint32_t data_bytes);

class WavFileWriter {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;
    static constexpr std::size_t header_bytes = 44;

    WavFileWriter() = default;
    WavFileWriter(WavFileWriter&&) noexcept = default;
    WavFileWriter& operator=(WavFileWriter&&) noexcept = default;
    ~WavFileWriter();

    // Creates (or replaces) the file for the recording, under the writer rule as the stored
    // file is, and writes a header of no data.
    static WavFileWriter create(std::string_view dos_name, double rate_hz);

    void append_sample(std::uint8_t byte) {
        buffer_[buffered_++] = byte;
        if (buffered_ == buffer_size) flush();
    }
    void set_rate_hz(double rate_hz);
    // Writes the buffered bytes, then the header that covers them.
    void flush();
    void hand_to_system();
    void sync_to_disk();
    void close();
    bool is_open() const { return file_.is_open(); }
    const std::string& name() const { return file_.name(); }
    // Sample bytes in the file (the header and a pad byte not counted).
    std::uint64_t data_bytes() const { return data_bytes_; }

private:
    void write_header();
    // A file removed while it is written: a Fault saying so.
    void check_still_named();

    DosFile file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::uint32_t rate_hz_ = 10000;
};

}  // namespace dsp
