// The serial link to the converter, as the PC offered it: the BIOS table of port addresses,
// the modem-control register at base + 4, and a port opened with a settings string, of which
// the program asks how many bytes are waiting and takes them.
//
// DSPCOM selects the converter:
//   1 to 4        COM1 to COM4, the devices /dev/ttyS0 to /dev/ttyS3
//   a path        that device itself (USB adapters: /dev/ttyUSB0, /dev/ttyACM0)
//   sim[:RATE]    the built-in simulated converter, RATE 10000 (default), 7143, 2500 or 1000
//   file:PATH[@RATE]  the bytes of a stored sample file, paced at RATE (10000), looping;
//                 an audio file (WAV, FLAC, Ogg, ...) as its sound: mono, at its own rate
//                 or RATE (resampled), 10000 for one faster than a line carries
//   audio[:NAME][@RATE]  a sound input (SDL's capture through PipeWire or PulseAudio), mono,
//                 resampled to RATE (10000, 7143, 2500 or 1000); audio:? lists the inputs
//   socket://HOST:PORT   a raw TCP stream of the converter's bytes (ser2net's tcp accepter)
//   rfc2217://HOST:PORT  telnet with COM-port control (ser2net's telnet(rfc2217) accepter):
//                        the program sets the line and DTR and RTS itself
//                        HOST: a name, an IPv4 address or a bracketed IPv6 one ([::1])
// Real devices run raw at 115200 8N1 without flow control; input is flushed at every open;
// DTR and RTS stay asserted while the port is closed.
//
//   out_port(port_address + 4, 3);
//   serial_open(port_text, acquisition_settings);
//   int value = serial_read_next() - 128;
//   serial_close();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_health.h"

namespace dsp {

inline constexpr std::string_view acquisition_settings =
    ": 115200 , n , 8, 1 , dt , ds, cs , cd , me , fe";
inline constexpr std::string_view monitor_settings = ": 115200 , n , 8, 1, ds, cs , cd , me , fe";

// The BIOS table of serial port base addresses: the 16-bit word at offset (0 to 7) of
// segment 0x40. Ports 1-4 sit at 3F8, 2F8, 3E8, 2E8; other offsets read 0.
std::uint16_t bios_data_word(int offset);

// What a DSPCOM value names. Faults (error 68) for a value that names no usable converter,
// with words naming the value and the cause; touches no port.
struct ConverterName {
    enum class Kind { com_port, device, sim, file, socket, rfc2217, audio } kind = Kind::com_port;
    int com_number = 0;        // 1 to 4 for com_port
    std::string device_path;   // com_port and device: the device; file: the stored file;
                               // audio: the input's name ("" the default, "?" the list)
    double rate_hz = 10000;    // sim, file and audio pacing
    bool rate_stated = false;  // file: @RATE given (an audio file keeps its own otherwise)
    std::string host;          // socket and rfc2217: the name or address, without brackets
    int tcp_port = 0;          // socket and rfc2217: 1 to 65535
    std::string describe() const;  // "COM2 (/dev/ttyS1)", "/dev/ttyUSB0", "sim:10000",
                                   // "socket://127.0.0.1:3333", "rfc2217://[::1]:3333", ...
    bool on_network() const { return kind == Kind::socket || kind == Kind::rfc2217; }
};
ConverterName parse_converter_name(std::string_view port_text);
// The rate of a converter that makes its own bytes (sim, file:, audio), which is its
// pace; 0 for a line (a device, the network), whose rate is known only once measured.
double known_converter_rate_hz(std::string_view port_text);
// Checks that the converter can be opened (device exists, access allowed, not busy) and
// closes it again; Fault with the device and the cause otherwise.
void check_converter(std::string_view port_text);

// A write to an I/O port address. Writes to the modem-control register (base + 4) of the
// converter's port set DTR (bit 0) and RTS (bit 1) and are traced; others are ignored.
void out_port(std::uint16_t address, std::uint8_t value);
// The modem-control register's last written value (written by the program or the port layer).
std::uint8_t modem_control_register();

// Opens the converter named by port_text ("COM" + port_text, with its DSPCOM forms) with one
// of the two settings strings. The receive queue starts empty (input flushed). The port
// layer writes 0x0B to the modem-control register. Faults name the device and the cause:
// not found, permission denied (the user needs the dialout group), busy, unplugged.
void serial_open(std::string_view port_text, std::string_view settings);
// Closes the port; the port layer writes 1 (settings with "dt") or 0 to the modem-control
// register. DTR and RTS on the real line stay asserted. Closing a closed port does nothing.
void serial_close();
bool serial_is_open();

// The count of bytes waiting (never blocks).
std::size_t serial_waiting();
// The operation under way takes count more bytes (a block: N x d): a wait for them sleeps
// once until they should all be there at the rate they come, then takes what came. Each
// byte read counts down; every open starts with none expected.
void serial_expect_bytes(std::uint64_t count);
// The next byte of the stream, in order of arrival; waits (blocking in the kernel, keeping
// the window responsive) until one arrives. After 2 s without a byte a notice names the port
// and says no data is arriving (window title and standard error); it goes when data flows
// again; an Esc pressed meanwhile ends the program at once (EndProgram). A device that
// disappears is a Fault (error 25) naming it.
std::uint8_t serial_read_next();
// Takes every waiting byte; returns the first of them (the input-level monitor shows one
// byte per pass). Precondition: serial_waiting() > 0.
std::uint8_t serial_take_all_waiting();
// Who hears of a silent converter: called with true and "no data arriving from <port>" when
// the notice goes up, with false and "data arriving again from <port>" when bytes come again.
// Without an observer (the default) the notice goes to the window title and standard error.
using SilenceObserver = void (*)(bool silent, const std::string& words);
void set_silence_observer(SilenceObserver observer);

// Link health. The rate at which bytes arrive is measured over windows of 3 s of steady
// reception (the time the port is closed between captures never counts) and checked against
// the rate the program was told; on real serial devices the driver's line error counters
// (framing, parity, overrun, buffer overrun, breaks) are read at the same moments. A rate
// more than 3 % off, or new line errors, raise a notice the way the silent-converter notice
// goes up (window title, notice band and standard error), once per change; it goes when
// the rates agree again, or after a window without new errors. Nothing else changes.
//
// The rate the program was told (the rate menu's answer); 0, the default, states none: then
// any of the converter's four rates is right.
void state_converter_rate(double rate_hz);
// Who hears of the link's notices instead of the window title: called with the notice, ""
// when there is none. Standard error hears of them too unless it is the terminal the
// observer's screen is drawn on.
using LinkHealthObserver = void (*)(const std::string& notice);
void set_link_health_observer(LinkHealthObserver observer);
// What the link carried over the run so far: the measured rate, the line errors counted.
LinkSummary link_summary();
// Forgets the run's link health (a new test machine).
void reset_link_health();

// Waits until a byte is waiting or a key is waiting, whichever comes first, without
// spinning; applies the silent-converter notice and Esc rule of serial_read_next.
// Returns true when a byte is waiting.
bool serial_wait_for_byte_or_key();

}  // namespace dsp
