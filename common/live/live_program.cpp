// The opening of the start-up, the readouts and the shared part of --help of linev and logvu.
#include "live/live_program.h"

#include "help_text.h"
#include "live/live_state.h"
#include "number_template.h"
#include "machine/display.h"
#include "machine/speaker_clock.h"
#include "spectrum/spectrum.h"
#include "link/startup.h"

namespace dsp {

// Holds what two programs share around their main loop: the start-up sequence, the text readouts
// beside the plot and the tail of --help. The DSPCOM check comes first, so an unset variable ends
// the program before the graphics mode is set. The port lookup must precede interface_text, which
// prints the port_address it stores.
void open_live_program() {
    require_dspcom(2);
    set_screen_mode(ScreenMode::graphics_640x480x16);
    // Must follow the mode set, which loads default colours and would undo the grey palette of
    // MON.
    read_command_line_keywords(true);
    find_port_and_hold_lines();
    locate(5, 15);
    set_text_colour(14);
    print_line("Serial A/D converter spectrum analyser display");
    set_text_colour(10);
    locate(10, 30);
    print_line("Setting interface....");
    locate(30, 25);
    print(interface_text(true));
    wait_one_second();
    locate(12, 30);
    print_line("Adjust input level...");
}

// Rate and bin width come from effective_rate, so they reflect decimation. With n = 1024 at 10000
// Hz the second line reads 512 bins and 9.77 Hz.
void print_spectrum_readouts(std::int16_t n, std::int16_t window_kind, std::int16_t averages) {
    set_text_colour(15);
    locate(1, 60);
    print(format_template("Sample rate  ##### Hz", {double(effective_rate)}));
    locate(2, 60);
    print(format_template("#### Bins   ###.## Hz", {double(n / 2), double(effective_rate / float(n))}));
    locate(3, 60);
    print_line(window_name(window_kind));
    locate(4, 60);
    print_line(format_template("Average over ###", {double(averages)}));
}

// The right end is half of effective_rate, the highest frequency a real-valued spectrum holds:
// 10000 Hz decimated by 4 labels it 1250 Hz.
void print_axis_end_labels() {
    locate(30, 5);
    print("0");
    locate(30, 70);
    print(format_template("##### Hz", {double(effective_rate / 2)}));
}

namespace {

constexpr std::string_view measuring_help_text =
    "Measuring (the panel of F3, in a window or not):\n"
    "  DSP_MEASURE=FILE.csv a row a frame: time_s,peak_hz,peak_db,thd_percent,thd_db,\n"
    "                       sinad_db,snr_db,noise_floor_db (levels in dBFS)\n"
    "  DSP_FULL_SCALE_V=V   the converter's peak input voltage: levels in dBV, V rms\n"
    "                       (the file then ends each row with a column unit)\n";

}  // namespace

// Not part of live_help_tail, so a program's help has to place it itself; the closing blank line
// separates it from what follows.
const std::string_view measuring_keys_help_text =
    "  F3             in a window: the measurement panel below the picture (peak,\n"
    "                 THD, SINAD, SNR, noise floor, markers; numbers in DSP_MEASURE)\n"
    "  F4 / Shift+F4  in a window: max-hold / min-hold trace on or off\n"
    "  mouse          in a window: left / right click sets marker A / B on the trace,\n"
    "                 a click beside the plot clears them\n"
    "  Esc            end (Ctrl+C or closing the window: at once)\n"
    "\n";

// The name is copied into a std::string because + does not join a string literal and a
// string_view.
std::string converter_away_help_text(std::string_view program) {
    const std::string name(program);
    return "A converter that goes away while " + name + " runs is reported in the window title, in the\n"
           "band below the window's picture and on standard error; " + name + " goes on and takes\n"
           "it up again when it returns.\n"
           "\n";
}

std::string live_help_tail(std::string_view program) {
    return std::string(dspcom_help_text) + converter_away_help_text(program) +
           scripted_runs_help_text("'{Enter}{Enter}{wait 2}{snap a}{F1}{Esc}'") + std::string(measuring_help_text);
}

}  // namespace dsp
