// The terminal screen: the 80 x 25 text screen shown in the terminal the program was started
// from (changed cells only, with cursor-positioning and colour sequences, CP437 as UTF-8), and
// the terminal's bytes turned into the PC's keys. The terminal is left as it was found, on a
// normal end and on a fatal signal. With standard output not a terminal nothing is written
// until the end, and then only the final screen text, so the output can be piped.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio_sdl.h"
#include "machine/code_page_437.h"
#include "machine/machine.h"
#include "host/program.h"
#include "machine/video_backend.h"

namespace dsp {
namespace {

constexpr int lone_escape_ms = 50;  // an Esc byte with nothing after it for this long is the Esc key
constexpr int grid_rows = 25, grid_columns = 80;

// What a fatal-signal handler needs to give the terminal back; plain data, set before the
// handlers are installed.
struct termios found_termios;
volatile std::sig_atomic_t termios_changed = 0;
volatile std::sig_atomic_t screen_on_terminal = 0;
constexpr std::array<int, 5> fatal_signals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, 5> previous_actions{};
bool handlers_installed = false;

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a closed terminal: nothing left to show it on
        }
        data += written;
        size -= std::size_t(written);
    }
}
void write_all(int fd, const std::string& text) { write_all(fd, text.data(), text.size()); }

// Only async-signal-safe calls here.
void give_terminal_back() {
    if (screen_on_terminal) {
        static const char reset[] = "\x1b[0m\x1b[?25h\r\n";
        write_all(STDOUT_FILENO, reset, sizeof reset - 1);
    }
    if (termios_changed) tcsetattr(STDIN_FILENO, TCSANOW, &found_termios);
}

void on_fatal_signal(int signal_number) {
    give_terminal_back();
    termios_changed = 0;
    screen_on_terminal = 0;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        if (fatal_signals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
    }
    std::raise(signal_number);  // delivered to the previous handler once this one returns
}

void install_fatal_handlers() {
    if (handlers_installed) return;
    struct sigaction action{};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) sigaction(fatal_signals[i], &action, &previous_actions[i]);
    handlers_installed = true;
}

void remove_fatal_handlers() {
    if (!handlers_installed) return;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) sigaction(fatal_signals[i], &previous_actions[i], nullptr);
    handlers_installed = false;
}

// The PC's 16 text colours in ANSI terms: PC colour bits are blue 1, green 2, red 4, ANSI's
// are red 1, green 2, blue 4; bit 3 (bright) becomes the 90-97 range.
std::string colour_sequence(int colour) {
    static constexpr std::array<int, 8> ansi_of_pc = {0, 4, 2, 6, 1, 5, 3, 7};
    const int base = (colour & 8) ? 90 : 30;
    return "\x1b[" + std::to_string(base + ansi_of_pc[std::size_t(colour & 7)]) + "m";
}

bool blank(std::uint8_t character) { return character == ' ' || character == 0 || character == 0xFF; }

std::string scan_key(int scan_code) { return std::string(1, '\0') + char(scan_code); }

// The decimal number at params[i] (advancing i past its digits). Keys use numbers below 100;
// a longer one, whatever the terminal sent, stays at a bound that names no key.
int sequence_number(std::string_view params, std::size_t& i) {
    constexpr int bound = 10000;
    int value = 0;
    while (i < params.size() && params[i] >= '0' && params[i] <= '9')
        value = std::min(bound, value * 10 + (params[i++] - '0'));
    return value;
}

// The key of a complete CSI sequence (ESC [ params final), "" for one the PC has no key for.
std::string key_of_csi(std::string_view params, char final_byte) {
    int first = 0, modifier = 1;
    {
        std::size_t i = 0;
        first = sequence_number(params, i);
        if (i < params.size() && params[i] == ';') {
            ++i;
            modifier = sequence_number(params, i);
        }
    }
    const bool alt = modifier > 1 && ((modifier - 1) & 2) != 0;
    switch (final_byte) {
        case 'A': return scan_key(0x48);
        case 'B': return scan_key(0x50);
        case 'C': return scan_key(alt ? 0x9D : 0x4D);
        case 'D': return scan_key(alt ? 0x9B : 0x4B);
        case 'H': return scan_key(0x47);
        case 'F': return scan_key(0x4F);
        case 'P': return scan_key(0x3B);
        case 'Q': return scan_key(0x3C);
        case 'R': return scan_key(0x3D);
        case 'S': return scan_key(0x3E);
        case '~': break;
        default: return {};
    }
    switch (first) {
        case 1: case 7: return scan_key(0x47);
        case 2: return scan_key(0x52);
        case 3: return scan_key(0x53);
        case 4: case 8: return scan_key(0x4F);
        case 5: return scan_key(0x49);
        case 6: return scan_key(0x51);
        case 11: case 12: case 13: case 14: case 15: return scan_key(0x3B + first - 11);
        case 17: case 18: case 19: case 20: case 21: return scan_key(0x40 + first - 17);
        default: return {};
    }
}

