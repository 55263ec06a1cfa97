// Converters served on the network: the programs as clients of a real ser2net on 127.0.0.1
// whose device is the pty converter tool (recorder and linev on one converter at once, the
// server stopped and started again, the line set over rfc2217://, a server sending telnet
// garbage), the addresses that cannot be used, and the telnet reader fed seeded random streams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_program.h"
#include "screen_readback.h"
#include "host/telnet_com_port.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::Background;
using test::read_file;
using test::RunResult;
using test::TempDir;
using test::write_file;

constexpr const char* ser2net_path = "/usr/sbin/ser2net";

bool have_ser2net() {
    return std::filesystem::exists(ser2net_path) && test::have_converter_tool();
}

void pause_s(double seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(long(seconds * 1000))); }

// A TCP port of 127.0.0.1 that nothing uses now (the system picks it; nothing listens on it).
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Whether something listens on the port of a loopback address, from the kernel's tables (no
// connection made).
bool listening(int port) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(path);
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (fields >> slot >> local >> remote >> state && state == "0A" && local.size() > 5 &&
                local.compare(local.size() - 5, 5, wanted) == 0)
                return true;
        }
    }
    return false;
}

// ser2net serving a device on a free port of a loopback address with max-connections 4 (or
// as many as a test runs programs at once),
// started and stopped by the test. accepter: "tcp" (socket://) or "telnet(rfc2217),tcp"
// (rfc2217://); line: the device's settings as the server opens it; listen_on: "127.0.0.1"
// or "ipv6,::1".
class Ser2net {
public:
    Ser2net(const TempDir& dir, const std::string& device, const std::string& accepter,
            const std::string& line = "115200n81", const std::string& listen_on = "127.0.0.1",
            int max_connections = 4)
        : dir_(dir), port_(free_port()) {
        write_file(dir.file("ser2net.yaml"), "%YAML 1.1\n---\nconnection: &converter\n  accepter: " + accepter +
                                                 "," + listen_on + "," + std::to_string(port_) +
                                                 "\n  connector: serialdev," + device + "," + line +
                                                 ",local\n  options:\n    max-connections: " + std::to_string(max_connections) + "\n");
    }
    ~Ser2net() { stop(); }

    // True once it listens.
    bool start() {
        server_ = std::make_unique<Background>(
            ser2net_path, std::vector<std::string>{"-n", "-d", "-c", dir_.file("ser2net.yaml"), "-P", dir_.file("ser2net.pid")},
            std::map<std::string, std::string>{}, dir_.path(), dir_.file("ser2net.out"), dir_.file("ser2net.err"));
        for (int tries = 0; tries < 100; ++tries) {
            if (listening(port_)) return true;
            pause_s(0.05);
        }
        return false;
    }
    void stop() {
        if (!server_) return;
        server_->signal(SIGTERM);
        if (server_->wait_exit(5) < 0) server_->signal(SIGKILL);
        server_.reset();
        for (int tries = 0; tries < 100 && listening(port_); ++tries) pause_s(0.05);
    }
    std::string address(const std::string& scheme, const std::string& host = "127.0.0.1") const {
        return scheme + "://" + host + ":" + std::to_string(port_);
    }
    int port() const { return port_; }

private:
    const TempDir& dir_;
    int port_;
    std::unique_ptr<Background> server_;
};

// 20000 bytes of a 996 Hz tone at 10000 samples per second (a bin centre of linev's first
// transform size) with a pseudo-random dither in its lowest bits, so that no stretch of a few
// hundred bytes repeats: a recording shows where in the stream it was taken.
std::string tone_pattern() {
    std::mt19937 dither(2026);
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        const double tone = 90.0 * std::sin(2 * M_PI * 996.09375 * i / 10000.0);
        bytes.push_back(char(128 + int(std::lround(tone)) + int(dither() % 8) - 4));
    }
    return bytes;
}

// The peak frequency linev shows in its bottom row ("  996 Hz     SNR = ..."), or -1.
double shown_peak_hz(const std::string& txt) {
    const std::string row = test::text_row(txt, 30);
    const std::size_t hz = row.find(" Hz");
    if (hz == std::string::npos) return -1;
    std::size_t start = hz;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(row[start - 1])) || row[start - 1] == '.')) --start;
    return start == hz ? -1 : std::stod(row.substr(start, hz - start));
}

