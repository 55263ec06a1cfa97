// Real serial devices through termios: COM ports, USB adapters and pseudo-terminals, raw at
// 115200 8N1 without flow control, opened exclusively, with DTR and RTS held asserted.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fault.h"
#include "machine/serial_backend.h"

namespace dsp {

namespace {

// The driver hands bytes over in bursts (UART FIFOs, USB packets of up to 512 bytes, a few
// kilobytes when the program was busy): one read takes all of them.
constexpr std::size_t read_buffer_bytes = 64 * 1024;

// The device last found to be no session's terminal, while it stays plugged in: the check
// is made at the first open and again after a loss, not at every open of a capture. A
// pseudo-terminal given again under the same number is a new node with a new change time,
// so it is checked again too.
struct CheckedDevice {
    dev_t device = 0;
    ino_t node = 0;
    timespec changed{};
    bool same_as(const struct stat& now) const {
        return device != 0 && now.st_rdev == device && now.st_ino == node &&
               now.st_ctim.tv_sec == changed.tv_sec && now.st_ctim.tv_nsec == changed.tv_nsec;
    }
};
CheckedDevice device_checked;

[[noreturn]] void raise_open_fault(int errno_value, const std::string& device) {
    device_checked = {};
    switch (errno_value) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:  // a COM port name without a UART behind it
        raise_fault(error_device_unavailable, device + ": no such device");
    case EACCES:
    case EPERM:
        raise_fault(error_permission_denied,
                    device + ": permission denied (the user needs to be in the dialout group)");
    case EBUSY:
    case EWOULDBLOCK:
        raise_fault(error_device_unavailable, device + ": busy, in use by another program");
    default:
        raise_system_fault(errno_value, device);
    }
}

[[noreturn]] void raise_disconnected(const std::string& device) {
    device_checked = {};
    raise_fault(error_device_fault, device + ": the device was disconnected");
}

// Raw 115200 8N1: no flow control, modem status lines ignored, errored bytes dropped, no
// hang-up on the last close (Linux raises DTR and RTS at every open; they must stay up).
void set_line(int fd, const std::string& device) {
    termios line{};
    if (tcgetattr(fd, &line) != 0) {
        if (errno == ENOTTY || errno == EINVAL)
            raise_fault(error_device_unavailable, device + ": not a serial device");
        raise_system_fault(errno, device);
    }
    cfmakeraw(&line);
    // A byte with a framing or parity error is dropped, and so is a break (a framing error
    // of all zeros), instead of reading as a 0 sample.
    line.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | PARMRK | INPCK | ISTRIP | BRKINT);
    line.c_iflag |= IGNPAR | IGNBRK;
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    // With O_NONBLOCK, VMIN 1 makes an empty read EAGAIN, so that a read of 0 means hang-up.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, B115200);
    cfsetospeed(&line, B115200);
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        // Some pseudo-terminals refuse a setting; what matters is a raw 8-bit line.
        const int refused = errno;
        termios now{};
        if (tcgetattr(fd, &now) != 0 || (now.c_lflag & (ICANON | ECHO | ISIG)) != 0 ||
            (now.c_iflag & (ICRNL | INLCR | IGNCR | IXON)) != 0 || (now.c_cflag & CSIZE) != CS8)
            raise_system_fault(refused, device + ": cannot set 115200 8N1 raw");
    }
}

// What a small file of /proc holds: "" when it cannot be read (its process has gone).
std::string proc_file_text(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
    ::close(fd);
    return got < 0 ? std::string() : text;
}

