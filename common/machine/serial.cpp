// The serial link's front end: what DSPCOM names, the BIOS table, the modem-control register,
// the port opened with a settings string, and the waits for bytes with the silent-converter
// notice. The bytes themselves come from a backend (serial_termios.cpp, serial_sim.cpp).
#include "machine/output_placement.h"
#include "machine/serial.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fault.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "host/program.h"
#include "machine/serial_backend.h"
#include "machine/trace.h"

namespace dsp {

namespace {

// The BIOS data area of a standard PC with four serial ports.
constexpr std::array<std::uint16_t, 4> com_base_addresses{0x3F8, 0x2F8, 0x3E8, 0x2E8};

// Bytes nobody said the number of gather this long after the first of them came.
constexpr int gather_ms = 10;

// The converter says nothing for this long: the operator is told.
constexpr double silence_notice_seconds = 2.0;

// The converter's rates (1000000 / 140 is shown as 7143).
constexpr double rate_7143_hz = 1000000.0 / 140.0;

const std::string refused_words =
    " names no serial port: use 1 to 4, a device such as /dev/ttyUSB0, sim, file:PATH, "
    "socket://HOST:PORT, rfc2217://HOST:PORT or audio (a sound input; audio:? lists them)";

using Clock = std::chrono::steady_clock;

struct Port {
    std::unique_ptr<SerialBackend> source;
    std::string port_text;
    ConverterName name;
    bool dtr_on_close = false;
    bool silent = false;  // the silent-converter notice is up
    // Since when no byte has come, across waits that a key ended (the monitor waits again
    // and again while keys come); none while bytes flow.
    std::optional<std::chrono::steady_clock::time_point> quiet_since;
    // The bytes the operation under way still takes (a block: N x d); 0 when it did not say.
    std::uint64_t bytes_expected = 0;
};

Port port;
std::uint8_t modem_control = 0;

std::string trim_blanks(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return std::string(text.substr(first, last - first));
}

// A whole number written in decimal digits only ("2500"), or -1.
long whole_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string rate_text(double rate_hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate_hz);
    return text;
}

// The converter's rate a whole number names (7143 for 1000000 / 140), or 0 for none of them.
double named_converter_rate_hz(long rate) {
    if (rate == 10000 || rate == 2500 || rate == 1000) return double(rate);
    return rate == 7143 ? rate_7143_hz : 0;
}

[[noreturn]] void refuse(std::string_view port_text, const std::string& why) {
    raise_fault(error_device_unavailable, "DSPCOM=" + std::string(port_text) + why);
}

// HOST:PORT of a converter served on the network: HOST a name, an IPv4 address or an IPv6
// address in brackets; PORT 1 to 65535, required.
void parse_network_address(std::string_view port_text, std::string_view address, ConverterName& name) {
    std::string_view port_part;
    if (!address.empty() && address[0] == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string_view::npos) refuse(port_text, ": the IPv6 address has no closing ]");
        name.host = std::string(address.substr(1, close - 1));
        if (close + 1 >= address.size() || address[close + 1] != ':')
            refuse(port_text, ": the port is missing (HOST:PORT, for example [::1]:3333)");
        port_part = address.substr(close + 2);
    } else {
        const std::size_t colon = address.rfind(':');
        if (colon == std::string_view::npos)
            refuse(port_text, ": the port is missing (HOST:PORT, for example localhost:3333)");
        name.host = std::string(address.substr(0, colon));
        if (name.host.find(':') != std::string::npos)
            refuse(port_text, ": an IPv6 address goes in brackets ([::1]:3333)");
        port_part = address.substr(colon + 1);
    }
    if (name.host.empty()) refuse(port_text, ": the host is missing (HOST:PORT)");
    if (port_part.empty()) refuse(port_text, ": the port is missing (HOST:PORT)");
    if (port_part.find_first_not_of("0123456789") != std::string_view::npos)
        refuse(port_text, ": the port \"" + std::string(port_part) + "\" is not a number (1 to 65535)");
    const long number = whole_number(port_part);
    if (number < 1 || number > 65535) refuse(port_text, ": the port is out of range (1 to 65535)");
    name.tcp_port = int(number);
}