// The key of ESC O letter (keypad and cursor keys in application mode).
std::string key_of_ss3(char letter) {
    switch (letter) {
        case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
        case 'P': case 'Q': case 'R': case 'S': return key_of_csi({}, letter);
        case 'M': return "\r";
        default: return {};
    }
}

class TerminalBackend final : public VideoBackend {
public:
    TerminalBackend() {
        input_is_terminal_ = isatty(STDIN_FILENO) == 1;
        output_is_terminal_ = isatty(STDOUT_FILENO) == 1;
        shown_.assign(std::size_t(grid_rows * grid_columns), TextCell{});
        // Keys one at a time without echo only when the screen is shown too; with the output
        // piped, typing stays visible and editable by the terminal itself.
        if (input_is_terminal_ && output_is_terminal_ && tcgetattr(STDIN_FILENO, &found_termios) == 0) {
            struct termios keys_mode = found_termios;
            keys_mode.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));  // ISIG stays: Ctrl+C interrupts
            keys_mode.c_iflag &= tcflag_t(~IXON);                      // Ctrl+S and Ctrl+Q are keys
            keys_mode.c_cc[VMIN] = 1;
            keys_mode.c_cc[VTIME] = 0;
            install_fatal_handlers();
            termios_changed = 1;
            if (tcsetattr(STDIN_FILENO, TCSANOW, &keys_mode) != 0) termios_changed = 0;
        }
        if (output_is_terminal_) {
            install_fatal_handlers();
            screen_on_terminal = 1;
            write_all(STDOUT_FILENO, "\x1b[0m\x1b[H\x1b[2J");
        }
    }

    ~TerminalBackend() override { shut_down(); }

    void present() override {
        if (!output_is_terminal_ || finished_) return;
        const Machine& m = machine();
        if (m.mode != ScreenMode::text_80x25) return;  // graphics modes have no terminal picture
        const TextGrid& grid = m.text_80x25;
        if (grid.generation() == shown_generation_ && grid.cursor_row() == cursor_row_ &&
            grid.cursor_column() == cursor_column_) {
            return;
        }
        std::string out = "\x1b[?25l";
        int at_row = 0, at_column = 0;  // where the terminal's cursor is, 0 when unknown
        const int rows = std::min(grid.rows(), grid_rows), columns = std::min(grid.columns(), grid_columns);
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns; ++column) {
                const TextCell& cell = grid.cell(row, column);
                TextCell& shown = shown_[std::size_t((row - 1) * grid_columns + column - 1)];
                const bool same = cell.character == shown.character &&
                                  (cell.colour == shown.colour || blank(cell.character));
                if (same || (blank(cell.character) && blank(shown.character))) continue;
                if (row != at_row || column != at_column) out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
                if (!blank(cell.character) && cell.colour != out_colour_) {
                    out += colour_sequence(cell.colour);
                    out_colour_ = cell.colour;
                }
                out += blank(cell.character) ? std::string(" ") : utf8_of_cp437(cell.character);
                shown = cell;
                at_row = row;
                at_column = column + 1;
                if (!blank(cell.character)) last_used_row_ = std::max(last_used_row_, row);
            }
        }
        cursor_row_ = grid.cursor_row();
        cursor_column_ = grid.cursor_column();
        const int place_row = std::clamp(cursor_row_, 1, rows), place_column = std::clamp(cursor_column_, 1, columns);
        out += "\x1b[" + std::to_string(place_row) + ";" + std::to_string(place_column) + "H\x1b[?25h";
        write_all(STDOUT_FILENO, out);
        shown_generation_ = grid.generation();
    }

    void pump_events() override {
        while (input_open_) {
            pollfd watched{STDIN_FILENO, POLLIN, 0};
            if (poll(&watched, 1, 0) <= 0 || !(watched.revents & (POLLIN | POLLHUP | POLLERR))) break;
            char buffer[256];
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {  // end of input (or a terminal gone): no more keys, and no polling it
                input_open_ = false;
                break;
            }
            input_.append(buffer, std::size_t(count));
        }
        take_keys();
    }

    bool input_ended() const override { return !input_open_ && input_.empty() && !escape_pending_; }

    bool wait(int fd, int timeout_ms) override {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const std::size_t keys_before = machine().keys.size();
        for (;;) {
            pump_events();
            present();
            if (machine().keys.size() != keys_before || machine().close_requested) return false;
            int poll_ms = -1;
            if (timeout_ms >= 0) {
                const auto spent_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
                if (spent_ms >= timeout_ms) return false;
                poll_ms = int(timeout_ms - spent_ms);
            }
            if (escape_pending_) {
                const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - escape_since_).count();
                const int until_ms = std::max(1, int(lone_escape_ms - held_ms) + 1);
                poll_ms = poll_ms < 0 ? until_ms : std::min(poll_ms, until_ms);
            }
            std::array<pollfd, 2> watched{};
            nfds_t count = 0;
            if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
            if (input_open_) watched[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
            const int ready = poll(watched.data(), count, poll_ms);
            if (ready < 0 && errno == EINTR) return false;  // a signal: the caller looks at it
            if (ready > 0 && fd >= 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
                pump_events();
                present();
                return true;
            }
        }
    }

    void set_notice(std::string_view /*notice*/) override {}  // the caller also writes it to standard error

    void tone(double frequency_hz, double seconds) override {
        start_square_tone(frequency_hz, seconds);
        if (!(seconds > 0)) return;
        timespec left{};
        left.tv_sec = time_t(seconds);
        left.tv_nsec = long((seconds - double(left.tv_sec)) * 1e9);
        while (nanosleep(&left, &left) != 0 && errno == EINTR && !interrupt_requested()) {
        }
    }

    void shut_down() override {
        if (finished_) return;
        present();
        finished_ = true;
        if (output_is_terminal_) {
            const int below = std::clamp(std::max(last_used_row_, cursor_row_), 1, grid_rows);
            write_all(STDOUT_FILENO, "\x1b[0m\x1b[" + std::to_string(below) + ";1H\r\n\x1b[?25h");
            screen_on_terminal = 0;
        } else {
            write_all(STDOUT_FILENO, final_screen_text());
        }
        if (termios_changed) tcsetattr(STDIN_FILENO, TCSANOW, &found_termios);
        termios_changed = 0;
        remove_fatal_handlers();
        close_tone_player();
    }

