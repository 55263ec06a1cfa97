// Converters without a line: the built-in simulated converter (sim[:RATE]) and a stored sample
// file played as the stream (file:PATH[@RATE], read through a small buffer whatever its size,
// starting again after its last byte; an audio file gives the bytes of its sound).
// In a window or terminal run the bytes arrive in real time from the monotonic clock since
// the open; in a headless run on the virtual clock a byte is always waiting and each one
// taken advances the clock by one sample period, so a run never depends on the machine's speed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "fault.h"
#include "files/audio_file_reader.h"
#include "host/converter_signal.h"
#include "machine/machine.h"
#include "machine/serial_backend.h"

namespace dsp {

namespace {

using Clock = std::chrono::steady_clock;

// What a UART's driver would hold for a program that stopped reading: beyond this the
// newest bytes are lost, as on a real line.
constexpr std::uint64_t receive_buffer_bytes = 64 * 1024;
// Waits for bytes sleep at least this long, so that a program reading one byte at a time
// wakes about a hundred times a second, not ten thousand.
constexpr int shortest_sleep_ms = 10;
// Between two opens the converter goes on sending; at most this much of its signal is
// skipped (the rest of a long pause looks the same).
constexpr double longest_skip_seconds = 1.0;

std::string source_words(const ConverterName& name) { return "DSPCOM=" + name.describe(); }

// A stored sample file read as a stream through a small buffer, so that a file of any size
// costs the same memory and starts at once; after its last byte it starts again at byte 0.
// Files whose size the system does not know (those of /proc) are simply read to their end.
// The file stays open from one open of the port to the next and is opened again when the
// name comes to mean another file or the file changed (a recording still growing).
class StoredFileStream {
public:
    StoredFileStream() = default;
    StoredFileStream(const StoredFileStream&) = delete;
    StoredFileStream& operator=(const StoredFileStream&) = delete;
    ~StoredFileStream() { close_file(); }

    // Takes the file up at the byte after the last one taken, or at byte 0. Faults name the
    // file: it cannot be opened or read, it is no file, it is empty.
    void follow(const ConverterName& name, bool from_start) {
        struct stat info {};
        if (stat(name.device_path.c_str(), &info) != 0)
            raise_system_fault(errno, source_words(name) + ": cannot open " + name.device_path);
        if (!S_ISREG(info.st_mode))
            raise_fault(error_bad_file_name, source_words(name) + ": " + name.device_path + " is not a file");
        const std::uint64_t resume_at = from_start ? 0 : position();
        if (fd_ < 0 || path_ != name.device_path || !same_state(info)) {
            close_file();
            fd_ = ::open(name.device_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) raise_system_fault(errno, source_words(name) + ": cannot open " + name.device_path);
            if (fstat(fd_, &info) != 0) raise_system_fault(errno, source_words(name) + ": cannot open " + name.device_path);
            path_ = name.device_path;
            words_ = source_words(name);
            state_ = info;
            audio_ = AudioFileReader::open_if_audio(path_, file_source_pace_hz(name));
            if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(buffer_bytes);
        } else if (resume_at == position()) {
            return;  // the buffer holds the next bytes
        }
        seek_to(resume_at);
    }

    std::uint8_t next() {
        if (at_ == filled_) refill();
        return buffer_[at_++];
    }
    void skip(std::uint64_t count) {
        while (count > 0) {
            if (at_ == filled_) refill();
            const std::size_t step = std::size_t(std::min<std::uint64_t>(count, filled_ - at_));
            at_ += step;
            count -= step;
        }
    }
    // The offset in the file of the next byte.
    std::uint64_t position() const { return buffer_offset_ + at_; }

private:
    static constexpr std::size_t buffer_bytes = 64 * 1024;

    bool same_state(const struct stat& info) const {
        return info.st_dev == state_.st_dev && info.st_ino == state_.st_ino &&
               info.st_size == state_.st_size && info.st_mtim.tv_sec == state_.st_mtim.tv_sec &&
               info.st_mtim.tv_nsec == state_.st_mtim.tv_nsec;
    }

    void close_file() {
        audio_.reset();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        filled_ = at_ = 0;
        buffer_offset_ = 0;
    }