// audio, audio:NAME, audio:NAME@RATE, audio:@RATE: RATE one of the converter's four, as
// sim: takes them; NAME may hold an "@" when what follows the last one is no rate.
void parse_audio_name(std::string_view port_text, const std::string& text, ConverterName& name) {
    name.kind = ConverterName::Kind::audio;
    std::string device = text.size() > 5 ? text.substr(6) : "";
    if (const std::size_t at = device.rfind('@'); at != std::string::npos) {
        const std::string after = device.substr(at + 1);
        const long rate = whole_number(after);
        if (const double rate_hz = named_converter_rate_hz(rate); rate_hz > 0)
            name.rate_hz = rate_hz;
        else if (rate >= 0 || after.empty())
            refuse(port_text, ": a sound input is taken at 10000, 7143, 2500 or 1000 samples per second "
                              "(audio:NAME@10000, audio:@2500)");
        if (rate >= 0) {
            device.resize(at);
            name.rate_stated = true;
        }
    }
    name.device_path = trim_blanks(device);
}

// "dt" among the comma-separated items: DTR stays on when the port is closed.
bool settings_keep_dtr(std::string_view settings) {
    std::size_t start = 0;
    while (start <= settings.size()) {
        std::size_t end = settings.find(',', start);
        if (end == std::string_view::npos) end = settings.size();
        std::string item = trim_blanks(settings.substr(start, end - start));
        for (char& c : item) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (item == "dt") return true;
        start = end + 1;
    }
    return false;
}

void trace_modem_control(std::uint8_t value) {
    if (!trace_enabled()) return;
    char line[16];
    std::snprintf(line, sizeof line, "mcr %02X", static_cast<unsigned>(value));
    trace_event(line);
}

void write_modem_control(std::uint8_t value) {
    modem_control = value;
    trace_modem_control(value);
}

void require_open(const char* what) {
    if (!port.source)
        raise_fault(error_bad_file_mode, std::string(what) + ": the serial port is not open");
}

SilenceObserver silence_observer = nullptr;

// The notice goes to the program's observer when it has one (recorder shows it on its
// terminal screen), otherwise to the window title and standard error.
void announce_silence() {
    port.silent = true;
    const std::string words = "no data arriving from " + port.name.describe();
    if (silence_observer) {
        silence_observer(true, words);
        return;
    }
    show_silence_notice(words);
    std::fprintf(stderr, "%s\n", words.c_str());
    std::fflush(stderr);
}

void data_flows() {
    if (!port.silent) return;
    port.silent = false;
    const std::string words = "data arriving again from " + port.name.describe();
    if (silence_observer) {
        silence_observer(false, words);
        return;
    }
    show_silence_notice("");
    std::fprintf(stderr, "%s\n", words.c_str());
    std::fflush(stderr);
}

// How long the bytes still expected take to come, in whole milliseconds rounded up: the
// burst that carries the last of them is then there when the sleep ends, so a block costs
// one wake-up, not a second one for its last few bytes a moment later; 0 when nothing is
// expected or less than a millisecond's worth. At the rate measured or stated, else at the
// line's top rate, which is never too long. Never longer than half the kernel's queue takes
// to fill at the line's top rate, so that nothing is dropped meanwhile.
int expected_bytes_ms() {
    if (port.bytes_expected == 0) return 0;
    double rate_hz = expected_byte_rate_hz();
    if (!(rate_hz > 0) || rate_hz > line_byte_rate_hz) rate_hz = line_byte_rate_hz;
    // A little over the rate's time: a converter's clock may run a little slow.
    const double due_ms = double(port.bytes_expected) / rate_hz * 1000.0 * 1.01;
    if (due_ms < 1.0) return 0;
    const double longest_ms = double(port.source->kernel_queue_bytes()) / 2.0 / line_byte_rate_hz * 1000.0;
    return int(std::floor(std::min(std::ceil(due_ms), longest_ms)));
}