// A terminal that is a session's controlling terminal (a shell's window, a serial console
// with its login) belongs to a user, not to a converter: set raw, it would lose its keys to
// the program and be left unusable. A pseudo-terminal's number is given again as soon as it
// is free, so a converter that went away can be followed by someone's new window. The
// process on that terminal, or 0 when it is nobody's.
pid_t process_on_terminal(int fd) {
    pid_t session = 0;
    if (ioctl(fd, TIOCGSID, &session) == 0) return getpid();  // the program's own terminal
    struct stat device {};
    if (fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) return 0;
    // The terminal as /proc/PID/stat numbers it.
    const unsigned long long major_number = major(device.st_rdev), minor_number = minor(device.st_rdev);
    const unsigned long long tty_number =
        (minor_number & 0xFF) | (major_number << 8) | ((minor_number & ~0xFFull) << 12);
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
    if (!processes) return 0;
    while (const dirent* entry = readdir(processes.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        // After the name in parentheses (which may hold anything, a line end too): the
        // state, parent, group, session and terminal.
        const std::string line = proc_file_text(std::string("/proc/") + entry->d_name + "/stat");
        const auto name_end = line.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream fields(line.substr(name_end + 1));
        std::string state;
        long parent = 0, group = 0, its_session = 0;
        unsigned long long its_terminal = 0;
        if (fields >> state >> parent >> group >> its_session >> its_terminal && its_terminal == tty_number)
            return pid_t(pid);
    }
    return 0;
}

void refuse_a_session_terminal(int fd, const std::string& device) {
    struct stat opened {};
    if (fstat(fd, &opened) != 0) raise_system_fault(errno, device);
    if (device_checked.same_as(opened)) return;
    if (const pid_t process = process_on_terminal(fd); process != 0)
        raise_fault(error_device_unavailable, device + ": the terminal of a running session (process " +
                                                  std::to_string(process) + "), not a converter; it is left as it is");
    device_checked = {opened.st_rdev, opened.st_ino, opened.st_ctim};
}

// The device while the program holds its port closed between captures. It stays open, and
// the next open of the same device flushes its input instead, which gives fresh bytes as a
// new open does, without the open, the line setting and the close of every block. It is let
// go at the end of the program, when another device is opened, after a fault, and when the
// node behind the name is no longer the one opened (a converter unplugged, a pseudo-terminal
// number given out anew).
struct KeptDevice {
    std::string device;
    int fd = -1;
    bool exclusive = false;
    bool line_errors_refused = false;  // the driver keeps no counts of spoiled bytes
    std::chrono::steady_clock::time_point name_checked;  // the name last found to lead to fd

    KeptDevice() = default;
    KeptDevice(const KeptDevice&) = delete;
    KeptDevice& operator=(const KeptDevice&) = delete;
    ~KeptDevice() { let_go(); }

    void let_go() {
        if (fd < 0) return;
        // The exclusive flag belongs to the device, not to this descriptor: clear it, or the
        // next open fails while anyone else still holds the device open.
        if (exclusive) ioctl(fd, TIOCNXCL);
        ::close(fd);
        fd = -1;
        line_errors_refused = false;
    }

    // The kept descriptor for device when it still leads to the node behind the name and has
    // not hung up; -1 otherwise (and anything kept is let go). An unplugged device or a
    // pseudo-terminal whose other side closed shows as a hang-up at once; the name is looked
    // up again once a second, for a link that was pointed elsewhere.
    int take_for(const std::string& wanted) {
        if (fd < 0) return -1;
        pollfd entry{fd, POLLIN, 0};
        const bool hung_up = poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        bool same = wanted == device && !hung_up;
        const auto now = std::chrono::steady_clock::now();
        if (same && now - name_checked >= std::chrono::seconds(1)) {
            struct stat named {}, opened {};
            same = ::stat(wanted.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_rdev == opened.st_rdev &&
                   named.st_ino == opened.st_ino && named.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
                   named.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
            name_checked = now;
        }
        if (!same) {
            let_go();
            return -1;
        }
        const int taken = fd;
        fd = -1;
        return taken;
    }
};

KeptDevice kept_device;

class TermiosSource final : public ReadBufferSource {
public:
    explicit TermiosSource(const std::string& device) : ReadBufferSource(read_buffer_bytes), device_(device) {
        if (const bool exclusive = kept_device.exclusive, refused = kept_device.line_errors_refused;
            (fd_ = kept_device.take_for(device)) >= 0) {
            exclusive_ = exclusive;
            line_errors_refused_ = refused;
            reopened_ = true;
            tcflush(fd_, TCIFLUSH);  // every open starts with fresh bytes
            emptied_s_ = source_clock_seconds();
            return;
        }
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) raise_open_fault(errno, device);
        try {
            if (!isatty(fd_)) raise_fault(error_device_unavailable, device + ": not a serial device");
            refuse_a_session_terminal(fd_, device);
            // TIOCEXCL keeps other users out but not root; the lock keeps out every program
            // of the suite as well.
            if (flock(fd_, LOCK_EX | LOCK_NB) != 0) raise_open_fault(errno, device);
            if (ioctl(fd_, TIOCEXCL) != 0 && errno != ENOTTY) raise_open_fault(errno, device);
            exclusive_ = true;
            set_line(fd_, device);
            assert_modem_lines(fd_);
            tcflush(fd_, TCIFLUSH);  // every open starts with fresh bytes
            emptied_s_ = source_clock_seconds();
        } catch (...) {
            release();
            throw;
        }
    }
    // Kept open for the next open of the port, unless the device failed.
    ~TermiosSource() override {
        if (failed_ || fd_ < 0) {
            release();
            return;
        }
        kept_device.let_go();
        kept_device.device = device_;
        kept_device.fd = fd_;
        kept_device.exclusive = exclusive_;
        kept_device.line_errors_refused = line_errors_refused_;
        if (!reopened_) kept_device.name_checked = std::chrono::steady_clock::now();  // just opened by it
        fd_ = -1;
    }
    TermiosSource(const TermiosSource&) = delete;
    TermiosSource& operator=(const TermiosSource&) = delete;

    void wait_for_data(int timeout_ms) override {
        if (next_ != end_) return;
        if (wait_serviced(fd_, timeout_ms) && !fill()) check_hang_up();
    }

    int readable_fd() const override { return fd_; }

    bool emptied_at_open(OpenDrain& drain) const override {
        drain.start_s = drain.end_s = emptied_s_;
        return true;
    }

    // Readable but nothing to read: a hang-up that read() did not show yet must not send the
    // caller round again at once.
    void check_hang_up() override {
        pollfd entry{fd_, POLLIN, 0};
        if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            failed_ = true;
            raise_disconnected(device_);
        }
    }

    void modem_control_written(std::uint8_t value) override {
        if (value == 3) assert_modem_lines(fd_);
    }

    // UART drivers and some USB adapters keep counts of the bytes the line spoiled; a
    // pseudo-terminal and other adapters refuse the request (the link watch then asks no
    // more while the device stays open).
    bool read_line_errors(LineErrorCounts& counts) override {
        serial_icounter_struct driver{};
        if (line_errors_refused_) return false;
        if (ioctl(fd_, TIOCGICOUNT, &driver) != 0) {
            line_errors_refused_ = errno == ENOTTY || errno == EINVAL;
            return false;
        }
        const auto count = [](int value) { return std::uint64_t(unsigned(value)); };
        counts.framing = count(driver.frame);
        counts.parity = count(driver.parity);
        counts.overrun = count(driver.overrun);
        counts.buffer_overrun = count(driver.buf_overrun);
        counts.breaks = count(driver.brk);
        return true;
    }

private:
    // Reads what the driver holds; false when nothing was waiting.
    bool fill() override {
        next_ = end_ = 0;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got > 0) {
                end_ = std::size_t(got);
                note_reception(std::uint64_t(got), source_clock_seconds());
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            failed_ = true;
            if (got == 0) raise_disconnected(device_);  // hung up (unplugged, other side closed)
            if (errno == EIO || errno == ENODEV || errno == ENXIO) raise_disconnected(device_);
            raise_system_fault(errno, device_);
        }
    }

    void release() {
        if (fd_ < 0) return;
        // The exclusive flag belongs to the device, not to this descriptor: clear it, or the
        // next open fails while anyone else still holds the device open.
        if (exclusive_) ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }

    std::string device_;
    int fd_ = -1;
    double emptied_s_ = 0;  // when the input was flushed at the open
    bool exclusive_ = false;
    bool failed_ = false;  // the device faulted: let go at the close, not kept
    bool reopened_ = false;  // the kept descriptor of an earlier open
    bool line_errors_refused_ = false;  // the driver keeps no counts of spoiled bytes
};

}  // namespace

void assert_modem_lines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    // Pseudo-terminals have no modem lines (ENOTTY, EINVAL): nothing to hold up there.
    ioctl(fd, TIOCMBIS, &lines);
}

std::unique_ptr<SerialBackend> open_termios_source(const std::string& device_path) {
    return std::make_unique<TermiosSource>(device_path);
}

void check_termios_device(const std::string& device_path) {
    TermiosSource probe(device_path);
}

}  // namespace dsp
