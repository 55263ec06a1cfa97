// Inside the serial layer: what a source of converter bytes does for the front end in
// serial.cpp. One backend per kind of source: serial_termios.cpp (real devices, USB adapters
// and pseudo-terminals), serial_sim.cpp (the simulated converter and stored files) and
// serial_socket.cpp (converters served on the network) and serial_audio.cpp (a sound input).
//
//   std::unique_ptr<SerialBackend> source = open_termios_source("/dev/ttyUSB0");
//   std::uint8_t byte;
//   while (!source->take(byte)) source->wait_for_data(500);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/link_health.h"
#include "machine/serial.h"

namespace dsp {

class SerialBackend {
public:
    virtual ~SerialBackend() = default;

    // The count of bytes that have arrived and not been taken; never blocks. A device that
    // went away faults here (error 25).
    virtual std::size_t waiting() = 0;
    // Takes the next byte of the stream when one is waiting; never blocks.
    virtual bool take(std::uint8_t& byte) = 0;
    // Takes the next waiting byte and drops every other byte waiting now. Precondition:
    // waiting() > 0.
    virtual std::uint8_t take_and_drop_rest() = 0;
    // Blocks in the kernel until a byte may have arrived, an input event came or timeout_ms
    // passed, keeping the window serviced. Never spins. Used only for sources without a
    // readable_fd(): the front end waits on the others itself.
    virtual void wait_for_data(int timeout_ms) = 0;
    // Sources fed by the kernel (a serial device, a socket): the descriptor that turns
    // readable when bytes arrive, -1 for sources that make or pace their own bytes. For such
    // a source waiting() reads what the kernel holds without blocking, and the front end
    // sleeps once for the bytes a block still needs, then waits on this descriptor only
    // when nothing came.
    virtual int readable_fd() const { return -1; }
    // The bytes the kernel keeps for the source before it drops the newest (a tty's line
    // discipline keeps 4 KiB): the front end never sleeps longer than half of them take.
    virtual std::size_t kernel_queue_bytes() const { return 4096; }
    // How a source emptied its kernel queue at the open: from start_s on the source's own
    // clock (as note_reception has it), bytes more came and were dropped by end_s (a
    // connection drained of what the kernel held; a flushed serial device takes no time and
    // drops nothing more). Every byte of the next read came after end_s, and counts.
    struct OpenDrain {
        double start_s = 0;
        std::uint64_t bytes = 0;
        double end_s = 0;
    };
    // True, with the drain, for a source whose queue was emptied at the open.
    virtual bool emptied_at_open(OpenDrain& /*drain*/) const { return false; }
    // Called when readable_fd() polled readable and waiting() still found nothing: a source
    // whose other end went away faults here, so that the wait is not repeated at once.
    virtual void check_hang_up() {}
    // The program wrote the modem-control register while the port is open.
    virtual void modem_control_written(std::uint8_t /*value*/) {}
    // Sources that make their own bytes run on the virtual clock in headless runs: their
    // bytes are always waiting and each one taken advances the clock by one sample period.
    virtual bool makes_own_bytes() const { return false; }
    // The driver's line error counters since it loaded; false when the device offers none
    // (pseudo-terminals, some USB adapters, the simulated sources).
    virtual bool read_line_errors(LineErrorCounts& /*counts*/) { return false; }
};

// A source whose bytes come in reads of whatever the kernel holds (devices, connections):
// the bytes of the last read, taken one at a time. fill() reads into buffer_ from its start
// and sets end_; it returns false when nothing was waiting.
class ReadBufferSource : public SerialBackend {
public:
    std::size_t waiting() override {
        if (next_ == end_) fill();
        return end_ - next_;
    }
    bool take(std::uint8_t& byte) override {
        if (next_ == end_ && !fill()) return false;
        byte = buffer_[next_++];
        return true;
    }
    std::uint8_t take_and_drop_rest() override {
        std::uint8_t byte = 0;
        if (!take(byte)) return 0;
        next_ = end_ = 0;
        fill();  // what the kernel holds now is waiting too
        next_ = end_ = 0;
        return byte;
    }