// A converter playing the pattern on a pty, served by ser2net.
struct ServedConverter {
    TempDir dir;
    std::unique_ptr<Background> converter;
    std::string device;
    std::unique_ptr<Ser2net> server;

    // An empty pattern: a converter that sends nothing.
    ServedConverter(const std::string& pattern, const std::string& accepter, const std::string& line = "115200n81",
                    const std::string& listen_on = "127.0.0.1", int max_connections = 4) {
        write_file(dir.file("pattern.bin"), pattern);
        const std::vector<std::string> options =
            pattern.empty() ? std::vector<std::string>{"--silent"}
                            : std::vector<std::string>{"--file", dir.file("pattern.bin"), "--rate", "10000"};
        converter = std::make_unique<Background>("dsp-converter", options, std::map<std::string, std::string>{},
                                                 dir.path(), "", dir.file("converter.err"));
        device = converter->first_line();
        server = std::make_unique<Ser2net>(dir, device, accepter, line, listen_on, max_connections);
    }
};

TEST(SharedConverter, RecorderAndLinevAtOnceOnOneConverter) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or dsp-converter missing";
    for (const std::string scheme : {"socket", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        const std::string pattern = tone_pattern();
        ServedConverter served(pattern, scheme == "socket" ? "tcp" : "telnet(rfc2217),tcp");
        ASSERT_TRUE(served.server->start());
        const std::string dspcom = served.server->address(scheme);
        Background linev("linev", {"quick"},
                         {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}{wait 6}{snap tone}{wait 0.5}{Esc}"}},
                         served.dir.path(), served.dir.file("linev.out"), served.dir.file("linev.err"));
        pause_s(1.5);
        const RunResult recorder = test::run("recorder", {"rec"}, {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}29999{Enter}"}},
                                             served.dir.path(), "", 30);
        EXPECT_EQ(recorder.exit_code, 0) << recorder.err;
        // The link's health measured the converter's rate, as on a local port.
        EXPECT_TRUE(std::regex_search(recorder.err, std::regex("30000 bytes taken at (99[0-9][0-9]|100[0-9][0-9]) bytes/s")))
            << recorder.err;
        const std::string stored = read_file(served.dir.file("rec.dat"));
        EXPECT_EQ(stored.size(), 30000u);
        EXPECT_GE(test::stretch_offset(pattern, stored, 1), 0) << "a byte was lost, repeated or added";
        EXPECT_EQ(linev.wait_exit(20), 0) << read_file(served.dir.file("linev.err"));
        EXPECT_NEAR(shown_peak_hz(read_file(served.dir.file("tone.txt"))), 996, 20)
            << read_file(served.dir.file("tone.txt"));
    }
}

// Where stored stops following the pattern from its first bytes on (its size when it never does).
std::size_t first_jump(const std::string& pattern, const std::string& stored) {
    const long start = test::stretch_offset(pattern, stored.substr(0, 64), 1);
    if (start < 0) return 0;
    std::size_t j = 0;
    while (j < stored.size() && stored[j] == pattern[(std::size_t(start) + j) % pattern.size()]) ++j;
    return j;
}

