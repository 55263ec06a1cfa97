// brook: the live signal of the serial A/D converter as a 16-colour waterfall, one screen
// row per block from the top down, starting again at the top after 448 rows; the mouse is a
// frequency cursor with a reference point, the two bottom text rows show the range, the bin
// size and the cursor; one command key handled per row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/bitmap_capture.h"
#include "link/capture.h"
#include "fault.h"
#include "help_text.h"
#include "spectrum/fft.h"
#include "link/level_monitor.h"
#include "live/live_faults.h"
#include "live/live_program.h"
#include "live/live_state.h"
#include "number_template.h"
#include "numbers.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "host/program.h"
#include "files/spectra_writer.h"
#include "spectrum/spectrum.h"
#include "link/startup.h"

namespace dsp {
namespace {

const std::string brook_help =
    std::string("Usage: brook [QUICK]\n"
                "Live 16-colour waterfall of the serial A/D converter: one row of pixels per block, one\n"
                "pixel per frequency bin, from the top down and again from the top after 448 rows. The\n"
                "mouse pointer is a frequency cursor; the left button sets the reference the bracketed\n"
                "difference is measured from. QUICK skips the input-level monitor at start-up (the\n"
                "keyword counts in any case, anywhere on the command line).\n"
                "At start-up brook asks for the converter's sampling rate, the decimation factor, the\n"
                "window (None, Hamming, Blackman-Harris), the colour map (linear Power or Log) and Grey\n"
                "scale or Colour.\n"
                "\n"
                "Keys (one is handled after each row):\n"
                "  + / -          more / fewer bins (32 to 8192 points a block); starts at top\n"
                "  C / Ctrl+C     contrast 10 % more / less\n"
                "  T / Ctrl+T     offset of the linear map 5 up / down\n"
                "  D / Ctrl+D     decimation one more / one less (at least 1)\n"
                "  < / >          scroll by 160 bins when the spectrum is wider than the screen\n"
                "                 (more than 1024 points); so do , / . and the arrow keys\n"
                "  R              clear the screen and start again at the top\n"
                "  F1             save the screen as BROOK001.BMP, BROOK002.BMP, ... here\n"
                "  Esc            end (so does closing the window; Ctrl+C is the key above)\n"
                "\n") +
    std::string(dspcom_help_text) + converter_away_help_text("brook") +
    scripted_runs_help_text("'{Enter}{Enter}NPG{wait 1}{mouse 100,5}{wait 1}{snap a}{Esc}'");

// ---- brook's state, changed only by the dialogue and the command keys ----

constexpr std::int16_t window_type_none = 1;
constexpr std::int16_t window_type_hamming = 2;
constexpr std::int16_t window_type_blackman_harris = 3;

std::int16_t window_type = 0;   // 0 (any other key in the dialogue) means none
bool log_map = false;
float colour_scale = 0.05f;     // s: contrast of both colour maps
float base = 0;                 // added to the power in the linear map
std::int16_t scroll = 0;        // first bin at the left edge; non-zero only when n > 1024
std::int16_t previous_row = 0, previous_marker_x = 0;
float reference_frequency = 0;  // set by the left mouse button

constexpr int waterfall_rows = 448;  // pixel rows 0 to 447; text rows 29 and 30 below
constexpr int screen_columns = 640;

// The pointer goes to the right edge after a change of the size and after R.
constexpr int pointer_home_x = 630;

// What a command asks of the rest of the row and of the outer loop.
struct CommandEffect {
    bool restart = false;     // the next row is row 0 (the screen was cleared)
    bool keep_row_29 = false; // the scroll keys with n <= 1024 leave row 29 alone
};

// ---- one row ----

void draw_colour_key() {
    // A full block (code 219) in colour i at row 5 + i, column 80; the last colour set, 15,
    // stays the colour of the readouts.
    for (int i = 0; i < 16; ++i) {
        set_text_colour(i);
        locate(5 + i, 80);
        print("\xDB");
    }
}

// The row marker right of the spectrum, erased at the previous row.
void draw_row_marker(std::int16_t n, int y) {
    Screen16& screen = graphics();
    const int xm = std::min(n / 2 + 2, 638);
    screen.line(xm, previous_row, previous_marker_x + 6, previous_row, 0);
    screen.line(xm, y, xm + 6, y, 15);
    previous_row = std::int16_t(y);
    previous_marker_x = std::int16_t(xm);
}

int linear_colour(float power) {
    return round_to_int(double(std::min(std::max(colour_scale * (base + power), 0.0f), 15.0f)));
}

// A bin of power 0 has no logarithm: it shows as the background.
int log_colour(float power) {
    if (!(power > 0)) return 0;
    return round_to_int(double(std::max(std::min(100.0f * colour_scale * std::log10(power), 15.0f), 0.0f)));
}

// The power of bin b of the transformed block.
float bin_power(int b, float n_squared) {
    const float re = transform_buffer[std::size_t(2 * b + 1)];
    const float im = transform_buffer[std::size_t(2 * b + 2)];
    return (re * re + im * im) / n_squared;
}

// Bins 0 .. n/2 - 1 of the transformed block as pixels b + 1 - scroll of row y.
void plot_row(std::int16_t n, int y) {
    Screen16& screen = graphics();
    const float n_squared = float(n) * float(n);
    write_spectra_row(n / 2, effective_rate / float(n), [&](int b) { return bin_power(b, n_squared); });
    for (int b = 0; b < n / 2; ++b) {
        const float power = bin_power(b, n_squared);
        const int x = b + 1 - scroll;
        if (x < 0 || x >= screen_columns) continue;
        screen.set_pixel(x, y, log_map ? log_colour(power) : linear_colour(power));
    }
}

void clear_and_restart(CommandEffect& effect) {
    clear_screen();
    effect.restart = true;
}

CommandEffect apply_command(const std::string& key) {
    CommandEffect effect;
    const std::int16_t n = transform_size;
    if (key == key_escape) throw EndProgram{0};
    if (key == "+") {
        transform_size = std::int16_t(std::min(2 * int(n), 8192));
        clear_and_restart(effect);
        mouse_set_position(pointer_home_x, 0);
    } else if (key == "-") {
        transform_size = std::max<std::int16_t>(std::int16_t(n / 2), 32);
        scroll = 0;
        clear_and_restart(effect);
        mouse_set_position(transform_size / 2, 0);
    } else if (key == "C") {
        // A contrast too large for single precision is an overflow, which ends brook.
        colour_scale = colour_scale * 1.1f;
        if (!std::isfinite(colour_scale)) raise_fault(error_overflow, "contrast out of range");
    } else if (key == control_key('C')) {
        colour_scale = colour_scale / 1.1f;
    } else if (key == "T") {
        base = base + 5;
    } else if (key == control_key('T')) {
        base = base - 5;
    } else if (key == "D") {
        decimation = add_int16(decimation, 1);
    } else if (key == control_key('D')) {
        decimation = std::max<std::int16_t>(std::int16_t(decimation - 1), 1);
    } else if (key == "R") {
        clear_and_restart(effect);
        draw_colour_key();
        mouse_set_position(pointer_home_x, 0);
    } else if (key == "<" || key == "," || key == key_left) {
        if (n <= 1024) {
            scroll = 0;
            effect.keep_row_29 = true;
        } else {
            scroll = std::int16_t(std::max(scroll - 160, 0));
        }
    } else if (key == ">" || key == "." || key == key_right) {
        if (n <= 1024) {
            scroll = 0;
            effect.keep_row_29 = true;
        } else {
            scroll = std::int16_t(std::min(scroll + 160, n / 2 - 640));
        }
    } else if (key == key_f1) {
        save_screen_bitmap("BROOK");
    }
    return effect;
}

// The readouts of rows 29 and 30 and the mouse range, from the state after the row's key.
void show_readouts() {
    const std::int16_t n = transform_size;
    effective_rate = checked_divide(converter_rate, float(decimation));
    const float bin_width = effective_rate / float(n);
    const float nyquist = effective_rate / 2;

    const MouseState mouse = mouse_read();
    const float cursor = bin_width * float(scroll + mouse.x);
    if (mouse.buttons & 1) reference_frequency = cursor;

    // Beyond 1024 points the screen shows only 640 bins.
    const float span = n <= 1024 ? nyquist : 640 * bin_width;
    const float left_edge = bin_width * float(scroll);
    locate(29, 1);
    print(format_template("####.## Hz ", {double(left_edge)}));
    locate(29, std::min(n / 16 + 1, 70));
    print(format_template("####.# Hz", {double(left_edge + span)}));

    locate(30, 10);
    print(format_template("#### x###.# Hz Bins  Cursor ####.#  [+####.#]      ",
                          {double(n / 2), double(bin_width), double(cursor),
                           double(cursor - reference_frequency)}));
    print(n > 1024 ? "< > Scroll screen" : "                 ");

    mouse_set_horizontal_range(0, std::min(n / 2, 630));
}

// One row at screen row y and the key after it; the screen row of the next one. A capture
// that faults (the converter went away) is reported and waited out a second: the row is
// drawn again next time, the picture above it kept.
int produce_row(int y) {
    const std::int16_t n = transform_size;
    draw_row_marker(n, y);
    const bool captured = capture_or_wait(n);
    if (captured) {
        if (window_type == window_type_hamming) apply_hamming(n);
        if (window_type == window_type_blackman_harris) apply_blackman_harris(n);
        fft_rounded_products(n, 1);
        plot_row(n, y);
    }

    CommandEffect effect;
    if (key_waiting()) {
        effect = apply_command(upper_key(inkey()));
        if (!effect.keep_row_29) {
            locate(29, 1);
            print(std::string(80, ' '));
        }
    }
    show_readouts();
    if (effect.restart) return 0;
    return captured ? y + 1 : y;
}

// ---- the start-up dialogue ----

// Prints pieces of one line, alternating colours: {text, colour}, ...
struct Piece {
    std::string_view text;
    int colour;
};
void print_pieces(std::initializer_list<Piece> pieces) {
    for (const Piece& piece : pieces) {
        set_text_colour(piece.colour);
        print(piece.text);
    }
}

void choose_window_type() {
    locate(25, 15);
    print_pieces({{"Window type ", 7}, {"N", 12}, {"one ", 7}, {"H", 12}, {"amming ", 7},
                  {"B", 12}, {"lackman Harris", 7}});
    print_line();
    const std::string key = upper_key(read_key());
    constexpr std::string_view choices = "NHB";
    const std::size_t at = key.size() == 1 ? choices.find(key[0]) : std::string_view::npos;
    window_type = at == std::string_view::npos ? std::int16_t{0} : std::int16_t(at + 1);
}

void choose_colour_map() {
    locate(27, 15);
    print_pieces({{"Colour map   linear [", 7}, {"P", 12}, {"]ower ", 7}, {"L", 12}, {"og ", 7}});
    log_map = upper_key(read_key()) == "L";
}

// True for the grey palette.
bool choose_palette() {
    locate(28, 15);
    print_pieces({{"G", 12}, {"rey scale or ", 7}, {"C", 12}, {"olour", 7}});
    print_line();
    return upper_key(read_key()) == "G";
}

void brook_main() {
    clear_screen();                                              // 1
    require_dspcom(1);
    read_command_line_keywords(false);                           // 2: QUICK only
    set_screen_mode(ScreenMode::graphics_640x480x16);            // 3
    locate(30, 30);
    print(interface_text(false));
    find_port_and_hold_lines();                                  // 4
    colour_scale = 0.05f;                                        // 5
    base = 0;
    transform_size = 512;
    locate(5, 15);                                               // 6
    set_text_colour(14);
    print_line("Serial A/D converter colour waterfall display");
    locate(6, 30);
    set_text_colour(7);
    print_line("Adjust input level...");
    if (!quick_start) {                                          // 7
        LevelMonitorOptions monitor;
        monitor.read_key_after_loop = false;
        input_level_monitor(monitor);
    }
    choose_converter_rate({18, 10, "Sampling rate  Hz  "});      // 8
    enter_decimation(23, 15, "Decimation factor     (1)     ");   // 9
    choose_window_type();                                        // 10
    choose_colour_map();                                         // 11
    const bool grey = choose_palette();                          // 12
    mouse_reset();                                               // 13
    mouse_set_position(pointer_home_x, 0);
    mouse_show_pointer();
    mouse_set_horizontal_range(0, 256);
    if (grey)                                                    // 14
        set_grey_palette();
    else
        set_colour_palette();
    clear_screen();

    // QUICK skips only the level monitor: every row captures its block. A converter that
    // goes away is shown and waited for; the rows drawn stay meanwhile.
    start_fault_reports("brook");
    for (;;) {
        draw_colour_key();                                       // 15
        int y = 0;
        while (y < waterfall_rows) y = produce_row(y);           // 16
    }                                                            // 17: no clearing
}

}  // namespace
}  // namespace dsp

int main(int argc, char** argv) {
    return dsp::run_program({"brook", dsp::brook_help, dsp::ProgramScreen::window, nullptr, true}, argc, argv,
                            dsp::brook_main);
}
