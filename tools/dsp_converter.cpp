// dsp-converter: a converter on a pseudo-terminal. Prints the device to open (the slave side)
// as its first line, then streams at a real converter's pace the simulated converter's signal
// or the bytes of a stored sample file, until stopped. For trying the programs and for tests
// of the real serial path without hardware:
//
//   dsp-converter --rate 2500 &        # prints e.g. /dev/pts/7
//   DSPCOM=/dev/pts/7 linev
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/converter_signal.h"

namespace {

constexpr const char* help_text =
    "dsp-converter: a serial A/D converter on a pseudo-terminal\n"
    "\n"
    "  dsp-converter [--rate R]     the simulated converter's signal, R samples per\n"
    "                               second (10000, 7143, 2500, 1000; default 10000)\n"
    "  dsp-converter --file PATH [--rate R]\n"
    "                               the bytes of a stored sample file, looping\n"
    "  dsp-converter --silent       a converter that sends nothing\n"
    "  dsp-converter -h, --help     this help\n"
    "\n"
    "The first line of output is the device alone, for example /dev/pts/7: run the\n"
    "programs with DSPCOM set to it (DSPCOM=/dev/pts/7 linev).\n"
    "The converter runs until Ctrl+C or SIGTERM.\n";

// A 115200 bit/s line carries at most 11520 bytes per second (start bit, 8 data, stop bit).
constexpr double line_byte_rate_hz = 11520;
// Bytes leave in bursts every few milliseconds, as a USB adapter hands them over.
constexpr long burst_interval_ns = 2'000'000;

volatile sig_atomic_t stop_requested = 0;
extern "C" void request_stop(int) { stop_requested = 1; }

[[noreturn]] void fail(const std::string& words) {
    std::fprintf(stderr, "dsp-converter: %s\n", words.c_str());
    std::exit(1);
}

struct Options {
    double rate_hz = 10000;
    std::string file_path;
    bool silent = false;
};

double parse_rate(std::string_view text) {
    char* end = nullptr;
    const std::string copy(text);
    const double rate = std::strtod(copy.c_str(), &end);
    if (copy.empty() || *end != '\0' || !(rate >= 1) || rate > line_byte_rate_hz)
        fail("--rate " + copy + ": give 1 to 11520 bytes per second (10000, 7143, 2500, 1000)");
    return rate == 7143 ? 1000000.0 / 140.0 : rate;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) fail(std::string(argument) + " needs a value (see --help)");
            return argv[++i];
        };
        if (argument == "--help" || argument == "-h") {
            std::fputs(help_text, stdout);
            std::exit(0);
        } else if (argument == "--rate") {
            options.rate_hz = parse_rate(value());
        } else if (argument == "--file") {
            options.file_path = std::string(value());
        } else if (argument == "--silent") {
            options.silent = true;
        } else {
            fail("unknown argument " + std::string(argument) + " (see --help)");
        }
    }
    return options;
}

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) fail(path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) fail(path + ": read error");
    if (bytes.empty()) fail(path + ": the file is empty");
    return bytes;
}

// The pseudo-terminal pair: the master kept here, the slave raw so that no byte is changed.
int open_pseudo_terminal(std::string& slave_path) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
    const char* name = ptsname(master);
    if (!name) fail(std::string("cannot name the pseudo-terminal: ") + std::strerror(errno));
    slave_path = name;
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) fail(slave_path + ": " + std::strerror(errno));
    termios line{};
    if (tcgetattr(slave, &line) == 0) {
        cfmakeraw(&line);
        cfsetispeed(&line, B115200);
        cfsetospeed(&line, B115200);
        tcsetattr(slave, TCSANOW, &line);
    }
    close(slave);
    // Writes never wait: a converter goes on sending whether anyone listens or not.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

void add_ns(timespec& time, long ns) {
    time.tv_nsec += ns;
    while (time.tv_nsec >= 1'000'000'000) {
        time.tv_nsec -= 1'000'000'000;
        ++time.tv_sec;
    }
}

double seconds_between(const timespec& from, const timespec& to) {
    return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    std::vector<std::uint8_t> file_bytes;
    if (!options.file_path.empty()) file_bytes = read_whole_file(options.file_path);

    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string slave_path;
    const int master = open_pseudo_terminal(slave_path);
    std::printf("%s\n", slave_path.c_str());
    std::fflush(stdout);

    if (options.silent) {
        while (!stop_requested) pause();
        close(master);
        return 0;
    }

    std::optional<dsp::ConverterSignal> signal_source;
    if (file_bytes.empty()) signal_source.emplace(options.rate_hz);
    std::size_t file_position = 0;
    auto next_byte = [&]() -> std::uint8_t {
        if (signal_source) return signal_source->next_byte();
        const std::uint8_t byte = file_bytes[file_position];
        if (++file_position == file_bytes.size()) file_position = 0;
        return byte;
    };

    // Absolute deadlines: the pace holds however long each write took.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec deadline = start;
    std::uint64_t sent = 0;  // bytes the converter has sent (delivered or dropped)
    std::vector<std::uint8_t> burst;
    while (!stop_requested) {
        add_ns(deadline, burst_interval_ns);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
            if (stop_requested) break;
        if (stop_requested) break;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const auto due = std::uint64_t(std::floor(seconds_between(start, now) * options.rate_hz));
        if (due <= sent) continue;
        burst.resize(std::size_t(due - sent));
        for (std::uint8_t& byte : burst) byte = next_byte();
        sent = due;
        // A full buffer (no reader, or one that stopped reading) loses the rest of the
        // burst; a reader that keeps pace never fills it.
        std::size_t offset = 0;
        while (offset < burst.size()) {
            const ssize_t written = write(master, burst.data() + offset, burst.size() - offset);
            if (written > 0) {
                offset += std::size_t(written);
                continue;
            }
            if (written < 0 && errno == EINTR && !stop_requested) continue;
            break;  // EAGAIN (full) or EIO (no reader at the moment): the bytes are lost
        }
        // A late wake-up (a loaded machine) catches up in the next burst, not in a spin.
        if (seconds_between(deadline, now) > 0.5) deadline = now;
    }
    close(master);
    return 0;
}