// Waits until a byte is waiting (true) or, with keys_end_wait, a key is waiting (false).
// After a while without a byte the notice goes up; while it is up, Esc ends the program.
// A source fed by the kernel is slept on once for the bytes still expected (keys and window
// events end the sleep early), then waited on until readable only when that brought
// nothing: one wake-up per block while bytes flow, none while the converter is silent.
// just_looked: the caller found nothing waiting a moment ago, no need to look again first.
bool wait_for_data(bool keys_end_wait, bool just_looked = false) {
    if (!port.quiet_since) port.quiet_since = Clock::now();
    const Clock::time_point start = *port.quiet_since;
    bool slept_for_bytes = false;
    for (;;) {
        check_end_requests();
        const bool look = !just_looked;
        just_looked = false;
        if (look && port.source->waiting() > 0) {
            port.quiet_since.reset();
            data_flows();
            if (link_review_due) review_link_health(*port.source);
            return true;
        }
        // A wait for data is a look at the keyboard too: the script goes on meanwhile
        // (snapshots included), and a headless run's DSP_LIMIT is checked.
        service_machine(true);
        if (keys_end_wait && !machine().keys.empty()) return false;
        if (port.silent && take_waiting_escape()) throw EndProgram{0};
        const double waited_s = std::chrono::duration<double>(Clock::now() - start).count();
        int timeout_ms = 500;
        if (!port.silent) {
            if (waited_s >= silence_notice_seconds) {
                announce_silence();
                continue;
            }
            const double left_ms = (silence_notice_seconds - waited_s) * 1000.0;
            timeout_ms = std::max(1, std::min(timeout_ms, int(std::ceil(left_ms))));
        }
        // Keys of a DSP_KEYS script come at their time, not at the next wake-up.
        timeout_ms = until_script_or_limit_ms(timeout_ms);
        const int fd = port.source->readable_fd();
        if (fd < 0) {
            port.source->wait_for_data(timeout_ms);
            continue;
        }
        if (!slept_for_bytes) {
            slept_for_bytes = true;
            if (const int sleep_ms = expected_bytes_ms(); sleep_ms > 0) {
                wait_serviced(-1, std::min(sleep_ms, timeout_ms));
                continue;
            }
        }
        if (!wait_serviced(fd, timeout_ms)) continue;
        // Nobody said how many bytes are needed (the level monitor shows one byte a pass):
        // a few milliseconds' worth gather before they are taken, in one wake-up.
        if (port.bytes_expected == 0)
            wait_serviced(-1, gather_ms);
        else
            link_reception_restarts();
        if (port.source->waiting() > 0) continue;  // taken at the top
        // Readable and still nothing there: a hang-up shows now, not in a loop.
        port.source->check_hang_up();
        just_looked = true;
    }
}

}  // namespace

void set_silence_observer(SilenceObserver observer) { silence_observer = observer; }

std::uint16_t bios_data_word(int offset) {
    if (offset < 0 || offset > 7 || offset % 2 != 0) return 0;
    return com_base_addresses[std::size_t(offset / 2)];
}

std::string ConverterName::describe() const {
    switch (kind) {
    case Kind::com_port:
        return "COM" + std::to_string(com_number) + " (" + device_path + ")";
    case Kind::device:
        return device_path;
    case Kind::sim:
        return "sim:" + rate_text(rate_hz);
    case Kind::file:
        return "file:" + device_path + (rate_hz == 10000 ? "" : "@" + rate_text(rate_hz));
    case Kind::audio:
        return "audio" + (device_path.empty() ? "" : ":" + device_path) + (rate_hz == 10000 ? "" : "@" + rate_text(rate_hz));
    case Kind::socket:
    case Kind::rfc2217: {
        const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return (kind == Kind::socket ? "socket://" : "rfc2217://") + shown_host + ":" + std::to_string(tcp_port);
    }
    }
    return device_path;
}