    ~ReadBufferSource() override;

protected:
    // The buffer of the source closed last is taken again when it has the size: a port
    // opened for every block costs no allocation and no clearing of its buffer.
    explicit ReadBufferSource(std::size_t capacity_bytes);
    virtual bool fill() = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t next_ = 0, end_ = 0;
};

// Every read from a source tells the link's health what it brought: the bytes and the time
// of the read on the source's own clock (seconds, any origin, steady within one open).
void note_reception(std::uint64_t bytes, double source_seconds);
// The clock the host's sources give note_reception: the monotonic clock, in seconds.
inline double source_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The rate bytes come at, for the front end's sleep: the last window's measured rate, else
// the rate the program was told, else 0 (none known).
double expected_byte_rate_hz();
// Set when a measurement window is complete; the front end then calls review_link_health
// outside the backend's read.
inline bool link_review_due = false;

// The front end woke because bytes arrived: the read that follows ends at a moment chosen by
// the bytes themselves, which would tell of a rate too high, so it starts a new span instead
// of closing one (reads at the end of a timed sleep are the measured ones).
void link_reception_restarts();

// The link's health around the port's life (serial_health.cpp): a new span of reception and
// the counters' starting point at the open, the counters read again at the close.
void link_port_opened(SerialBackend& source, const std::string& port_words);
void link_port_closing(SerialBackend& source);
// The measurement of the window just completed, the line counters read at the same moment,
// the notices that follow from them and a DSP_TRACE line.
void review_link_health(SerialBackend& source);
// The silent-converter notice ("" when none), shown beside the link's own notices.
void show_silence_notice(const std::string& words);

// Real devices (serial_termios.cpp): 115200 8N1 raw, exclusive, input flushed at the open,
// DTR and RTS asserted. Faults name the device and the cause.
std::unique_ptr<SerialBackend> open_termios_source(const std::string& device_path);
// Opens and closes the device again (the same checks and faults as the open).
void check_termios_device(const std::string& device_path);
// Asserts DTR and RTS on the open device (pseudo-terminals refuse it: that is tolerated).
void assert_modem_lines(int fd);

// The simulated converter and stored files (serial_sim.cpp), for name.kind sim or file.
std::unique_ptr<SerialBackend> open_sim_source(const ConverterName& name);
// The file of a file: source can be read and holds at least one byte; Fault otherwise.
// An audio file is named on standard error once with what is done to it (mixed to mono,
// resampled).
void check_sim_source(const ConverterName& name);
// The pace of a file: source: its @RATE, else an audio file's own rate (10000 for one
// faster than a 115200 bit/s line carries), else 10000.
double file_source_pace_hz(const ConverterName& name);

// A sound input as the converter (serial_audio.cpp), for name.kind audio: SDL's capture
// through PipeWire or PulseAudio (or the driver SDL_AUDIODRIVER names), kept open from the
// first open to the program's end, the sound mixed to mono and resampled to the rate; what
// arrived while the port was closed is dropped at each open. An input that goes away is an
// unplugged converter (error 25); no server or no such input is error 68 naming it.
// audio:? lists the inputs on standard output and ends the program.
std::unique_ptr<SerialBackend> open_audio_source(const ConverterName& name);
void check_audio_source(const ConverterName& name);

// Converters served on the network (serial_socket.cpp), for name.kind socket or rfc2217:
// a TCP connection, kept from one open of the port to the next (what arrived meanwhile is
// dropped at the open). Faults name the address and the cause: refused, unknown host,
// unreachable, timed out (5 s), closed by the server.
std::unique_ptr<SerialBackend> open_socket_source(const ConverterName& name);
// Connects (the connection is kept for the first open); Fault as for the open.
void check_socket_source(const ConverterName& name);

// Services the window while waiting: backend wait on fd (-1 for none) for timeout_ms, or a
// plain poll when no backend is set up. Returns true when fd is readable (or hung up).
bool wait_serviced(int fd, int timeout_ms);

}  // namespace dsp