    void seek_to(std::uint64_t offset) {
        if (audio_) {
            // Sound has no byte offsets: its bytes are made again up to the one wanted.
            restart();
            filled_ = at_ = 0;
            refill();
            skip(offset);
            return;
        }
        if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) raise_system_fault(errno, words_ + ": cannot read " + path_);
        buffer_offset_ = offset;
        filled_ = at_ = 0;
        refill();
    }

    void restart() {
        if (audio_)
            audio_->rewind();
        else if (::lseek(fd_, 0, SEEK_SET) < 0)
            raise_system_fault(errno, words_ + ": cannot read " + path_);
        buffer_offset_ = 0;
    }

    std::size_t read_piece() {
        if (audio_) return audio_->read_bytes(buffer_.get(), buffer_bytes);
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_.get(), buffer_bytes);
            if (got >= 0) return std::size_t(got);
            if (errno != EINTR) raise_system_fault(errno, words_ + ": cannot read " + path_);
        }
    }

    // The next piece of the file; at its end (or past it, when the file shrank) byte 0 again.
    void refill() {
        buffer_offset_ += filled_;
        filled_ = at_ = 0;
        std::size_t got = read_piece();
        if (got == 0 && buffer_offset_ > 0) {
            restart();
            got = read_piece();
        }
        if (got == 0) raise_fault(error_input_past_end, words_ + ": " + path_ + " is empty: no samples to send");
        filled_ = got;
    }

    int fd_ = -1;
    std::string path_, words_;
    struct stat state_ {};
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::unique_ptr<AudioFileReader> audio_;  // an audio file's sound, else none
    std::size_t filled_ = 0, at_ = 0;    // bytes in the buffer, and the next one to take
    std::uint64_t buffer_offset_ = 0;  // the file offset of the buffer's first byte
};

// The converter's stream, lasting from one open to the next, so that each block continues
// the signal as a converter that never stops would.
struct Stream {
    ConverterName::Kind kind = ConverterName::Kind::sim;
    std::string path;
    double rate_hz = 0;
    std::optional<ConverterSignal> signal;
    StoredFileStream file;
    double closed_at_s = -1;  // elapsed_seconds() at the last close, -1 before any

    std::uint8_t next() { return signal ? signal->next_byte() : file.next(); }
    void skip(std::uint64_t count) {
        if (signal) {
            while (count-- > 0) signal->next_byte();
        } else {
            file.skip(count);
        }
    }
};

Stream stream;

// Brings the stream up to this open: the same converter carries on after the pause since
// the last close; another converter, or a clock that went back (a new machine), starts over.
void start_stream(const ConverterName& name) {
    const double now_s = elapsed_seconds();
    const bool same = stream.closed_at_s >= 0 && now_s >= stream.closed_at_s && stream.kind == name.kind &&
                      stream.path == name.device_path && stream.rate_hz == name.rate_hz;
    if (name.kind == ConverterName::Kind::file) stream.file.follow(name, !same);
    if (same) {
        const double pause_s = std::min(now_s - stream.closed_at_s, longest_skip_seconds);
        stream.skip(std::uint64_t(std::floor(pause_s * name.rate_hz)));
        return;
    }
    stream.kind = name.kind;
    stream.path = name.device_path;
    stream.rate_hz = name.rate_hz;
    stream.signal.reset();
    if (name.kind == ConverterName::Kind::sim) stream.signal.emplace(name.rate_hz);
}

class SimSource final : public SerialBackend {
public:
    explicit SimSource(const ConverterName& name)
        : rate_hz_(name.rate_hz), virtual_(machine().virtual_time) {
        start_stream(name);
        opened_at_ = Clock::now();
    }
    ~SimSource() override { stream.closed_at_s = elapsed_seconds(); }
    SimSource(const SimSource&) = delete;
    SimSource& operator=(const SimSource&) = delete;

    std::size_t waiting() override {
        if (virtual_) return 1;
        return std::size_t(arrived());
    }

