// Converters served on the network (ser2net on the machine the converter is plugged into):
// socket://HOST:PORT, a raw TCP stream of the converter's bytes, and rfc2217://HOST:PORT,
// telnet with COM-port control, over which the program sets the line and DTR and RTS itself.
// The connection is made at the first open of the port and kept while the port is closed
// between captures; at each open the bytes that arrived meanwhile are read and dropped, so
// each capture starts with fresh data as on a local port, without a new connection (and a
// new negotiation) per block. A new connection's first bytes are often the device's backlog
// (see backlog_gate.h): they are dropped until the stream comes at the line's pace. A
// connection that fails mid-run is the converter unplugged.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"
#include "link/backlog_gate.h"
#include "machine/serial_backend.h"
#include "machine/trace.h"
#include "host/telnet_com_port.h"

namespace dsp {

namespace {

using Clock = std::chrono::steady_clock;

// A connection that is not made within this time is given up.
constexpr int connect_timeout_ms = 5000;
// One read takes what the kernel holds, as the termios backend's does.
constexpr std::size_t read_buffer_bytes = 64 * 1024;
// A server that has not acknowledged the line settings after this long is taken not to.
constexpr double acknowledgement_wait_s = 1.5;
// What the kernel keeps for a connection: 22 s of a converter at the line's top rate, far
// more than any pause between captures, and the bound of what an open drains when a server
// floods (the kernel would otherwise grow it to megabytes).
constexpr int receive_buffer_bytes = 256 * 1024;
// At an open, the bytes the kernel held are read and dropped, then what comes meanwhile
// until none is left; a server that sends faster than they can be read is given up on after
// this long, and the block is made of what comes next.
constexpr double longest_drain_s = 0.02;

void trace(const std::string& line) {
    if (trace_enabled()) trace_event(line);
}

// One TCP connection to the server, with its telnet state for rfc2217://.
struct Connection {
    std::string words;  // "rfc2217://host:3333"
    int fd = -1;
    std::unique_ptr<TelnetComPort> telnet;
    Clock::time_point made;
    bool settings_reviewed = false;
    BacklogGate backlog;             // the device's backlog at the connection's start
    std::uint64_t backlog_bytes = 0;  // dropped by it

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
};

// The connection while the port is closed between captures.
std::unique_ptr<Connection> kept;
// A server that does not take the line settings is mentioned once in a run.
bool settings_notice_given = false;

[[noreturn]] void refuse_connection(const std::string& words, const std::string& cause) {
    trace("connect failed " + words + ": " + cause);
    raise_fault(error_device_unavailable, words + ": " + cause);
}

std::string connect_cause(int errno_value) {
    switch (errno_value) {
    case ECONNREFUSED: return "connection refused (nothing serves that port)";
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL: return "unreachable (" + std::string(std::strerror(errno_value)) + ")";
    case ETIMEDOUT: return "timed out after 5 s";
    default: return std::strerror(errno_value);
    }
}

// Waits for a connection under way; 0 when it was made, or its errno. The window is
// serviced every 50 ms meanwhile (a host that does not answer takes up to 5 s).
int finish_connect(int fd, Clock::time_point deadline) {
    constexpr int slice_ms = 50;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd entry{fd, POLLOUT, 0};
        const int ready = poll(&entry, 1, int(std::min<long long>(left, slice_ms)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) {
            wait_serviced(-1, 0);
            continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

// Resolves the host and connects to the first of its addresses that answers, within 5 s in all.
std::unique_ptr<Connection> connect_to(const ConverterName& name) {
    auto connection = std::make_unique<Connection>();
    connection->words = name.describe();
    trace("connect " + connection->words);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(name.tcp_port);
    if (const int status = getaddrinfo(name.host.c_str(), service.c_str(), &hints, &found); status != 0) {
        if (status == EAI_AGAIN)
            refuse_connection(connection->words, "the name " + name.host + " cannot be looked up now (no name server answers)");
        if (status == EAI_SYSTEM) refuse_connection(connection->words, std::strerror(errno));
        refuse_connection(connection->words, "unknown host " + name.host);
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(connect_timeout_ms);
    int last_error = EHOSTUNREACH;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        // Before the connection, so that the window offered to the server follows it.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
        int error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) error = finish_connect(fd, deadline);
        if (error == 0) {
            connection->fd = fd;
            break;
        }
        ::close(fd);
        last_error = error;
        if (error == ETIMEDOUT) break;  // the time is used up
    }
    if (connection->fd < 0) refuse_connection(connection->words, connect_cause(last_error));
    connection->made = Clock::now();
    if (name.kind == ConverterName::Kind::rfc2217) {
        connection->telnet = std::make_unique<TelnetComPort>();
        connection->telnet->start();
        connection->telnet->set_modem_lines(true, true);  // held on, as on a local port
    }
    trace("connected " + connection->words);
    return connection;
}

class SocketSource final : public ReadBufferSource {
public:
    explicit SocketSource(const ConverterName& name) : ReadBufferSource(read_buffer_bytes) {
        const std::string words = name.describe();
        if (name.kind == ConverterName::Kind::rfc2217) raw_.resize(read_buffer_bytes);
        if (kept && kept->words == words) {
            connection_ = std::move(kept);
            if (!drop_what_arrived()) {
                trace("connection lost " + words + ": closed by the server");
                connection_.reset();
            }
        }
        kept.reset();
        if (!connection_) connection_ = connect_to(name);
        send_telnet();
    }
    // The connection stays for the next open, unless it failed.
    ~SocketSource() override {
        if (connection_ && !lost_) kept = std::move(connection_);
    }
    SocketSource(const SocketSource&) = delete;
    SocketSource& operator=(const SocketSource&) = delete;

    // The front end waits on the socket itself (one sleep per block); this is the plain
    // wait the interface asks for, as on a serial device.
    void wait_for_data(int timeout_ms) override {
        if (next_ != end_) return;
        if (wait_serviced(connection_->fd, timeout_ms)) fill();
    }

    int readable_fd() const override { return connection_->fd; }

    // A kept connection was drained at this open: what came while the drain went on counts
    // for the rate, and every byte read after it came later.
    bool emptied_at_open(OpenDrain& drain) const override {
        if (!drained_) return false;
        drain = drain_;
        return true;
    }

    // The modem-control register's DTR and RTS bits, passed on as the COM-port option's
    // line controls (a raw socket has no lines).
    void modem_control_written(std::uint8_t value) override {
        if (!connection_->telnet) return;
        connection_->telnet->set_modem_lines((value & 1) != 0, (value & 2) != 0);
        send_telnet();
    }

private:
    // The bytes of one read of at most most_bytes as samples (the telnet stream decoded); -1
    // when the server closed the connection, 0 when no sample was waiting. raw_bytes: the
    // bytes the read took from the connection (telnet commands included).
    long read_samples(std::size_t most_bytes = read_buffer_bytes, std::size_t* raw_bytes = nullptr) {
        std::uint8_t* target = connection_->telnet ? raw_.data() : buffer_.data();
        if (raw_bytes) *raw_bytes = 0;
        for (;;) {
            const ssize_t got = ::recv(connection_->fd, target, std::min(most_bytes, read_buffer_bytes), 0);
            if (got > 0 && raw_bytes) *raw_bytes = std::size_t(got);
            if (got > 0) {
                if (!connection_->telnet) return long(got);
                const std::size_t samples = connection_->telnet->receive(raw_.data(), std::size_t(got), buffer_.data());
                send_telnet();
                return long(samples);
            }
            if (got == 0) return -1;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            if (errno == ECONNRESET || errno == EPIPE || errno == ETIMEDOUT || errno == EHOSTUNREACH ||
                errno == ENETUNREACH)
                return -1;
            raise_system_fault(errno, connection_->words);
        }
    }

    // Reads what the kernel holds; false when no sample was waiting (or the backlog of a
    // new connection was dropped: it counts for nothing, and the rate is measured from the
    // stream's first live read on).
    bool fill() override {
        next_ = end_ = 0;
        const long samples = read_samples();
        review_settings();
        if (samples < 0) lose_connection();
        if (samples == 0) return false;
        const double now_s = source_clock_seconds();
        const bool was_live = connection_->backlog.live();
        if (!pass_backlog(std::uint64_t(samples), now_s)) return false;
        if (!was_live) link_reception_restarts();
        note_reception(std::uint64_t(samples), now_s);
        end_ = std::size_t(samples);
        return true;
    }

    // A new connection's reads go to the backlog gate until its stream is live; true when
    // the samples are live.
    bool pass_backlog(std::uint64_t samples, double now_s) {
        Connection& c = *connection_;
        if (c.backlog.live()) return true;
        if (c.backlog.admit(samples, now_s)) {
            trace("connection live " + c.words + ", " + std::to_string(c.backlog_bytes) + " bytes of backlog dropped");
            return true;
        }
        c.backlog_bytes += samples;
        return false;
    }

    // At an open of a kept connection: what the kernel held is read and dropped, then what
    // comes meanwhile until nothing is waiting, for at most longest_drain_s. False when the
    // server closed the connection meanwhile.
    bool drop_what_arrived() {
        int held = 0;  // raw bytes waiting now: they came while the port was closed
        if (ioctl(connection_->fd, FIONREAD, &held) != 0) held = 0;
        drain_ = OpenDrain{source_clock_seconds(), 0, 0};
        const bool was_live = connection_->backlog.live();
        std::uint64_t dropped = 0;
        for (std::size_t left = std::size_t(std::max(held, 0)); left > 0;) {
            std::size_t raw = 0;
            const long samples = read_samples(left, &raw);
            if (samples < 0) return false;
            if (raw == 0) break;
            left -= std::min(left, raw);
            dropped += std::uint64_t(samples);
            pass_backlog(std::uint64_t(samples), source_clock_seconds());
        }
        for (const double give_up_s = drain_.start_s + longest_drain_s; source_clock_seconds() < give_up_s;) {
            const long samples = read_samples();
            if (samples < 0) return false;
            if (samples == 0) break;
            dropped += std::uint64_t(samples);
            drain_.bytes += std::uint64_t(samples);
            pass_backlog(std::uint64_t(samples), source_clock_seconds());
        }
        drain_.end_s = source_clock_seconds();
        if (trace_enabled()) trace_event("connection kept " + connection_->words + ", " + std::to_string(dropped) + " bytes dropped");
        // The rate of a stream still in its backlog is measured from its first live read.
        drained_ = was_live;
        return true;
    }

    [[noreturn]] void lose_connection() {
        lost_ = true;
        trace("connection lost " + connection_->words + ": closed by the server");
        raise_fault(error_device_fault, connection_->words + ": the connection was closed by the server");
    }

    // Answers and requests for the server; a server that does not read them gets no more.
    void send_telnet() {
        if (!connection_->telnet) return;
        for (const std::string& event : connection_->telnet->take_events()) trace("telnet " + connection_->words + ": " + event);
        const std::string bytes = connection_->telnet->take_outgoing();
        if (!bytes.empty()) ::send(connection_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Once the server had time to acknowledge the line settings: what it did not take is
    // mentioned once in the run, and the program goes on with the line as the server has it.
    void review_settings() {
        Connection& c = *connection_;
        if (!c.telnet || c.settings_reviewed) return;
        if (std::chrono::duration<double>(Clock::now() - c.made).count() < acknowledgement_wait_s) return;
        c.settings_reviewed = true;
        const std::string missing = c.telnet->unacknowledged();
        if (missing.empty()) {
            trace("telnet " + c.words + ": line set");
            return;
        }
        const std::string words = c.words + ": the server did not acknowledge " + missing +
                                  "; going on with the line as the server has it";
        trace("telnet " + words);
        if (settings_notice_given) return;
        settings_notice_given = true;
        std::fprintf(stderr, "%s\n", words.c_str());
        std::fflush(stderr);
    }

    std::unique_ptr<Connection> connection_;
    bool lost_ = false;
    bool drained_ = false;   // a kept connection, emptied at this open
    OpenDrain drain_;        // how, on the clock of note_reception
    std::vector<std::uint8_t> raw_;     // rfc2217: the telnet stream of the last read
};

}  // namespace

std::unique_ptr<SerialBackend> open_socket_source(const ConverterName& name) {
    return std::make_unique<SocketSource>(name);
}

void check_socket_source(const ConverterName& name) {
    const std::string words = name.describe();
    if (kept && kept->words == words) return;
    kept = connect_to(name);
}

}  // namespace dsp