ConverterName parse_converter_name(std::string_view port_text) {
    ConverterName name;
    const std::string text = trim_blanks(port_text);
    if (text == "sim" || text.rfind("sim:", 0) == 0) {
        name.kind = ConverterName::Kind::sim;
        if (text.size() > 3) {
            name.rate_hz = named_converter_rate_hz(whole_number(std::string_view(text).substr(4)));
            if (name.rate_hz == 0)
                refuse(port_text, ": the simulated converter runs at 10000, 7143, 2500 or 1000 "
                                  "samples per second (sim:10000, sim:7143, sim:2500, sim:1000)");
        }
        return name;
    }
    if (text.rfind("file:", 0) == 0) {
        name.kind = ConverterName::Kind::file;
        std::string path = text.substr(5);
        // "@RATE" at the end sets the pace. What follows an "@" is part of the name when the
        // whole names a file or it reads as a file name (a@b.dat); anything else is a rate.
        if (const std::size_t at = path.rfind('@'); at != std::string::npos) {
            const std::string after = path.substr(at + 1);
            const long rate = whole_number(after);
            std::error_code no_file;
            const bool reads_as_name = after.find_first_of("./") != std::string::npos &&
                                       std::string_view("+-0123456789").find(after[0]) == std::string_view::npos;
            const bool part_of_name = rate < 0 && (reads_as_name || std::filesystem::exists(path, no_file));
            if (!part_of_name) {
                if (rate < 1 || double(rate) > line_byte_rate_hz)
                    refuse(port_text, ": the rate after @ is \"" + after +
                                          "\"; a stored file is paced at 1 to 11520 bytes per second (file:PATH@RATE)");
                name.rate_hz = rate == 7143 ? rate_7143_hz : double(rate);
                name.rate_stated = true;
                path.resize(at);
            }
        }
        if (path.empty()) refuse(port_text, ": file: needs the path of a stored sample file");
        name.device_path = path;
        return name;
    }
    if (text == "audio" || text.rfind("audio:", 0) == 0 || text.rfind("audio@", 0) == 0) {
        parse_audio_name(port_text, text[5] == '@' ? "audio:" + text.substr(5) : text, name);
        return name;
    }
    if (text.rfind("socket://", 0) == 0 || text.rfind("rfc2217://", 0) == 0) {
        name.kind = text[0] == 's' ? ConverterName::Kind::socket : ConverterName::Kind::rfc2217;
        parse_network_address(port_text, std::string_view(text).substr(text.find("//") + 2), name);
        return name;
    }
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') {
        name.kind = ConverterName::Kind::com_port;
        name.com_number = text[0] - '0';
        name.device_path = "/dev/ttyS" + std::to_string(name.com_number - 1);
        return name;
    }
    if (text.find('/') != std::string::npos) {
        name.kind = ConverterName::Kind::device;
        name.device_path = text;
        return name;
    }
    refuse(port_text, refused_words);
}

void check_converter(std::string_view port_text) {
    const ConverterName name = parse_converter_name(port_text);
    if (port.source && port.port_text == port_text) return;  // open already: it is usable
    if (name.kind == ConverterName::Kind::sim || name.kind == ConverterName::Kind::file)
        check_sim_source(name);
    else if (name.kind == ConverterName::Kind::audio)
        check_audio_source(name);
    else if (name.on_network())
        check_socket_source(name);
    else
        check_termios_device(name.device_path);
}

double known_converter_rate_hz(std::string_view port_text) {
    const ConverterName name = parse_converter_name(port_text);
    switch (name.kind) {
    case ConverterName::Kind::sim:
    case ConverterName::Kind::audio: return name.rate_hz;
    case ConverterName::Kind::file: return file_source_pace_hz(name);
    default: return 0;
    }
}

