// The opening of the start-up, the readouts and the shared part of --help of linev and logvu.
#include "live_program.h"

#include "live_state.h"
#include "number_template.h"
#include "platform/display.h"
#include "platform/speaker_clock.h"
#include "spectrum.h"
#include "startup.h"

namespace dsp {

// Puts start-up messages and spectrum labels on the 80 x 30 text grid and assembles a help text.
// The start-up comes first, because its mode switch clears the screen and makes that grid the one
// that locate and print act on. The readouts and axis labels take the rate from the shared
// effective_rate at the moment of the call, while block size, window and averages come from the
// caller.
void open_live_program() {
    require_dspcom(2);
    set_screen_mode(ScreenMode::graphics_640x480x16);
    read_command_line_keywords(true);
    find_port_and_hold_lines();
    locate(5, 15);
    set_text_colour(14);
    print_line("Serial A/D converter spectrum analyser display");
    set_text_colour(10);
    locate(10, 30);
    print_line("Setting interface....");
    locate(30, 25);
    // Row 30 is the grid's last, so a line end here would scroll the title and message upwards.
    print(interface_text(true));
    wait_one_second();
    locate(12, 30);
    print_line("Adjust input level...");
}

void print_spectrum_readouts(std::int16_t n, std::int16_t window_kind, std::int16_t averages) {
    // The colour is not put back: 15 stays in force for whatever is printed next.
    set_text_colour(15);
    locate(1, 60);
    print(format_template("Sample rate  ##### Hz", {double(effective_rate)}));
    locate(2, 60);
    // With n = 1024 at 10000 Hz this gives 512 bins spaced 9.765625 Hz apart.
    print(format_template("#### Bins   ###.## Hz", {double(n / 2), double(effective_rate / float(n))}));
    locate(3, 60);
    print_line(window_name(window_kind));
    locate(4, 60);
    print_line(format_template("Average over ###", {double(averages)}));
}

void print_axis_end_labels() {
    locate(30, 5);
    print("0");
    locate(30, 70);
    // Half the sampling rate is the highest frequency a spectrum can show: 5000 Hz at 10000
    // samples per second.
    print(format_template("##### Hz", {double(effective_rate / 2)}));
}

std::string live_help_tail(std::string_view program) {
    // The + chain below needs a std::string, as a string literal and a string_view do not join
    // with it.
    const std::string name(program);
    return "The converter is named by the environment variable DSPCOM:\n"
           "  1 to 4               COM1 to COM4 (/dev/ttyS0 to /dev/ttyS3)\n"
           "  /dev/ttyUSB0         a serial device by its path (USB adapters, /dev/ttyACM0, ...)\n"
           "  sim, sim:RATE        the built-in simulated converter, RATE 10000 (default), 7143,\n"
           "                       2500 or 1000 samples per second\n"
           "  file:PATH[@RATE]     the bytes of a stored sample file, paced at RATE (10000) bytes\n"
           "                       per second, looping\n"
           "A converter that goes away while " + name + " runs is reported in the window title and on\n"
           "standard error; " + name + " goes on and takes it up again when it returns.\n"
           "\n"
           "Scripted and headless runs:\n"
           "  DSP_VIDEO=headless   no window; virtual time with the sim and file: converters\n"
           "  DSP_KEYS=SCRIPT      keys to type, e.g. '{Enter}{Enter}{wait 2}{snap a}{F1}{Esc}'\n"
           "  DSP_SNAPSHOT=PATH    PATH (a BMP of the screen) and PATH.txt (the text) at the end\n"
           "  DSP_TRACE=PATH       one line per platform event\n"
           "  DSP_LIMIT=SECONDS    a headless run ends with an error after this long (600)\n";
}

}  // namespace dsp