// While no server has the pseudo-terminal open it keeps the converter's first 20 KiB and
// loses the rest; the server passes that backlog on to its first client at once. A
// recording through the server, started as the server starts and again after a restart,
// is one unbroken stretch of the live stream, over socket:// and rfc2217:// alike.
TEST(SharedConverter, ARecordingIsOneStretchOfTheLiveStreamAfterTheDevicesBacklog) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or dsp-converter missing";
    const std::string pattern = test::counting_pattern();
    const std::vector<std::string> schemes{"socket", "rfc2217"};
    std::vector<std::unique_ptr<ServedConverter>> served;
    for (const std::string& scheme : schemes)
        served.push_back(std::make_unique<ServedConverter>(pattern, scheme == "socket" ? "tcp" : "telnet(rfc2217),tcp"));
    for (const std::string moment : {"at the start", "after a restart"}) {
        pause_s(3);  // the backlog fills, and bytes are lost behind it
        for (auto& s : served) ASSERT_TRUE(s->server->start());
        std::vector<std::unique_ptr<Background>> recorders;
        for (std::size_t i = 0; i < served.size(); ++i) {
            const TempDir& dir = served[i]->dir;
            std::filesystem::remove(dir.file("rec.dat"));
            recorders.push_back(std::make_unique<Background>(
                "recorder", std::vector<std::string>{"rec"},
                std::map<std::string, std::string>{{"DSPCOM", served[i]->server->address(schemes[i])},
                                                   {"DSP_KEYS", "{Enter}39999{Enter}"},
                                                   {"DSP_TRACE", dir.file("trace")}},
                dir.path(), dir.file("out"), dir.file("err")));
        }
        for (std::size_t i = 0; i < served.size(); ++i) {
            SCOPED_TRACE(schemes[i] + " " + moment);
            const TempDir& dir = served[i]->dir;
            EXPECT_EQ(recorders[i]->wait_exit(30), 0) << read_file(dir.file("err"));
            const std::string stored = read_file(dir.file("rec.dat"));
            EXPECT_EQ(stored.size(), 40000u);  // longer than the backlog
            EXPECT_GE(test::stretch_offset(pattern, stored, 1), 0) << "the recording jumps at byte " << first_jump(pattern, stored);
            // The backlog was there, and was dropped.
            std::smatch backlog;
            const std::string trace = read_file(dir.file("trace"));
            ASSERT_TRUE(std::regex_search(trace, backlog, std::regex("connection live [^,]*, ([0-9]+) bytes of backlog dropped")))
                << trace;
            EXPECT_GT(std::stol(backlog[1]), 10000) << trace;
        }
        for (auto& s : served) s->server->stop();
    }
}

// A server that sends as fast as the loopback carries, far beyond any converter.
class FloodServer {
public:
    FloodServer() : port_(free_port()) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port_));
        const int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0)
            port_ = 0;
        sender_ = std::thread([this] { serve(); });
    }
    ~FloodServer() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        sender_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    // One client at a time, sent a pattern without telnet's 255 (plain data over rfc2217://).
    void serve() {
        std::vector<char> chunk(65536);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i % 251);
        while (!stop_) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            timeval slice{0, 100000};
            setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
            while (!stop_) {
                const ssize_t sent = send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            }
            close(client);
        }
    }
    int port_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

