// The stored sample file: the raw sample bytes of one recording and nothing else — no header,
// no length, no rate. Byte i is the i-th sample kept, offset binary (value = byte - 128).
// A recording of n samples holds n + 1 bytes; a reader uses L - 1 of its L bytes, in whole
// blocks of the transform size, and never shows the last byte.
//
//   SampleFileWriter out = SampleFileWriter::create(stored_file_name("rec"));  // rec.dat
//   out.append_sample(byte);            // buffered: one system call per 64 KiB at most
//   out.hand_to_system();               // the recorder does this every quarter second ...
//   out.sync_to_disk();                 // ... and this every second
//   out.close();                        // flushes and syncs; a full disk is a Fault naming the file
//
//   SampleFileReader in = SampleFileReader::open("REC.DAT");
//   for (std::int64_t k = 0, b = in.block_count(512); k < b; ++k) {
//       in.read_block(512, samples);    // samples[1..1024]: b - 128, 0, b - 128, 0, ...
//   }
//   in.rewind();                        // every display pass starts again at byte 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "files/audio_file_reader.h"
#include "machine/dos_files.h"

namespace dsp {

// The name a stored file is written or looked for under: a name whose last part has no "."
// gets ".dat" (lower case: ../paths/rec3.dat); one with a "." there (rec.bin) is used unchanged.
std::string stored_file_name(std::string_view name);

// The signed sample value of a stored byte: 128 is 0, 0 is -128, 255 is +127.
constexpr int sample_value(std::uint8_t byte) { return int(byte) - 128; }

// Writes a new stored file: create (replacing a file of that name whatever its letter case),
// append bytes in order, close. Bytes are buffered and written in pieces; the owner hands
// them to the system often (hand_to_system), so that a killed program or a power cut loses
// only the last moments. A failing write (a full disk) is a Fault naming the file and the
// cause, and what was written before stays in the file.
class SampleFileWriter {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    SampleFileWriter() = default;
    SampleFileWriter(SampleFileWriter&&) noexcept = default;
    SampleFileWriter& operator=(SampleFileWriter&&) noexcept = default;
    // Writes what is still buffered (ignoring a failure: the owner closes explicitly to hear
    // of it) and closes the file.
    ~SampleFileWriter();

    static SampleFileWriter create(std::string_view dos_name);

    void append_sample(std::uint8_t byte) {
        buffer_[buffered_++] = byte;
        ++bytes_written_;
        if (buffered_ == buffer_size) flush();
    }
    // Writes the buffered bytes to the file. After a failure the buffer is dropped, so a
    // full disk is reported once and not retried.
    void flush();
    // Flushes and asks the system to start putting the data on the disk, without waiting.
    // This, sync_to_disk and close notice a file removed while it is written: a Fault
    // (error 53) saying so, and was_removed() true.
    void hand_to_system();
    // Flushes and waits until the data is on the disk, so that a power cut keeps it.
    void sync_to_disk();
    // Flushes, waits until the data is on the disk and closes; closing a closed writer does
    // nothing.
    void close();
    bool is_open() const { return file_.is_open(); }

    // Bytes appended so far, buffered ones included.
    std::uint64_t bytes_written() const { return bytes_written_; }
    // Bytes handed to the system, that is in the file whatever becomes of the program.
    std::uint64_t bytes_in_file() const { return file_.bytes_written(); }
    const std::string& name() const { return file_.name(); }
    bool was_removed() const { return removed_; }

private:
    void check_still_named();

    DosFile file_;
    bool removed_ = false;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t bytes_written_ = 0;
};

// Reads a stored file block by block for display: the file's consecutive bytes, n at a time,
// through a buffer, so that a pass over a long recording makes one system call per 64 KiB.
// Lengths and counts are 64-bit: a recording longer than 2 GiB is read whole, in constant
// memory.
class SampleFileReader {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    SampleFileReader() = default;

    // Opens the file (any letter case) and takes its length; a failure is a Fault naming it.
    // An audio file (WAV, FLAC, Ogg, ...) reads as the bytes of its sound, mono, at its rate:
    // its length is its frames.
    static SampleFileReader open(std::string_view dos_name);
    // The rate of an audio file; 0 for a stored sample file, which carries none.
    double audio_rate_hz() const { return audio_ ? audio_->rate_hz() : 0; }

    std::uint64_t length() const { return length_; }  // L, bytes
    // (L - 1) div N: the whole blocks of the samples a reader uses.
    std::int64_t block_count(int transform_size) const;

    // Back to byte 0, for a new display pass.
    void rewind();
    // On to byte `byte` of the file, for a stretch of a recording (the next reads start there;
    // an audio file is read on to it).
    void skip_to(std::uint64_t byte);
    // Reads the next transform_size bytes into positions 1 to 2N of the interleaved array:
    // real part b - 128 at 2m + 1, imaginary part 0 at 2m + 2; position 0 and positions above
    // 2N are not touched. A byte past the end of the file reads as 0. The array must hold
    // 2N + 1 positions (a Fault, subscript out of range, otherwise). A failing read is a
    // Fault naming the file and the cause.
    void read_block(int transform_size, std::span<double> interleaved);
    // Reads up to count bytes as they stand into bytes and returns how many it got: fewer
    // only where the file ends. For a caller that turns the bytes into points itself.
    std::size_t read_bytes(std::uint8_t* bytes, std::size_t count);

    const std::string& name() const { return file_.name(); }
    bool is_open() const { return file_.is_open(); }
    // True once a read found the file's end before its length (the file was cut short while
    // it was read): the block being read is incomplete, and no more is read until rewind(),
    // which takes the length anew. The bytes read then are ended_at().
    bool ended_early() const { return ended_early_; }
    std::uint64_t ended_at() const { return position_; }

private:
    bool refill();

    DosFile file_;
    std::unique_ptr<AudioFileReader> audio_;  // an audio file's sound, else none
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;  // bytes read from the file since rewind
    bool ended_early_ = false;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t next_ = 0, end_ = 0;
};

// (L - 1) div N for a file of L bytes: 0 whenever L - 1 < N, also for an empty file. N must
// be at least 1.
std::int64_t stored_block_count(std::uint64_t file_length, int transform_size);

}  // namespace dsp
