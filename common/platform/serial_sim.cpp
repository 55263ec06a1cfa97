// Converters without a line: the built-in simulated converter (sim[:RATE]) and a stored sample
// file played as the stream (file:PATH[@RATE], starting again after its last byte).
// In a window or terminal run the bytes arrive in real time from the monotonic clock since
// the open; in a headless run on the virtual clock a byte is always waiting and each one
// taken advances the clock by one sample period, so a run never depends on the machine's speed.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fault.h"
#include "platform/converter_signal.h"
#include "platform/machine.h"
#include "platform/serial_backend.h"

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

// The bytes of a stored sample file, read again when the file changes.
struct StoredFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::int64_t size = -1;
    std::int64_t modified_ns = -1;
};

void load_file(const ConverterName& name, StoredFile& file) {
    struct stat info {};
    if (stat(name.device_path.c_str(), &info) != 0)
        raise_system_fault(errno, source_words(name) + ": cannot open " + name.device_path);
    if (!S_ISREG(info.st_mode))
        raise_fault(error_bad_file_name, source_words(name) + ": " + name.device_path + " is not a file");
    const std::int64_t modified_ns = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (file.path == name.device_path && file.size == std::int64_t(info.st_size) &&
        file.modified_ns == modified_ns)
        return;
    std::FILE* stream = std::fopen(name.device_path.c_str(), "rb");
    if (!stream) raise_system_fault(errno, source_words(name) + ": cannot open " + name.device_path);
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), stream);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) raise_fault(error_device_io, source_words(name) + ": cannot read " + name.device_path);
    bytes.resize(got);
    if (bytes.empty())
        raise_fault(error_input_past_end,
                    source_words(name) + ": " + name.device_path + " is empty: no samples to send");
    file.path = name.device_path;
    file.bytes = std::move(bytes);
    file.size = std::int64_t(info.st_size);
    file.modified_ns = modified_ns;
}

// The converter's stream, lasting from one open to the next, so that each block continues
// the signal as a converter that never stops would.
struct Stream {
    ConverterName::Kind kind = ConverterName::Kind::sim;
    std::string path;
    double rate_hz = 0;
    std::optional<ConverterSignal> signal;
    StoredFile file;
    std::size_t file_position = 0;
    double closed_at_s = -1;  // elapsed_seconds() at the last close, -1 before any

    std::uint8_t next() {
        if (signal) return signal->next_byte();
        const std::uint8_t byte = file.bytes[file_position];
        if (++file_position == file.bytes.size()) file_position = 0;
        return byte;
    }
    void skip(std::uint64_t count) {
        if (signal) {
            while (count-- > 0) signal->next_byte();
        } else {
            file_position = std::size_t((file_position + count) % file.bytes.size());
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
    if (name.kind == ConverterName::Kind::file) {
        load_file(name, stream.file);
        if (stream.file_position >= stream.file.bytes.size()) stream.file_position = 0;
    }
    if (same) {
        const double pause_s = std::min(now_s - stream.closed_at_s, longest_skip_seconds);
        stream.skip(std::uint64_t(std::floor(pause_s * name.rate_hz)));
        return;
    }
    stream.kind = name.kind;
    stream.path = name.device_path;
    stream.rate_hz = name.rate_hz;
    stream.file_position = 0;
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
        if (virtual_) advance_virtual_time(1.0 / rate_hz_);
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
};

}  // namespace

std::unique_ptr<SerialBackend> open_sim_source(const ConverterName& name) {
    return std::make_unique<SimSource>(name);
}

void check_sim_source(const ConverterName& name) {
    if (name.kind != ConverterName::Kind::file) return;
    StoredFile file;
    load_file(name, file);
}

}  // namespace dsp