// A flooding server is measured and reported over rfc2217:// as over socket://, and the
// program goes on capturing (the drain at each open is bounded).
TEST(SharedConverter, AFloodingServerIsReportedOverBothSchemes) {
    for (const std::string scheme : {"rfc2217", "socket"}) {
        SCOPED_TRACE(scheme);
        FloodServer flood;
        ASSERT_NE(flood.port(), 0);
        TempDir dir;
        const std::string dspcom = scheme + "://127.0.0.1:" + std::to_string(flood.port());
        const RunResult r = test::run("linev", {"quick"},
                                      {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}{wait 10}{Esc}"}}, dir.path(), "", 40);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(dspcom + ": [0-9]+ bytes/s, not 10000 as stated")))
            << r.err;
    }
}

// The server goes away 2.5 s into the run and comes back 2 s later: linev and logvu report
// it, keep trying and capture again; recorder ends with what is safely in its file; river and brook
// end with their report.
TEST(SharedConverter, TheServerStoppedAndStartedAgainMidRun) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or dsp-converter missing";
    const std::string pattern = test::counting_pattern();
    // Five programs at once: a fifth connection beyond four would be closed by the server.
    ServedConverter served(pattern, "tcp", "115200n81", "127.0.0.1", 5);
    ASSERT_TRUE(served.server->start());
    const std::string dspcom = served.server->address("socket");
    const std::string& cwd = served.dir.path();
    Background linev("linev", {"quick"},
                     {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}{wait 8}{snap back}{Esc}"},
                      {"DSP_TRACE", served.dir.file("linev.trace")}},
                     cwd, served.dir.file("linev.out"), served.dir.file("linev.err"));
    Background logvu("logvu", {"quick"},
                     {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}{Enter}y{wait 8}{Esc}"},
                      {"DSP_TRACE", served.dir.file("logvu.trace")}},
                     cwd,
                     served.dir.file("logvu.out"), served.dir.file("logvu.err"));
    Background recorder("recorder", {"rec"},
                        {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}"}, {"DSP_TRACE", served.dir.file("recorder.trace")}},
                        cwd,
                        served.dir.file("recorder.out"), served.dir.file("recorder.err"));
    Background river("river", {"quick"},
                     {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}nv{Enter}{Enter}y{wait 20}{Esc}"},
                      {"DSP_TRACE", served.dir.file("river.trace")}},
                     cwd,
                     served.dir.file("river.out"), served.dir.file("river.err"));
    Background brook("brook", {"quick"},
                     {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}NPG{wait 20}{Esc}"},
                      {"DSP_TRACE", served.dir.file("brook.trace")}},
                     cwd,
                     served.dir.file("brook.out"), served.dir.file("brook.err"));
    // The server goes only once every program is connected (a loaded machine starts five
    // programs slowly) and has had time to pass its dialogue and capture (recorder connects
    // first for its check, before it asks anything).
    for (int tries = 0; tries < 200; ++tries) {
        bool all_connected = true;
        for (const std::string name : {"linev", "logvu", "recorder", "river", "brook"})
            all_connected = all_connected && read_file(served.dir.file(name + ".trace")).find("connected " + dspcom) != std::string::npos;
        if (all_connected) break;
        pause_s(0.1);
    }
    pause_s(2.5);
    served.server->stop();
    pause_s(2);
    ASSERT_TRUE(served.server->start());

    EXPECT_EQ(linev.wait_exit(20), 0);
    EXPECT_EQ(logvu.wait_exit(20), 0);
    for (const std::string name : {"linev", "logvu"}) {
        const std::string err = read_file(served.dir.file(name + ".err"));
        const std::size_t fault = err.find(name + ": Error 25: " + dspcom + ": the connection was closed by the server");
        const std::size_t again = err.find(name + ": capturing again from " + dspcom);
        EXPECT_NE(fault, std::string::npos) << err;
        EXPECT_NE(again, std::string::npos) << err;
        EXPECT_LT(fault, again) << err;
    }
    EXPECT_GT(shown_peak_hz(read_file(served.dir.file("back.txt"))), 0) << read_file(served.dir.file("back.txt"));
    // The trace names the connection's events in order; between captures the connection is
    // kept and what arrived meanwhile is dropped.
    const std::string trace = read_file(served.dir.file("linev.trace"));
    std::size_t at = 0;
    for (const std::string event : {"connect ", "connected ", "connection kept ", "connection lost ", "connect failed ",
                                    "connected "}) {
        at = trace.find(event + dspcom, at);
        EXPECT_NE(at, std::string::npos) << event << " in\n" << trace;
    }
    EXPECT_TRUE(std::regex_search(trace, std::regex("connection kept " + dspcom + ", [1-9][0-9]* bytes dropped")));

    EXPECT_EQ(recorder.wait_exit(10), 1);
    const std::string stored = read_file(served.dir.file("rec.dat"));
    EXPECT_GT(stored.size(), 5000u);
    EXPECT_GE(test::stretch_offset(pattern, stored, 1), 0) << "not a contiguous stretch";
    const std::string recorder_err = read_file(served.dir.file("recorder.err"));
    EXPECT_NE(recorder_err.find("cut short: " + std::to_string(stored.size()) + " samples are safely in rec.dat"),
              std::string::npos)
        << recorder_err;

    for (Background* program : {&river, &brook}) EXPECT_NE(program->wait_exit(10), 0);
    for (const std::string name : {"river", "brook"}) {
        const std::string err = read_file(served.dir.file(name + ".err"));
        EXPECT_NE(err.find(dspcom + ": the connection was closed by the server"), std::string::npos) << name << ": " << err;
    }
}

