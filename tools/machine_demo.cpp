// dsp-demo: a tour of the machine the programs run on. Each screen mode in turn, each until
// a key: the text screen, the 640 x 480 screen in colour and in grey, the 320 x 200 screen
// with all 256 colours, and the converter's input level. Esc anywhere ends the tour.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fault.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "host/program.h"
#include "machine/serial.h"
#include "machine/speaker_clock.h"

namespace dsp {
namespace {

constexpr std::string_view demo_help =
    "dsp-demo: shows every screen mode of the machine in turn, each until a key.\n"
    "  The 80 x 25 text screen, the 640 x 480 screen in colour and in grey, the 320 x 200\n"
    "  screen with all 256 colours, then the input level of the converter named by DSPCOM\n"
    "  (the simulated converter when DSPCOM is unset). Esc ends the demo.\n";

// Waits for a key; Esc ends the demo.
void wait_for_key() {
    if (read_key() == key_escape) throw EndProgram{0};
}

void print_at(int row, int column, int colour, std::string_view text) {
    locate(row, column);
    set_text_colour(colour);
    print(text);
}

void show_text_screen() {
    set_screen_mode(ScreenMode::text_80x25);
    print_at(2, 20, 15, "The 80 x 25 text screen: the 16 text colours");
    for (int colour = 0; colour < 16; ++colour) {
        const int row = 4 + colour % 8, column = 10 + 32 * (colour / 8);
        print_at(row, column, colour == 0 ? 7 : colour, "Colour " + std::to_string(colour));
        locate(row, column + 10);
        set_text_colour(colour);
        print("\xDB\xDB\xDB\xDB\xDB\xDB");
    }
    // Box-drawing characters of the PC character set.
    print_at(14, 10, 11, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    print_at(15, 10, 11, "\xBA double \xBA  box   \xBA");
    print_at(16, 10, 11, "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    print_at(14, 40, 14, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    print_at(15, 40, 14, "\xB3 single \xB3 \xB0\xB1\xB2\xDB\xB2\xB1\xB0 \xB3");
    print_at(16, 40, 14, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
    print_at(24, 10, 7, "Press a key for the 640 x 480 screen (Esc ends)");
    wait_for_key();
}

void draw_graphics_screen(std::string_view heading) {
    set_screen_mode(ScreenMode::graphics_640x480x16);
    print_at(1, 1, 15, heading);
    Screen16& screen = graphics();
    for (int colour = 0; colour < 16; ++colour) {
        const int x = 32 + colour * 36;
        screen.box_filled(x, 40, x + 31, 70, colour);
        screen.line(x, 40, x + 31, 40, 7);
        print_at(6, x / 8 + 1, 7, std::to_string(colour));
    }
    // A plot area with a border, dashed grid lines and a curve in logical coordinates.
    screen.set_viewport(64, 128, 575, 415, ViewportCoords::screen, 7);
    for (int x = 64; x <= 575; x += 64) screen.line(x, 128, x, 415, 3, 0xF0F0);
    for (int y = 128; y <= 415; y += 48) screen.line(64, y, 575, y, 3, 0xCCCC);
    screen.set_logical_window(0, -1.2, 2 * 3.14159265358979, 1.2);
    double last_x = 0, last_y = 0;
    for (int i = 0; i <= 256; ++i) {
        const double x = 2 * 3.14159265358979 * i / 256, y = std::sin(3 * x) * std::exp(-x / 4);
        if (i > 0) screen.line(last_x, last_y, x, y, 14);
        last_x = x;
        last_y = y;
    }
    screen.reset_logical_window();
    screen.reset_viewport();
    print_at(28, 9, 10, "Text on the 80 x 30 grid, 8 x 16 cells, drawn opaque over the graphics");
}

void show_graphics_screen() {
    draw_graphics_screen("The 640 x 480 screen: 16 colours, viewport, dashed lines, a plot");
    print_at(30, 9, 7, "Press a key for the grey palette (Esc ends)");
    wait_for_key();
    draw_graphics_screen("The same screen under the grey palette");
    for (int k = 0; k < 16; ++k) {
        const auto level = static_cast<std::uint8_t>(4 * k + 3);
        set_attribute_register(k, k);
        set_dac_register(k, DacColour{level, level, level});
    }
    print_at(30, 9, 7, "Press a key for the 320 x 200 screen (Esc ends)");
    wait_for_key();
}

// All 256 DAC registers as one ramp: red, green and blue each rise and fall out of phase.
void show_256_colour_screen() {
    set_screen_mode(ScreenMode::graphics_320x200x256);
    for (int i = 0; i < 256; ++i) {
        auto wave = [i](double phase) {
            const double v = 0.5 + 0.5 * std::sin(2 * 3.14159265358979 * (i / 256.0 + phase));
            return static_cast<std::uint8_t>(std::lround(v * 63));
        };
        set_dac_register(i, DacColour{wave(0), wave(1.0 / 3), wave(2.0 / 3)});
    }
    Screen256& buffer = frame_buffer();
    for (int y = 0; y < Screen256::height; ++y)
        for (int x = 0; x < Screen256::width; ++x)
            buffer.set_pixel(x, y, static_cast<std::uint8_t>(y < 100 ? x * 256 / 320 : (x + y) & 255));
    wait_for_key();
}

// The converter's level: |byte - 128| of one byte per pass as a bar, until a key.
void show_input_level() {
    set_screen_mode(ScreenMode::graphics_640x480x16);
    const char* dspcom = std::getenv("DSPCOM");
    const std::string port = dspcom && *dspcom ? dspcom : "sim";
    print_at(5, 20, 15, "Input level of the converter on " + port);
    print_at(30, 20, 7, "Press a key to end (Esc ends too)");
    Screen16& screen = graphics();
    screen.line(191, 230, 191, 254, 10);
    screen.line(449, 230, 449, 254, 10);
    serial_open(port, monitor_settings);
    for (;;) {
        if (serial_wait_for_byte_or_key()) {
            const int level = std::abs(int(serial_take_all_waiting()) - 128);
            screen.box_filled(192, 240, 448, 243, 0);
            screen.box_filled(320 - level, 240, 320 + level, 243, level > 126 ? 12 : 11);
        }
        if (key_waiting()) break;
    }
    serial_close();
    wait_for_key();
    sound_tone(1750, 2);
}

void demo_main() {
    show_text_screen();
    show_graphics_screen();
    show_256_colour_screen();
    show_input_level();
}

}  // namespace
}  // namespace dsp

int main(int argc, char** argv) {
    return dsp::run_program({"dsp-demo", dsp::demo_help, dsp::ProgramScreen::window}, argc, argv,
                            dsp::demo_main);
}
