// river: the live 256-colour waterfall of the serial A/D converter. A dialogue on the 80 x 25
// text screen, then one waterfall line after another on the 320 x 200 screen, one command key
// handled after each line, until Esc.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/bitmap_capture.h"
#include "entry.h"
#include "fault.h"
#include "help_text.h"
#include "link/level_monitor.h"
#include "live/live_faults.h"
#include "live/live_program.h"
#include "live/live_state.h"
#include "numbers.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "host/program.h"
#include "river_font.h"
#include "river_state.h"
#include "spectrum/spectrum.h"
#include "link/startup.h"
#include "waterfall.h"
#include "waterfall_palette.h"

namespace dsp::river {
namespace {

// The key list and its figures (32 to 8192 points, 128 and 512 bins, 10 %, steps of 2, five
// schemes) repeat what apply_key and the constants below do, so a change to a key or a limit has
// to be made in both places.
const std::string river_help =
    std::string("Usage: river [QUICK]\n"
    "Live colour waterfall of the serial A/D converter on a 320 x 200 screen with 256 colours:\n"
    "one line per M blocks of N points, newest at the bottom (scrolling) or following from the\n"
    "top (wrapping), a colour scale, a marker tick and a status panel. QUICK skips the\n"
    "input-level monitor at start-up (in any case, anywhere on the command line).\n"
    "At start-up river asks for the converter's sampling rate, the decimation factor, the\n"
    "window (none, Hamming, Blackman-Harris), the colour map (Voltage, Power, Log), the\n"
    "blocks to average, a marker frequency and whether to scroll.\n"
    "\n"
    "Keys (one is handled after each waterfall line):\n"
    "  + / -             more / fewer bins (32 to 8192 points a block), keeping the\n"
    "                    frequency of the left edge; the waterfall starts again\n"
    "  Left / Right      above 512 points: the view 128 bins lower / higher\n"
    "  Alt+Left / Right  the same by 512 bins\n"
    "  D / Ctrl+D        decimation one more / one less (at least 1); starts again\n"
    "  V / Ctrl+V        one block more / one less per line (at least 1)\n"
    "  C / Ctrl+C        colour gain up / down by 10 %\n"
    "  T / Ctrl+T        colours brighter / darker (palette offset down / up by 2)\n"
    "  N                 gain and offset back to their start values\n"
    "  P                 next of the five colour schemes\n"
    "  R                 start the waterfall again at the top\n"
    "  F1                save the screen as RIVER001.BMP, RIVER002.BMP, ... here\n"
    "  Esc               end (so does closing the window; Ctrl+C is the key above)\n"
    "\n"
    "river reads its glyphs from the font file allfonts, looked for in the current\n"
    "directory, beside the program and in the install data directory.\n"
    "\n") +
    std::string(dspcom_help_text) + converter_away_help_text("river") +
    scripted_runs_help_text("'{Enter}{Enter}nv{Enter}{Enter}y{wait 5}{F1}{Esc}'");

// The size starts at 512 and changes by doubling or halving, so it stays a power of two and
// reaches both limits exactly: 512, 256, 128, 64, 32 downwards and 512, 1024, 2048, 4096, 8192
// upwards.
constexpr std::int16_t smallest_size = 32, largest_size = 8192;
// In bins, which are also screen columns: half of the 256-column view, and two whole views.
constexpr int pan_step = 128, pan_big_step = 512;

// ---- the dialogue on the text screen ----

// River's input level: a bar of double lines on row 9, centred near column 40, reaching
// from column 1 to 80 at full scale; red at the ends of the converter's range.
void draw_level_text_bar(int level) {
    // The two divisors are fitted to a full level of 128: it starts at 40 - 38.8, rounded to
    // column 1, and is 80 characters long. A level of 64 starts at column 21 and is 40 long,
    // ending at column 60.
    set_text_colour(level > 126 ? 12 : 7);
    locate(9, 1);
    // The row is blanked first because a bar shorter than the last one would leave the old ends
    // standing.
    print(std::string(80, ' '));
    locate(9, round_to_int(40 - double(float(level) / 3.3f)));
    print(std::string(std::size_t(round_to_int(double(float(level) / 1.6f))), char(205)));
}

// Prints the parts alternately in colour 7 and, for the key letters, colour 12.
void print_choices(int row, int column, std::initializer_list<std::string_view> parts) {
    // Colours go by position: parts 1, 3, 5 are plain and parts 2, 4, 6 are key letters. A list
    // that should begin with a key letter therefore needs an empty first part.
    locate(row, column);
    bool key_letter = false;
    for (std::string_view part : parts) {
        set_text_colour(key_letter ? 12 : 7);
        print(part);
        key_letter = !key_letter;
    }
    set_text_colour(7);
}

// Has to run after a change of converter_rate, decimation or transform_size, and in this order,
// since each value uses the one before. At 10000 Hz and decimation 1, 512 points give bins of
// 19.53 Hz and a span of 5000 Hz; 1024 points give 9.77 Hz and 2500 Hz, because just 256 of the
// 512 bins fit on the screen.
void recompute_rates() {
    effective_rate = converter_rate / float(decimation);
    bin_width_hz = effective_rate / float(transform_size);
    span_hz = transform_size <= 512 ? effective_rate / 2 : 256 * bin_width_hz;
}

// Rate and decimation come first because the derived rates need both. The single-key questions do
// not repeat on an unlisted key but take a default: no window, the voltage map, scrolling on.
void run_dialogue() {
    choose_converter_rate({11, 10, "Sampling rate  Hz  "});
    enter_decimation(16, 15, "Decimation factor     (1)     ");
    recompute_rates();

    print_choices(17, 15, {"Window type [", "N", "]one ", "H", "amming ", "B", "lackman Harris"});
    print_line();
    const std::string window = upper_key(read_key());
    window_kind = window == "H" ? window_hamming : window == "B" ? window_blackman_harris : window_none;

    print_choices(18, 15, {"Colour map   [", "V", "]oltage  or ", "P", "ower ", "L", "og "});
    const std::string map = upper_key(read_key());
    colour_map = map == "P" ? map_power : map == "L" ? map_log : map_voltage;

    // 0 stands for the default 2; fewer than one block counts as one.
    const std::int16_t entered = entry_to_int16(read_number_entry(19, 15, "Samples to average [2] "),
                                                  "Samples to average", "1 to 32767 (0 gives 2)");
    // The lower bound matters because paint_waterfall_line divides by the square of this count: an
    // entry of 0 becomes 2, and -5 becomes 1.
    averages = entered == 0 ? std::int16_t{2} : std::max<std::int16_t>(entered, 1);

    // A result of 0 means no marker, since update_marker computes a column for frequencies above
    // 0.
    marker_frequency_hz = float(read_real_entry(21, 15, "Marker frequency    [rtn] = none  "));

    locate(23, 15);
    print_line("Scroll display  Y / n ");
    scrolling = upper_key(read_key()) != "N";
}

// ---- commands on the waterfall ----

// The picture starts again at the top of a cleared screen; the settings stay.
void restart() {
    // This clears the whole frame buffer, so the status panel and the marker tick vanish too;
    // handle_river_key draws them again after the key. At count 0 the next line is painted in row
    // 0.
    draw_colour_scale();
    line_counter = 0;
}

// The narrowing is harmless for the limits used here: the largest pan limit, at 8192 points, is
// 4096 - 256 = 3840.
void set_pan(int offset) { pan_offset = std::int16_t(offset); }

// Changes settings and, where the old lines would no longer match the new ones, restarts the
// picture. The derived rates, the panel and the marker are left to handle_river_key. A key without
// a branch here changes nothing.
void apply_key(const std::string& key) {
    // The last offset at which the 256-column view still lies within the N / 2 bins: 768 at 2048
    // points, 0 at 512, and negative below that.
    const int pan_limit = transform_size / 2 - 256;
    if (key == "+") {
        const std::int16_t before = transform_size;
        // Doubling the largest size gives 16384, which still fits 16 bits, before the minimum
        // brings it back to 8192.
        transform_size = std::min<std::int16_t>(std::int16_t(2 * transform_size), largest_size);
        restart();
        // Keeps the frequency of column 0: bins half as wide, the offset twice as large.
        if (transform_size != before) set_pan(2 * pan_offset);
    } else if (key == "-") {
        transform_size = std::max<std::int16_t>(std::int16_t(transform_size / 2), smallest_size);
        restart();
        // Bins are now twice as wide, so half the offset keeps the left edge at the same
        // frequency: bin 256 of 9.77 Hz and bin 128 of 19.53 Hz are both 2500 Hz.
        set_pan(pan_offset / 2);
    } else if (key == "V") {
        averages = add_int16(averages, 1);
    } else if (key == control_key('V')) {
        // At least one block must remain, or a line would have no sums and a divisor of 0.
        averages = std::max<std::int16_t>(std::int16_t(averages - 1), 1);
    } else if (key == "C") {
        palette_gain = palette_gain * 1.1f;
        set_waterfall_palette();
    } else if (key == control_key('C')) {
        palette_gain = palette_gain / 1.1f;
        set_waterfall_palette();
    } else if (key == "T") {
        palette_offset = sub_int16(palette_offset, 2);
        set_waterfall_palette();
    } else if (key == control_key('T')) {
        palette_offset = add_int16(palette_offset, 2);
        set_waterfall_palette();
    } else if (key == "N") {
        palette_gain = 2.0f;
        palette_offset = 0;
        set_waterfall_palette();
    } else if (key == "P") {
        // Wraps from scheme 4 back to 0.
        palette_scheme = std::int16_t((palette_scheme + 1) % 5);
        set_waterfall_palette();
    } else if (key == "R") {
        restart();
    } else if (key == "D") {
        decimation = add_int16(decimation, 1);
        restart();
    } else if (key == control_key('D')) {
        // A decimation of 0 would make recompute_rates divide by zero.
        decimation = std::max<std::int16_t>(std::int16_t(decimation - 1), 1);
        restart();
    } else if (key == key_left) {
        // Panning does not restart the picture: lines already drawn keep their old bin positions,
        // and the new offset shows from the next line on.
        set_pan(std::max(pan_offset - pan_step, 0));
    } else if (key == key_right) {
        set_pan(std::min(pan_offset + pan_step, pan_limit));
    } else if (key == key_alt_left) {
        set_pan(std::max(pan_offset - pan_big_step, 0));
    } else if (key == key_alt_right) {
        set_pan(std::min(pan_offset + pan_big_step, pan_limit));
    } else if (key == key_f1) {
        save_screen_bitmap_256();
    }
}

// Runs between two waterfall lines, so settings do not change while a line's blocks are being
// summed. The steps after apply_key depend on their order: the offset is settled, then the rates,
// and then the panel and the marker, which read both.
void handle_river_key(const std::string& key) {
    if (key == key_escape) {
        // The text screen is brought back before the exception leaves the main loop.
        set_screen_mode(ScreenMode::text_80x25);
        throw EndProgram{0};
    }
    apply_key(key);
    // With 512 points or fewer all N / 2 bins fit on the screen, so there is nothing to pan. This
    // also undoes the negative limit in apply_key: at 256 points the Right key sets min(128, -128)
    // = -128.
    if (transform_size <= 512) pan_offset = 0;
    recompute_rates();
    draw_status_panel();
    update_marker();
}

// ---- the program ----

void river_main() {
    clear_screen();
    require_dspcom(1);
    read_command_line_keywords(false);  // QUICK only
    // Loaded while the text screen is still up, so an unusable font file ends the start before the
    // port search and the dialogue.
    load_fonts();
    locate(25, 30);
    print(interface_text(false));
    find_port_and_hold_lines();
    set_text_colour(7);
    // Must be set before run_dialogue, whose recompute_rates divides by it.
    transform_size = 512;
    palette_offset = 0;
    palette_gain = 2.0f;

    locate(5, 15);
    set_text_colour(14);
    print("Serial A/D converter colour waterfall display");
    set_text_colour(7);
    locate(6, 30);
    print("Adjust input level...");
    if (!quick_start) {
        LevelMonitorOptions display;
        display.draw_level = draw_level_text_bar;
        // An empty function, because the text bar has no limit marks and shows the limits by
        // turning red.
        display.draw_limit_marks = [] {};
        input_level_monitor(display);
    }
    run_dialogue();

    set_screen_mode(ScreenMode::graphics_320x200x256);
    set_waterfall_palette();
    // Comes before the panel and the marker because it clears the whole screen.
    draw_colour_scale();
    draw_status_panel();
    update_marker();
    line_counter = 0;
    // A converter that goes away is shown and waited for; the waterfall stays meanwhile.
    start_fault_reports("river");
    // The loop has no exit of its own; it is left by an exception, such as the EndProgram that Esc
    // throws.
    for (;;) {
        // Counted before the key, so that after a restart the next line is the first, in row 0.
        if (draw_waterfall_line()) count_waterfall_line();
        // Keys are looked at once per pass, so with many blocks per line a key waits until all of
        // them are captured. A pass whose line was given up still handles its key.
        if (key_waiting()) handle_river_key(upper_key(inkey()));
        bin_width_hz = effective_rate / float(transform_size);
    }
}

}  // namespace
}  // namespace dsp::river

int main(int argc, char** argv) {
    return dsp::run_program({"river", dsp::river::river_help, dsp::ProgramScreen::window, nullptr, true}, argc,
                            argv, dsp::river::river_main);
}