TEST(SharedConverter, AddressesThatCannotBeUsedEndTheStartUpNamingTheCause) {
    const std::string nobody = "127.0.0.1:" + std::to_string(free_port());
    const std::string long_label(64, 'n');  // a name no resolver is asked about
    const struct {
        std::string dspcom, words;
    } cases[] = {
        {"socket://127.0.0.1", "DSPCOM=socket://127.0.0.1: the port is missing"},
        {"socket://127.0.0.1:", "the port is missing"},
        {"rfc2217://[::1]", "the port is missing"},
        {"socket://127.0.0.1:0", "the port is out of range (1 to 65535)"},
        {"socket://127.0.0.1:65536", "the port is out of range (1 to 65535)"},
        {"socket://127.0.0.1:33x", "the port is out of range (1 to 65535)"},
        {"socket://::1:3333", "an IPv6 address goes in brackets"},
        {"socket://:3333", "the host is missing"},
        {"socket://" + nobody, "socket://" + nobody + ": connection refused"},
        {"rfc2217://" + nobody, "rfc2217://" + nobody + ": connection refused"},
        {"socket://" + long_label + ".invalid:3333", ": unknown host " + long_label + ".invalid"},
    };
    for (const auto& c : cases) {
        for (const std::string program : {"linev", "recorder"}) {
            SCOPED_TRACE(program + " " + c.dspcom);
            TempDir dir;
            const auto start = std::chrono::steady_clock::now();
            const RunResult r = test::run(program, {program == "linev" ? "quick" : "rec"}, {{"DSPCOM", c.dspcom}},
                                          dir.path(), "", 20);
            EXPECT_NE(r.exit_code, 0);
            EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Error 68"), std::string::npos) << r.err;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
        }
    }
}

// HOST as a name, an IPv4 address or a bracketed IPv6 address.
TEST(SharedConverter, TheHostIsANameAnIPv4OrABracketedIPv6Address) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or dsp-converter missing";
    const struct {
        std::string listen_on, host;
    } cases[] = {{"127.0.0.1", "localhost"}, {"127.0.0.1", "127.0.0.1"}, {"ipv6,::1", "[::1]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ServedConverter served(test::counting_pattern(), "tcp", "115200n81", c.listen_on);
        ASSERT_TRUE(served.server->start());
        const std::string dspcom = served.server->address("socket", c.host);
        const RunResult r = test::run("recorder", {"rec"},
                                      {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}999{Enter}"}, {"DSP_TRACE", served.dir.file("trace")}},
                                      served.dir.path(), "", 20);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(served.dir.file("rec.dat")).size(), 1000u);
        EXPECT_NE(read_file(served.dir.file("trace")).find("connected " + dspcom), std::string::npos);
    }
}

// A server that takes the connection and sends nothing is a silent converter.
TEST(SharedConverter, AServerThatSendsNothingIsASilentConverter) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or dsp-converter missing";
    ServedConverter served("", "telnet(rfc2217),tcp");
    ASSERT_TRUE(served.server->start());
    const std::string dspcom = served.server->address("rfc2217");
    const RunResult r = test::run("linev", {"quick"}, {{"DSPCOM", dspcom}, {"DSP_KEYS", "{Enter}{Enter}{wait 3}{Esc}"}},
                                  served.dir.path(), "", 20);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("no data arriving from " + dspcom), std::string::npos) << r.err;
}

// The pseudo-terminal's speed while ser2net serves it (it opens it at 9600 bit/s here): the
// program sets 115200 over rfc2217:// and leaves it alone over socket://. A pseudo-terminal has
// no modem lines, so ser2net does not acknowledge DTR and RTS: one notice says so.
TEST(SharedConverter, Rfc2217SetsTheLineWhereSocketLeavesIt) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or dsp-converter missing";
    for (const std::string scheme : {"rfc2217", "socket"}) {
        SCOPED_TRACE(scheme);
        ServedConverter served(test::counting_pattern(), scheme == "socket" ? "tcp" : "telnet(rfc2217),tcp", "9600n81");
        ASSERT_TRUE(served.server->start());
        Background linev("linev", {"quick"},
                         {{"DSPCOM", served.server->address(scheme)}, {"DSP_KEYS", "{Enter}{Enter}{wait 4}{Esc}"},
                          {"DSP_TRACE", served.dir.file("trace")}},
                         served.dir.path(), served.dir.file("linev.out"), served.dir.file("linev.err"));
        pause_s(2.5);
        termios line{};
        const int fd = open(served.device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &line), 0);
        close(fd);
        EXPECT_EQ(cfgetispeed(&line), scheme == "rfc2217" ? B115200 : B9600);
        EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(linev.wait_exit(15), 0);
        const std::string err = read_file(served.dir.file("linev.err"));
        const std::string notice = "the server did not acknowledge DTR on, RTS on";
        if (scheme == "rfc2217") {
            const std::size_t first = err.find(notice);
            EXPECT_NE(first, std::string::npos) << err;
            EXPECT_EQ(err.find(notice, first + 1), std::string::npos) << "said more than once: " << err;
            EXPECT_NE(read_file(served.dir.file("trace")).find("server acknowledges 115200 bit/s"), std::string::npos);
        } else {
            EXPECT_EQ(err.find(notice), std::string::npos) << err;
        }
    }
}