void out_port(std::uint16_t address, std::uint8_t value) {
    for (std::uint16_t base : com_base_addresses) {
        if (address != base + 4) continue;
        write_modem_control(value);
        if (port.source) port.source->modem_control_written(value);
        return;
    }
}

std::uint8_t modem_control_register() { return modem_control; }

void serial_open(std::string_view port_text, std::string_view settings) {
    if (port.source) serial_close();
    const ConverterName name = parse_converter_name(port_text);
    std::unique_ptr<SerialBackend> source =
        name.kind == ConverterName::Kind::sim || name.kind == ConverterName::Kind::file ? open_sim_source(name)
        : name.kind == ConverterName::Kind::audio ? open_audio_source(name)
        : name.on_network() ? open_socket_source(name)
                            : open_termios_source(name.device_path);
    port.source = std::move(source);
    // A program opens its port when it has opened every file it reads: the outputs that
    // waited for that go in place now.
    place_waiting_outputs();
    // Each open starts afresh: 2 s without a byte from now on raise the notice again.
    port.quiet_since.reset();
    port.silent = false;
    port.bytes_expected = 0;
    port.port_text = std::string(port_text);
    port.name = name;
    port.dtr_on_close = settings_keep_dtr(settings);
    link_port_opened(*port.source, name.describe());
    if (trace_enabled()) trace_event("open COM" + port.port_text + " " + std::string(settings));
    write_modem_control(0x0B);  // DTR, RTS and OUT2 (the UART's interrupt line) on
}

void serial_close() {
    if (!port.source) return;
    link_port_closing(*port.source);
    port.source.reset();  // the device keeps DTR and RTS asserted (no hang-up on close)
    if (trace_enabled()) trace_event("close COM" + port.port_text);
    write_modem_control(port.dtr_on_close ? 0x01 : 0x00);
}

bool serial_is_open() { return port.source != nullptr; }

std::size_t serial_waiting() {
    if (!port.source) return 0;
    return port.source->waiting();
}

void serial_expect_bytes(std::uint64_t count) { port.bytes_expected = count; }

std::uint8_t serial_read_next() {
    require_open("serial_read_next");
    std::uint8_t byte = 0;
    if (port.source->take(byte)) {
        port.quiet_since.reset();
        if (port.silent) data_flows();
    } else {
        // Nothing waiting: take() has just looked, the wait need not look again first.
        bool just_looked = true;
        do {
            wait_for_data(false, just_looked);
            just_looked = false;
        } while (!port.source->take(byte));
    }
    if (port.bytes_expected > 0) --port.bytes_expected;
    if (link_review_due) review_link_health(*port.source);
    return byte;
}

std::uint8_t serial_take_all_waiting() {
    require_open("serial_take_all_waiting");
    if (port.source->waiting() == 0) wait_for_data(false);
    port.quiet_since.reset();
    if (port.silent) data_flows();
    const std::uint8_t byte = port.source->take_and_drop_rest();
    if (link_review_due) review_link_health(*port.source);
    return byte;
}

bool serial_wait_for_byte_or_key() {
    require_open("serial_wait_for_byte_or_key");
    return wait_for_data(true);
}

namespace {
std::vector<std::uint8_t> spare_read_buffer;  // the buffer of the source closed last
}  // namespace

ReadBufferSource::ReadBufferSource(std::size_t capacity_bytes) {
    if (spare_read_buffer.size() == capacity_bytes) buffer_.swap(spare_read_buffer);
    else buffer_.resize(capacity_bytes);
}

ReadBufferSource::~ReadBufferSource() { spare_read_buffer = std::move(buffer_); }

bool wait_serviced(int fd, int timeout_ms) {
    Machine& m = machine();
    if (m.backend) return m.backend->wait(fd, timeout_ms);
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, fd >= 0 ? 1 : 0, timeout_ms);
    return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace dsp