    bool take(std::uint8_t& byte) override {
        if (!virtual_ && arrived() == 0) return false;
        byte = stream.next();
        ++taken_;
        if (virtual_) {
            // On the virtual clock each byte arrives as it is taken, one sample period after
            // the last, whatever else the program spends virtual time on.
            note_reception(1, double(taken_) / rate_hz_);
            advance_virtual_time(1.0 / rate_hz_);
        }
        return true;
    }

    std::uint8_t take_and_drop_rest() override {
        std::uint8_t byte = 0;
        if (virtual_) {
            take(byte);
            return byte;
        }
        const std::uint64_t count = arrived();
        if (count == 0) return 0;
        byte = stream.next();
        stream.skip(count - 1);
        taken_ += count;
        return byte;
    }

    void wait_for_data(int timeout_ms) override {
        if (virtual_ || arrived() > 0) return;
        // Until the next byte is due, but long enough to let a few of them gather.
        const double due_s = double(taken_ + 1) / rate_hz_;
        const double open_s = std::chrono::duration<double>(Clock::now() - opened_at_).count();
        int sleep_ms = std::max(shortest_sleep_ms, int(std::ceil((due_s - open_s) * 1000.0)));
        if (timeout_ms >= 0) sleep_ms = std::min(sleep_ms, std::max(timeout_ms, 1));
        wait_serviced(-1, sleep_ms);
    }

    bool makes_own_bytes() const override { return true; }

private:
    // Bytes that have arrived since the open and were not taken; a program that fell far
    // behind loses the newest ones, as the line's receive buffer would.
    std::uint64_t arrived() {
        const double open_s = std::chrono::duration<double>(Clock::now() - opened_at_).count();
        const auto due = std::uint64_t(open_s * rate_hz_);
        if (due > reported_) {
            note_reception(due - reported_, double(due) / rate_hz_);
            reported_ = due;
        }
        if (due <= taken_) return 0;
        std::uint64_t count = due - taken_;
        if (count > receive_buffer_bytes) {
            taken_ += count - receive_buffer_bytes;  // the stream carries on from the kept ones
            count = receive_buffer_bytes;
        }
        return count;
    }

    double rate_hz_;
    bool virtual_;
    Clock::time_point opened_at_;
    std::uint64_t taken_ = 0;  // bytes taken, dropped or lost since the open
    std::uint64_t reported_ = 0;  // bytes told to the link's health as arrived
};

}  // namespace

std::unique_ptr<SerialBackend> open_sim_source(const ConverterName& name) {
    ConverterName paced = name;
    if (name.kind == ConverterName::Kind::file) paced.rate_hz = file_source_pace_hz(name);
    return std::make_unique<SimSource>(paced);
}

double file_source_pace_hz(const ConverterName& name) {
    if (name.rate_stated || name.kind != ConverterName::Kind::file) return name.rate_hz;
    // The rate of an audio file is looked up once per file and kept.
    static std::string looked_up_path;
    static double audio_rate_hz = 0;
    if (looked_up_path != name.device_path) {
        looked_up_path = name.device_path;
        const std::unique_ptr<AudioFileReader> audio = AudioFileReader::open_if_audio(name.device_path);
        audio_rate_hz = audio ? audio->file_rate_hz() : 0;
    }
    if (audio_rate_hz <= 0) return name.rate_hz;
    return audio_rate_hz <= line_byte_rate_hz ? audio_rate_hz : converter_rates_hz[0];
}

void check_sim_source(const ConverterName& name) {
    if (name.kind != ConverterName::Kind::file) return;
    StoredFileStream file;
    file.follow(name, true);
    // What becomes of an audio file's sound, said once.
    static std::string told_path;
    if (told_path == name.device_path) return;
    const double pace_hz = file_source_pace_hz(name);
    const std::unique_ptr<AudioFileReader> audio = AudioFileReader::open_if_audio(name.device_path, pace_hz);
    if (!audio) return;
    told_path = name.device_path;
    std::string words = source_words(name) + ": " + audio->description();
    if (audio->channels() > 1) words += ", mixed to mono";
    words += audio->resamples() ? ", resampled to " + rate_words(pace_hz) + " samples/s"
                                : ", played at " + rate_words(pace_hz) + " samples/s";
    std::fprintf(stderr, "%s\n", words.c_str());
    std::fflush(stderr);
}

}  // namespace dsp