// ---- a server sending telnet garbage ----

// Telnet as a hostile server may send it: data with its 255s doubled, then negotiations for
// every option, commands, and subnegotiations of every option, some of the COM-port option
// with replies that match nothing. data gets the samples the stream carries.
std::string hostile_telnet(std::mt19937& random, std::string& data, std::size_t rounds) {
    std::string stream;
    for (std::size_t round = 0; round < rounds; ++round) {
        const std::size_t data_bytes = random() % 300;
        for (std::size_t i = 0; i < data_bytes; ++i) {
            const char byte = char(random() % 256);
            data.push_back(byte);
            stream.push_back(byte);
            if (byte == char(255)) stream.push_back(byte);
        }
        switch (random() % 4) {
        case 0:  // a burst of negotiations: WILL, WONT, DO, DONT of any option
            for (int i = 0; i < 40; ++i) stream += {char(255), char(251 + random() % 4), char(random() % 256)};
            break;
        case 1:  // commands: NOP, data mark, break, go ahead...
            for (int i = 0; i < 10; ++i) stream += {char(255), char(241 + random() % 9)};
            break;
        default: {  // a subnegotiation of up to 2000 bytes, its 255s doubled
            stream += {char(255), char(250), char(random() % 3 == 0 ? 44 : random() % 256)};
            const std::size_t size = random() % 2000;
            for (std::size_t i = 0; i < size; ++i) {
                const char byte = char(random() % 256);
                stream.push_back(byte);
                if (byte == char(255)) stream.push_back(byte);
            }
            stream += {char(255), char(240)};
        }
        }
    }
    return stream;
}

// The reader fed random telnet streams in random pieces gives exactly their data; fed random
// bytes it never gives more bytes than it got and its answers stay bounded.
TEST(TelnetReader, SeededRandomStreamsGiveTheirDataAndBoundedAnswers) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::string data;
        const std::string stream = hostile_telnet(random, data, 200);
        TelnetComPort telnet;
        telnet.start();
        std::string samples;
        std::vector<std::uint8_t> in(stream.begin(), stream.end()), out(stream.size());
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t piece = std::min(stream.size() - at, std::size_t(1 + random() % 700));
            const std::size_t got = telnet.receive(in.data() + at, piece, out.data());
            ASSERT_LE(got, piece);
            samples.append(reinterpret_cast<const char*>(out.data()), got);
            at += piece;
        }
        ASSERT_EQ(samples.size(), data.size());
        EXPECT_TRUE(samples == data) << "the data came out changed";
        EXPECT_LE(telnet.take_outgoing().size(), TelnetComPort::outgoing_limit_bytes);
    }
    for (unsigned seed = 100; seed < 120; ++seed) {
        std::mt19937 random(seed);
        TelnetComPort telnet;
        telnet.start();
        std::vector<std::uint8_t> in(4096), out(4096);
        for (int piece = 0; piece < 500; ++piece) {
            const std::size_t size = 1 + random() % in.size();
            // Mostly 255s and commands, the worst case for the parser.
            for (std::size_t i = 0; i < size; ++i) in[i] = std::uint8_t(random() % 3 == 0 ? 255 : 236 + random() % 20);
            ASSERT_LE(telnet.receive(in.data(), size, out.data()), size);
            ASSERT_LE(telnet.take_outgoing().size(), TelnetComPort::outgoing_limit_bytes);
        }
    }
}