private:
    // The text screen as plain lines: trailing blanks cut, blank rows at the bottom left out.
    static std::string final_screen_text() {
        const TextGrid& grid = machine().text_80x25;
        std::vector<std::string> lines;
        for (int row = 1; row <= grid.rows(); ++row) {
            std::string line;
            int last = 0;
            for (int column = 1; column <= grid.columns(); ++column) {
                if (!blank(grid.cell(row, column).character)) last = column;
            }
            for (int column = 1; column <= last; ++column) {
                const std::uint8_t character = grid.cell(row, column).character;
                line += blank(character) ? std::string(" ") : utf8_of_cp437(character);
            }
            lines.push_back(std::move(line));
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

    void push_key(std::string key) {
        if (!key.empty()) machine().keys.push_back(std::move(key));
    }

    bool escape_timed_out() {
        const auto now = std::chrono::steady_clock::now();
        if (!escape_pending_) {
            escape_pending_ = true;
            escape_since_ = now;
        }
        return now - escape_since_ >= std::chrono::milliseconds(lone_escape_ms);
    }

    // Turns the bytes read so far into keys, keeping an unfinished sequence for later.
    void take_keys() {
        while (!input_.empty()) {
            const auto byte = static_cast<unsigned char>(input_[0]);
            const bool after_cr = last_was_cr_;
            last_was_cr_ = false;
            if (!input_is_terminal_) {  // a pipe or a file: bytes are keys as they come
                input_.erase(0, 1);
                if (byte == '\n') {
                    if (!after_cr) push_key("\r");
                } else {
                    push_key(std::string(1, char(byte)));
                    last_was_cr_ = byte == '\r';
                }
                continue;
            }
            if (byte == 0x1b) {
                if (!take_escape_sequence()) return;  // wait for the rest of it
                continue;
            }
            if (byte >= 0x80) {
                char32_t character = 0;
                const int length = decode_utf8(input_, character);
                if (length == 0 && !escape_timed_out()) return;
                escape_pending_ = false;
                if (length <= 0) {
                    input_.erase(0, 1);
                    continue;
                }
                input_.erase(0, std::size_t(length));
                const int pc_byte = cp437_of_unicode(character);
                if (pc_byte >= 128) push_key(std::string(1, char(pc_byte)));
                continue;
            }
            input_.erase(0, 1);
            if (byte == 127 || byte == 8) {
                push_key("\b");
            } else if (byte == '\r') {
                push_key("\r");
                last_was_cr_ = true;
            } else if (byte == '\n') {
                if (!after_cr) push_key("\r");
            } else {
                push_key(std::string(1, char(byte)));
            }
        }
    }

    // input_ starts with ESC. Takes one key (or a sequence without a PC key) and returns true,
    // or returns false while the sequence may still be coming.
    bool take_escape_sequence() {
        std::size_t start = 1;
        bool alt = false;
        if (input_.size() >= 2 && input_[1] == 0x1b && input_.size() >= 3 && (input_[2] == '[' || input_[2] == 'O')) {
            alt = true;  // ESC before a cursor key: Alt held
            start = 2;
        }
        const auto lone_escape = [this] {
            escape_pending_ = false;
            input_.erase(0, 1);
            push_key("\x1b");
            return true;
        };
        if (input_.size() <= start) return escape_timed_out() ? lone_escape() : false;
        const char kind = input_[start];
        if (kind == '[') {
            // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
            if (input_.size() > start + 1 && input_[start + 1] == '[') {
                if (input_.size() <= start + 2) return escape_timed_out() ? lone_escape() : false;
                const char letter = input_[start + 2];
                input_.erase(0, start + 3);
                escape_pending_ = false;
                if (letter >= 'A' && letter <= 'E') push_key(scan_key(0x3B + (letter - 'A')));
                return true;
            }
            std::size_t end = start + 1;
            while (end < input_.size() && !(input_[end] >= 0x40 && input_[end] <= 0x7E)) ++end;
            if (end >= input_.size()) return escape_timed_out() ? lone_escape() : false;
            std::string key = key_of_csi(std::string_view(input_).substr(start + 1, end - start - 1), input_[end]);
            if (alt && key == scan_key(0x4B)) key = scan_key(0x9B);
            if (alt && key == scan_key(0x4D)) key = scan_key(0x9D);
            input_.erase(0, end + 1);
            escape_pending_ = false;
            push_key(std::move(key));
            return true;
        }
        if (kind == 'O') {
            if (input_.size() <= start + 1) return escape_timed_out() ? lone_escape() : false;
            std::string key = key_of_ss3(input_[start + 1]);
            if (alt && key == scan_key(0x4B)) key = scan_key(0x9B);
            if (alt && key == scan_key(0x4D)) key = scan_key(0x9D);
            input_.erase(0, start + 2);
            escape_pending_ = false;
            push_key(std::move(key));
            return true;
        }
        // ESC and any other byte (Alt+letter, or Esc typed just before a key): both are keys.
        return lone_escape();
    }

    bool input_is_terminal_ = false;
    bool output_is_terminal_ = false;
    bool input_open_ = true;
    bool finished_ = false;
    std::string input_;
    bool last_was_cr_ = false;
    bool escape_pending_ = false;
    std::chrono::steady_clock::time_point escape_since_{};

    std::vector<TextCell> shown_;
    std::uint64_t shown_generation_ = ~std::uint64_t(0);
    int cursor_row_ = 0, cursor_column_ = 0;
    int out_colour_ = -1;
    int last_used_row_ = 0;
};

}  // namespace

std::unique_ptr<VideoBackend> make_terminal_backend() { return std::make_unique<TerminalBackend>(); }

}  // namespace dsp
