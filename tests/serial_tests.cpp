// The serial link: what DSPCOM names, the real termios backend against a pseudo-terminal made
// here (order of bytes, flush at open, hang-up, open errors), the silent-converter notice,
// the simulated and file converters on the virtual clock, and the trace of the port's writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fault.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "machine/serial_backend.h"
#include "test_support.h"

namespace dsp {
namespace {

// The far end of a serial line: the master side of a pseudo-terminal whose slave is opened
// through the real backend.
class FarEnd {
public:
    // If opening, granting or unlocking fails, path_ stays empty, which a test can check before
    // using the line. ptsname returns a buffer it may reuse, so the name is kept as a string of
    // our own.
    FarEnd() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
        // Non-blocking mode makes a write to a full line return at once instead of hanging, so
        // send can look at its stop flag between attempts.
        if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~FarEnd() { hang_up(); }
    // A copy would hold the same descriptor number, and both destructors would close it.
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    const std::string& path() const { return path_; }
    // Writes all of bytes, waiting while the line's buffer is full, unless stop is set.
    void send(const std::vector<std::uint8_t>& bytes, const std::atomic<bool>* stop = nullptr) {
        // A write may take just part of what is offered, so offset moves by the count accepted and
        // the loop offers the rest. A result of zero or less is retried after 1 ms whatever its
        // cause, so the master must still be open here; without a stop flag nothing else ends the
        // loop.
        std::size_t offset = 0;
        while (offset < bytes.size() && !(stop && *stop)) {
            const ssize_t written = write(master_, bytes.data() + offset, bytes.size() - offset);
            if (written > 0)
                offset += std::size_t(written);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Closing the master is what the slave side sees as a disconnected device. Setting master_ to
    // -1 lets a test hang up early and the destructor call this again without closing a descriptor
    // twice.
    void hang_up() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// A fresh headless machine on the real clock (a real device never runs on virtual time).
void start_real_time_machine() {
    // The clock is switched after the start, so that the setting lands on the machine just
    // started.
    start_test_machine();
    machine().virtual_time = false;
}

// Declared first in a test, this is destroyed last, after the temporary directory and the far end,
// and also when an assertion returns early. The variable is removed before the restart, so the
// machine left for the next test starts without a trace request.
struct MachineReset {
    ~MachineReset() {
        unsetenv("DSP_TRACE");
        start_test_machine();
    }
};

// Values wrap at 256: with first = 1, element 254 is 255, element 255 is 0 and element 256 is 1
// again. A single lost or doubled byte therefore shifts the comparison of what follows it.
std::vector<std::uint8_t> counting_bytes(std::size_t count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(first + i);
    return bytes;
}

// Turns a Fault into its text so that a test can compare it in one line. Without a fault it
// returns a marker and leaves number untouched, so callers set number to 0 first. Exceptions of
// other types, such as EndProgram, pass through.
std::string fault_words(const std::function<void()>& action, int* number = nullptr) {
    try {
        action();
    } catch (const Fault& fault) {
        if (number) *number = fault.error_number();
        return std::string(fault.words());
    }
    return "(no fault)";
}

TEST(ConverterName, DspcomForms) {
    using Kind = ConverterName::Kind;
    // The field described is the normalised form from describe(), which can differ from the text
    // given: "audio:@7143" comes back as "audio@7143", and blanks around a port number are gone.
    struct Case {
        const char* text;
        Kind kind;
        std::string device;
        double rate_hz;
        std::string described;
    };
    const Case cases[] = {
        {"1", Kind::com_port, "/dev/ttyS0", 10000, "COM1 (/dev/ttyS0)"},
        {"4", Kind::com_port, "/dev/ttyS3", 10000, "COM4 (/dev/ttyS3)"},
        {" 2 ", Kind::com_port, "/dev/ttyS1", 10000, "COM2 (/dev/ttyS1)"},
        {"/dev/ttyUSB0", Kind::device, "/dev/ttyUSB0", 10000, "/dev/ttyUSB0"},
        {"./pty", Kind::device, "./pty", 10000, "./pty"},
        {"sim", Kind::sim, "", 10000, "sim:10000"},
        {"sim:2500", Kind::sim, "", 2500, "sim:2500"},
        {"sim:7143", Kind::sim, "", 1000000.0 / 140, "sim:7143"},
        {"sim:1000", Kind::sim, "", 1000, "sim:1000"},
        {"file:rec.dat", Kind::file, "rec.dat", 10000, "file:rec.dat"},
        {"file:/data/x@2500", Kind::file, "/data/x", 2500, "file:/data/x@2500"},
        {"file:a@b.dat", Kind::file, "a@b.dat", 10000, "file:a@b.dat"},
        {"audio", Kind::audio, "", 10000, "audio"},
        {"audio:USB Mic@2500", Kind::audio, "USB Mic", 2500, "audio:USB Mic@2500"},
        {"audio:@7143", Kind::audio, "", 1000000.0 / 140, "audio@7143"},
        {"audio@1000", Kind::audio, "", 1000, "audio@1000"},
        {"audio:me@home", Kind::audio, "me@home", 10000, "audio:me@home"},
        {"audio:?", Kind::audio, "?", 10000, "audio:?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ConverterName name = parse_converter_name(c.text);
        EXPECT_EQ(name.kind, c.kind);
        EXPECT_EQ(name.device_path, c.device);
        // This comparison allows only rounding error, so a parser that stored a plain 7143 would
        // fail here.
        EXPECT_DOUBLE_EQ(name.rate_hz, c.rate_hz);
        EXPECT_EQ(name.describe(), c.described);
    }
    EXPECT_EQ(parse_converter_name("3").com_number, 3);

    // Converters served on the network: the host without brackets, the port as a number.
    const struct {
        const char* text;
        Kind kind;
        const char* host;
        int port;
        const char* described;
    } network_cases[] = {
        {"socket://localhost:3333", Kind::socket, "localhost", 3333, "socket://localhost:3333"},
        {"rfc2217://192.168.1.20:1", Kind::rfc2217, "192.168.1.20", 1, "rfc2217://192.168.1.20:1"},
        {" rfc2217://[::1]:65535 ", Kind::rfc2217, "::1", 65535, "rfc2217://[::1]:65535"},
        {"socket://[fe80::1%eth0]:3333", Kind::socket, "fe80::1%eth0", 3333, "socket://[fe80::1%eth0]:3333"},
    };
    // The brackets around an IPv6 address are stripped from host and put back by describe():
    // "[::1]" is stored as "::1". The ports include both ends of the range, 1 and 65535.
    for (const auto& c : network_cases) {
        SCOPED_TRACE(c.text);
        const ConverterName name = parse_converter_name(c.text);
        EXPECT_EQ(name.kind, c.kind);
        EXPECT_EQ(name.host, c.host);
        EXPECT_EQ(name.tcp_port, c.port);
        EXPECT_EQ(name.describe(), c.described);
        EXPECT_TRUE(name.on_network());
    }

    struct Refusal {
        const char* text;
        const char* words;
    };
    // For most rows the words are a fragment looked for inside the message, so wording around it
    // can change without breaking the row. The rate rows also check that the rejected text is
    // quoted back, even when it is empty, as after "file:x@".
    const Refusal refusals[] = {
        {"abc", "DSPCOM=abc names no serial port: use 1 to 4, a device such as /dev/ttyUSB0, sim, file:PATH, "
                "socket://HOST:PORT, rfc2217://HOST:PORT or audio (a sound input; audio:? lists them)"},
        {"audio:x@44100", "a sound input is taken at 10000, 7143, 2500 or 1000 samples per second"},
        {"0", "DSPCOM=0 names no serial port"},
        {"5", "DSPCOM=5 names no serial port"},
        {"", "DSPCOM= names no serial port"},
        {"2x", "DSPCOM=2x names no serial port"},
        {"sim:1234", "10000, 7143, 2500 or 1000"},
        {"sim:", "10000, 7143, 2500 or 1000"},
        {"file:", "needs the path"},
        {"file:x@0", "DSPCOM=file:x@0: the rate after @ is \"0\"; a stored file is paced at 1 to 11520 bytes per second"},
        {"file:x@20000", "the rate after @ is \"20000\"; a stored file is paced at 1 to 11520"},
        {"file:x@abc", "DSPCOM=file:x@abc: the rate after @ is \"abc\"; a stored file is paced at 1 to 11520"},
        {"file:x@-1", "the rate after @ is \"-1\"; a stored file is paced at 1 to 11520"},
        {"file:x@2.5", "the rate after @ is \"2.5\""},
        {"file:x@", "the rate after @ is \"\""},
        {"socket://[::1:3333", "no closing ]"},
        {"rfc2217://[::1]3333", "the port is missing"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        // Starting from 0 makes a text that is wrongly accepted fail the number check as well as
        // the search for the words.
        int number = 0;
        const std::string words = fault_words([&] { parse_converter_name(r.text); }, &number);
        EXPECT_EQ(number, error_device_unavailable);
        EXPECT_NE(words.find(r.words), std::string::npos) << words;
    }
    // A stored file whose name has an "@" is replayed by that name.
    test::TempDir dir;
    // The refusal of "file:x@abc" above is for a file that does not exist. Here the file is
    // written before parsing, and the same ending is then taken as part of its name.
    test::write_file(dir.file("x@abc"), "data");
    EXPECT_EQ(parse_converter_name("file:" + dir.file("x@abc")).device_path, dir.file("x@abc"));
}

TEST(BiosTable, StandardPortAddresses) {
    // The offsets count bytes and each entry is a 16-bit word, so the four ports sit at 0, 2, 4
    // and 6. Negative, odd and later offsets read as 0.
    EXPECT_EQ(bios_data_word(0), 0x3F8);
    EXPECT_EQ(bios_data_word(2), 0x2F8);
    EXPECT_EQ(bios_data_word(4), 0x3E8);
    EXPECT_EQ(bios_data_word(6), 0x2E8);
    for (int offset : {-2, 1, 8, 100}) EXPECT_EQ(bios_data_word(offset), 0) << offset;
}

TEST(SerialTrace, OpenCloseAndModemControlWrites) {
    MachineReset reset;
    test::TempDir dir;
    // The variable has to be set before the machine starts, and after the reset object exists,
    // which removes it again at the end.
    setenv("DSP_TRACE", dir.file("trace").c_str(), 1);
    start_test_machine();
    // A modem-control register lies 4 above its port's base address: 0x3F8 + 4 = 0x3FC here, and
    // 0x2E8 + 4 = 0x2EC further down. 0x3FD is base + 5, hence ignored.
    out_port(0x3FC, 3);
    serial_open("sim", acquisition_settings);
    EXPECT_EQ(modem_control_register(), 0x0B);
    serial_close();
    // Both rounds write 3 before the open and show 0x0B while open, but they end differently: 1
    // after the acquisition settings, 0 after the monitor settings.
    EXPECT_EQ(modem_control_register(), 0x01);
    serial_close();           // closing a closed port does nothing
    out_port(0x3FD, 7);       // not a modem-control register: ignored
    out_port(0x2EC, 3);
    serial_open("sim", monitor_settings);
    serial_close();
    EXPECT_EQ(modem_control_register(), 0x00);
    out_port(0x3FC, 3);
    // The trace is closed before it is read, so that the comparison sees the complete file. As the
    // whole text is compared, a line from the second close or from the write to 0x3FD would also
    // fail the test.
    close_trace();
    EXPECT_EQ(test::read_file(dir.file("trace")),
              "mcr 03\n"
              "open COMsim : 115200 , n , 8, 1 , dt , ds, cs , cd , me , fe\n"
              "mcr 0B\n"
              "close COMsim\n"
              "mcr 01\n"
              "mcr 03\n"
              "open COMsim : 115200 , n , 8, 1, ds, cs , cd , me , fe\n"
              "mcr 0B\n"
              "close COMsim\n"
              "mcr 00\n"
              "mcr 03\n");
}

TEST(SimulatedConverter, HeadlessBytesAreDeterministicAndPacedOnTheVirtualClock) {
    MachineReset reset;
    auto first_bytes = [](const char* port_text, std::size_t count) {
        // A restart for each call puts the clock back to zero and the signal back to its
        // beginning. Without it run2 would continue run1, and the elapsed times checked after each
        // call would add up.
        start_test_machine();
        serial_open(port_text, acquisition_settings);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i) bytes.push_back(serial_read_next());
        serial_close();
        return bytes;
    };
    const std::vector<std::uint8_t> run1 = first_bytes("sim", 10000);
    EXPECT_NEAR(elapsed_seconds(), 1.0, 1e-9);  // 10000 bytes at 10000 per second
    const std::vector<std::uint8_t> run2 = first_bytes("sim", 10000);
    EXPECT_EQ(run1, run2);
    // A signal in the 8-bit range with headroom at both ends, not a constant.
    int low = 255, high = 0;
    for (std::uint8_t b : run1) {
        low = std::min(low, int(b));
        high = std::max(high, int(b));
    }
    EXPECT_GT(low, 5);
    EXPECT_LT(high, 250);
    EXPECT_GT(high - low, 100);

    // The bytes are not needed, just the time they took: 500 bytes at 2500 per second are 0.2 s.
    first_bytes("sim:2500", 500);
    EXPECT_NEAR(elapsed_seconds(), 0.2, 1e-9);
    // In a headless run a byte is always waiting, and taking all waiting takes one.
    start_test_machine();
    serial_open("sim:1000", monitor_settings);
    EXPECT_GE(serial_waiting(), 1u);
    serial_take_all_waiting();
    EXPECT_TRUE(serial_wait_for_byte_or_key());
    // One byte at 1000 per second is 0.001 s. The total for the three calls shows that asking what
    // is waiting, and waiting while a byte is there, do not move the clock.
    EXPECT_NEAR(elapsed_seconds(), 0.001, 1e-12);
    serial_close();
}

TEST(FileConverter, PlaysTheFileInOrderLoopingAndAcrossOpens) {
    MachineReset reset;
    test::TempDir dir;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    test::write_file(dir.file("ten.dat"), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
    const std::string port_text = "file:" + dir.file("ten.dat") + "@2500";
    start_test_machine();
    // The check must not use up data: the first byte read after it is still 0.
    check_converter(port_text);
    std::vector<int> bytes;
    serial_open(port_text, acquisition_settings);
    for (int i = 0; i < 7; ++i) bytes.push_back(serial_read_next());
    serial_close();
    // The stream carries on at the next open (no virtual time passed in between).
    serial_open(port_text, monitor_settings);
    // Taking all that is waiting returns the byte it took, here the 7 that follows the first seven
    // reads (0 to 6).
    bytes.push_back(serial_take_all_waiting());
    for (int i = 0; i < 7; ++i) bytes.push_back(serial_read_next());
    serial_close();
    // 7 + 1 + 7 = 15 bytes are read from a file of ten, so the last five are 0 to 4 again. At 2500
    // per second that is 0.006 s, with no extra time for the second open.
    EXPECT_EQ(bytes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4}));
    EXPECT_NEAR(elapsed_seconds(), 15 / 2500.0, 1e-12);

    test::write_file(dir.file("empty.dat"), "");
    // An empty file is refused like a missing one, since there would be nothing to loop over. Both
    // the check and the open must name the path, and a failed open must leave the port closed.
    for (const std::string& name : {dir.file("empty.dat"), dir.file("missing.dat")}) {
        SCOPED_TRACE(name);
        EXPECT_NE(fault_words([&] { check_converter("file:" + name); }).find(name), std::string::npos);
        EXPECT_NE(fault_words([&] { serial_open("file:" + name, monitor_settings); }).find(name),
                  std::string::npos);
        EXPECT_FALSE(serial_is_open());
    }
}

TEST(SimulatedConverter, InRealTimeTheBytesArriveAsTimePasses) {
    MachineReset reset;
    start_real_time_machine();
    // At 1000 bytes a second one byte comes each millisecond: what is waiting after a moment
    // is at most what that moment brought (a loaded machine may lose the processor for a
    // few milliseconds anywhere).
    const auto since = [](std::chrono::steady_clock::time_point start) {
        // The added 1 rounds up a part of a millisecond: 3.4 ms allows 3 + 1 = 4 bytes.
        return std::size_t(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()) + 1;
    };
    // The time is taken before the open, so that bytes arriving during a slow open are within the
    // allowance. The same holds for the time taken before the drop below.
    const auto opened = std::chrono::steady_clock::now();
    serial_open("sim:1000", monitor_settings);
    EXPECT_LE(serial_waiting(), since(opened));  // a fresh open: nothing from before it
    for (int i = 0; i < 20; ++i) serial_read_next();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // At least 30 ms of sleep brings about 30 bytes; asking for 25 leaves some slack.
    EXPECT_GE(serial_waiting(), 25u);
    const auto dropped = std::chrono::steady_clock::now();
    serial_take_all_waiting();
    EXPECT_LE(serial_waiting(), since(dropped));  // the rest was dropped
    serial_close();
}

TEST(TermiosBackend, EveryByteInOrderAcrossBurstsAndNothingFromBeforeTheOpen) {
    MachineReset reset;
    FarEnd far;
    ASSERT_FALSE(far.path().empty());
    start_real_time_machine();
    // The filler value 0xEE differs from the stream's first byte, 1, so a leftover from before the
    // open shows up as a wrong byte at 0.
    far.send(std::vector<std::uint8_t>(300, 0xEE));  // sent while the port is closed
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    serial_open(far.path(), acquisition_settings);
    out_port(0x3FC, 3);  // a pseudo-terminal has no modem lines: tolerated
    EXPECT_EQ(modem_control_register(), 3);

    // Bursts of every size from 1 byte to several kilobytes, with pauses between them.
    constexpr std::size_t total = 150000;
    const std::vector<std::uint8_t> stream = counting_bytes(total, 1);
    // Shared with the sender thread and passed on to send, so that the thread can finish even when
    // the line is full and nobody reads any more.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        std::size_t sent = 0, burst = 1;
        while (sent < total && !stop) {
            const std::size_t n = std::min(burst, total - sent);
            far.send(std::vector<std::uint8_t>(stream.begin() + long(sent), stream.begin() + long(sent + n)), &stop);
            sent += n;
            // Gives a fixed, uneven series within 1 to 6007: 1, 8, 57, 400, 2801, 1587, 5103 and
            // so on. Being fixed, it makes the same burst sizes on each run.
            burst = burst * 7 % 6007 + 1;
            if (sent % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::size_t out_of_order = 0;
    // Mismatches are all counted but just the first is reported with its position, since one lost
    // byte would make thousands of later ones wrong too.
    for (std::size_t i = 0; i < total; ++i)
        if (serial_read_next() != stream[i] && out_of_order++ == 0) ADD_FAILURE() << "first wrong byte at " << i;
    stop = true;
    sender.join();
    EXPECT_EQ(out_of_order, 0u);
    serial_close();
}

TEST(TermiosBackend, OtherSideClosingIsAFaultNamingTheDevice) {
    MachineReset reset;
    start_real_time_machine();
    // A new pseudo-terminal is made for each round, because a hung-up one cannot be used again.
    // The two rounds cover a line already dead when the read starts and one that dies during the
    // read.
    for (bool while_waiting : {false, true}) {
        SCOPED_TRACE(while_waiting ? "hang-up while waiting" : "hang-up before the read");
        FarEnd far;
        serial_open(far.path(), acquisition_settings);
        // One byte goes through first, to show that the link worked before it was cut.
        far.send({0x42});
        EXPECT_EQ(serial_read_next(), 0x42);
        std::thread closer;
        if (while_waiting)
            closer = std::thread([&] {
                // The delay gives the main thread time to be inside serial_read_next when the line
                // drops.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                far.hang_up();
            });
        else
            far.hang_up();
        int number = 0;
        EXPECT_EQ(fault_words([] { serial_read_next(); }, &number), far.path() + ": the device was disconnected");
        // Losing a device that was open has a different number from failing to open one, which is
        // error_device_unavailable.
        EXPECT_EQ(number, error_device_fault);
        if (closer.joinable()) closer.join();
        serial_close();
    }
}

TEST(TermiosBackend, OpenErrorsNameTheDeviceAndTheCause) {
    MachineReset reset;
    start_real_time_machine();
    test::TempDir dir;
    test::write_file(dir.file("plain"), "x");
    FarEnd far;
    // Plays the other program: a second backend holds the slave open while the cases run, which is
    // what makes the last row busy.
    std::unique_ptr<SerialBackend> other_program = open_termios_source(far.path());
    struct Case {
        std::string device;
        std::string words;
        int number;
    };
    const Case cases[] = {
        {"/dev/no-such-converter", "/dev/no-such-converter: no such device", error_device_unavailable},
        {"/dev/null", "/dev/null: not a serial device", error_device_unavailable},
        {dir.file("plain"), dir.file("plain") + ": not a serial device", error_device_unavailable},
        {far.path(), far.path() + ": busy, in use by another program", error_device_unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        int number = 0;
        EXPECT_EQ(fault_words([&] { check_converter(c.device); }, &number), c.words);
        EXPECT_EQ(number, c.number);
        // The check and the real open must refuse with the same words, so a user is told the same
        // thing at either point.
        EXPECT_EQ(fault_words([&] { serial_open(c.device, monitor_settings); }), c.words);
        EXPECT_FALSE(serial_is_open());
    }
    // Once the other program has let go, the device opens.
    other_program.reset();
    serial_open(far.path(), monitor_settings);
    EXPECT_TRUE(serial_is_open());
    serial_close();
}

TEST(TermiosBackend, SilentConverterNoticeEscAndDataAgain) {
    MachineReset reset;
    start_real_time_machine();
    FarEnd far;
    serial_open(far.path(), acquisition_settings);
    // A key other than Esc ends the monitor's wait at once; the byte wait ignores it.
    machine().keys.push_back("a");
    EXPECT_FALSE(serial_wait_for_byte_or_key());
    // The queue is emptied so that Esc is its sole entry, and finding it empty later proves that
    // the read consumed Esc.
    machine().keys.clear();

    // Esc ends the wait only once the converter has been silent long enough to be reported.
    machine().keys.push_back(key_escape);
    testing::internal::CaptureStderr();
    bool ended = false;
    // Esc arrives here as an EndProgram exception with exit code 0, not as a Fault. The port stays
    // open, and the second half of the test goes on reading from it.
    try {
        serial_read_next();
    } catch (const EndProgram& end) {
        ended = end.exit_code == 0;
    }
    // Fetching the text also ends the capture, which has to happen before the next capture can
    // start.
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(machine().keys.empty());
    const std::string notice = "no data arriving from " + far.path();
    EXPECT_EQ(machine().notice, notice);
    // Comparing the whole of stderr shows that the notice was printed once, not repeated during
    // the wait.
    EXPECT_EQ(reported, notice + "\n");

    testing::internal::CaptureStderr();
    far.send({0x99});
    // The first byte after the silence is still delivered, and its arrival clears the machine's
    // notice and prints the second message.
    EXPECT_EQ(serial_read_next(), 0x99);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "data arriving again from " + far.path() + "\n");
    EXPECT_EQ(machine().notice, "");
    serial_close();
}

}  // namespace
}  // namespace dsp