// The program changes DTR and RTS again and again (every capture writes the modem-control
// register) before and after the server agrees to COM-port control: the reader keeps one
// request per setting, the newest, and an answer to an older value acknowledges nothing.
TEST(TelnetReader, LineChangesKeepOneRequestPerSetting) {
    TelnetComPort telnet;
    telnet.start();
    const auto server_sends = [&](std::string bytes) {
        std::vector<std::uint8_t> in(bytes.begin(), bytes.end()), out(in.size());
        telnet.receive(in.data(), in.size(), out.data());
    };
    const auto control_reply = [](int value) { return std::string{char(255), char(250), 44, 105, char(value), char(255), char(240)}; };
    for (int change = 0; change < 20000; ++change) {
        telnet.set_modem_lines(change % 2 == 0, change % 3 == 0);
        if (change == 10000) server_sends({char(255), char(253), 44});  // DO COM-PORT-OPTION
        if (change % 100 == 0) (void)telnet.take_outgoing();
    }
    // The last change asked for DTR off (19999 is odd) and RTS off (not a multiple of 3).
    EXPECT_EQ(telnet.unacknowledged(), "115200 bit/s, 8 data bits, no parity, 1 stop bit, no flow control, DTR off, RTS off");
    server_sends(control_reply(8) + control_reply(12));  // DTR on: an older request's answer
    EXPECT_EQ(telnet.unacknowledged(), "115200 bit/s, 8 data bits, no parity, 1 stop bit, no flow control, DTR off");
    server_sends(control_reply(9));
    EXPECT_EQ(telnet.unacknowledged(), "115200 bit/s, 8 data bits, no parity, 1 stop bit, no flow control");
}

// ser2net's raw accepter passes the converter's bytes on untouched, so a converter playing a
// telnet stream makes a server that sends garbage to an rfc2217:// client: endless
// negotiations, subnegotiations, and one subnegotiation that never ends. The recorder takes
// the stream's data as samples, byte for byte, and stays within a small address space.
TEST(SharedConverter, AServerSendingTelnetGarbageGivesJustItsData) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or dsp-converter missing";
#if defined(__SANITIZE_ADDRESS__)
    const std::uint64_t address_space = 0;  // the address sanitizer needs more than any small limit
#else
    const std::uint64_t address_space = 512ull << 20;
#endif
    std::mt19937 random(7);
    std::string data;
    std::string stream = hostile_telnet(random, data, 600);
    ServedConverter served(stream, "tcp");
    ASSERT_TRUE(served.server->start());
    Background recorder("recorder", {"rec"},
                        {{"DSPCOM", served.server->address("rfc2217")}, {"DSP_KEYS", "{Enter}19999{Enter}"}},
                        served.dir.path(), served.dir.file("out"), served.dir.file("err"), address_space);
    EXPECT_EQ(recorder.wait_exit(60), 0) << read_file(served.dir.file("err"));
    const std::string stored = read_file(served.dir.file("rec.dat"));
    EXPECT_EQ(stored.size(), 20000u);
    // The recording starts at a point of the stream the reader could not know: it is a
    // stretch of the data from the first whole round on.
    EXPECT_GE(test::stretch_offset(data, stored.substr(stored.size() / 2), 1), 0) << "not the stream's data";

    // One subnegotiation without an end, 60000 bytes, then data: the reader drops what
    // outgrows its limit and carries on.
    ServedConverter endless(std::string{char(255), char(250), char(44)} + std::string(60000, 'x') + data, "tcp");
    ASSERT_TRUE(endless.server->start());
    Background second("recorder", {"rec"},
                      {{"DSPCOM", endless.server->address("rfc2217")}, {"DSP_KEYS", "{Enter}9999{Enter}"}},
                      endless.dir.path(), endless.dir.file("out"), endless.dir.file("err"), address_space);
    EXPECT_EQ(second.wait_exit(60), 0) << read_file(endless.dir.file("err"));
    EXPECT_EQ(read_file(endless.dir.file("rec.dat")).size(), 10000u);
}

}  // namespace
}  // namespace dsp
