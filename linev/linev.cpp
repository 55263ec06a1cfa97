// linev: the live spectrum of the serial A/D converter on a dB scale, with peak search,
// signal bandwidth and SNR readout; one averaged spectrum after another until Esc, one
// command key handled between frames.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bitmap_capture.h"
#include "capture.h"
#include "fault.h"
#include "fft.h"
#include "help_text.h"
#include "level_monitor.h"
#include "live_state.h"
#include "measurements.h"
#include "number_template.h"
#include "numbers.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/serial.h"
#include "platform/speaker_clock.h"
#include "spectrum.h"
#include "startup.h"

namespace dsp {
namespace {

const std::string linev_help =
    std::string("Usage: linev [QUICK] [MON]\n"
                "Live spectrum of the serial A/D converter on a dB scale, with the peak frequency, the\n"
                "signal bandwidth and the SNR. QUICK skips the input-level monitor at start-up, MON shows\n"
                "everything in grey (the keywords count in any case, anywhere on the command line).\n"
                "At start-up linev asks for the converter's sampling rate and the decimation factor.\n"
                "\n"
                "Keys (one is handled after each displayed spectrum):\n"
                "  + / -          more / fewer bins (8 to 8192 points per block)\n"
                "  D / Ctrl+D     decimation one more / one less (at least 1)\n"
                "  W              window: Hamming, Blackman-Harris, none\n"
                "  V / Ctrl+V     one block more / one less per displayed spectrum (at least 1)\n"
                "  B / Ctrl+B     trace 5 pixels down / up\n"
                "  S / Ctrl+S     level scale 5 % larger / smaller\n"
                "  G / Ctrl+G     signal bandwidth wider / narrower\n"
                "  F1             save the screen as LINEV001.BMP, LINEV002.BMP, ... here\n"
                "  K              input-level monitor over the display (any key returns)\n"
                "  M              grey display for the rest of the run\n"
                "  Esc            end\n"
                "\n") +
    std::string(dspcom_help_text) +
    "A converter that goes away while linev runs is reported in the window title and on\n"
    "standard error; linev goes on and takes it up again when it returns.\n"
    "\n" +
    scripted_runs_help_text("'{Enter}{Enter}{wait 2}{snap a}{F1}{Esc}'");

// Display settings, changed only by the command keys.
std::int16_t window_kind = window_hamming;
std::int16_t averages = 2;             // blocks per displayed spectrum
std::int16_t signal_half_width = 2;    // w: the signal band is 2w + 1 bins around the peak
float level_scale = 80;                // pixels per 10 dB
float baseline = 0;                    // pixels; positive values move the trace down

PeakSearch peak_search;
SignalMeasurements readings;

// The plot area, both corners included; everything but text is clipped to it.
constexpr int plot_left = 64, plot_top = 80, plot_right = 575, plot_bottom = 448;
constexpr std::uint16_t solid = 0xFFFF;
constexpr std::uint16_t dashed = 0xF0F0;  // four pixels on, four off

constexpr std::array<std::string_view, 4> help_lines = {
    "+ / -      No of bins     B / ctl-B  Baseline",
    "D / ctl-D  Decimation     S / ctl-S  Scale",
    "W          Window type    G / ctl-G  Signal Bandwidth",
    "V / ctl-V  Averaging      F1  .BMP File",
};

// ---- faults after start-up: reported, never the end of linev ----

// A converter that cannot be opened is tried again after a second, so that a missing
// device costs no CPU; a key typed meanwhile ends the wait and is handled at once.
void wait_before_retry() { wait_for_key(1.0); }

std::string notice_words;            // the fault shown in the window title, "" for none
bool notice_from_converter = false;  // it came from a capture or the monitor
bool using_converter = false;        // the step under way talks to the converter
int faults_seen = 0;

// Arithmetic faults (w = 0, no noise power, a setting at its variable's limit) are part of
// the measurements' normal life: the value keeps its previous one, nothing is said.
bool arithmetic_fault(const Fault& fault) {
    const int number = fault.error_number();
    return number == error_illegal_function_call || number == error_overflow ||
           number == error_subscript_out_of_range || number == error_division_by_zero;
}

// Device and file trouble goes on the window title and standard error, once per message.
void report_fault(const Fault& fault) {
    if (arithmetic_fault(fault)) return;
    ++faults_seen;
    notice_from_converter = using_converter;
    const std::string words = fault.report();
    if (words == notice_words) return;
    notice_words = words;
    set_notice(words);
    std::fprintf(stderr, "linev: %s\n", words.c_str());
    std::fflush(stderr);
}

void clear_notice() {
    if (notice_words.empty()) return;
    notice_words.clear();
    set_notice("");
}

// Captures work again: the converter's trouble is over.
void converter_works() {
    if (notice_words.empty() || !notice_from_converter) return;
    clear_notice();
    std::fprintf(stderr, "linev: capturing again from %s\n",
                 parse_converter_name(port_text).describe().c_str());
    std::fflush(stderr);
}

// Runs one step that talks to the converter under the fault rule.
template <class Step>
bool attempt_with_converter(Step&& step) {
    using_converter = true;
    const bool done = attempt(step);
    using_converter = false;
    return done;
}

// ---- the spectrum screen ----

double x_of_frequency(float frequency_hz) {
    return double(frequency_hz / effective_rate * 1024.0f + 64.0f);
}
double x_of_bin(int bin, int n) { return double(bin) * 1024.0 / n + 64.0; }
double y_of_level(float level_db) {
    return double(448.0f - level_db * level_scale / 10.0f + baseline);
}

void draw_graticule() {
    Screen16& screen = graphics();
    set_text_colour(3);
    screen.line(plot_left, plot_top, plot_left, plot_bottom, 7);
    screen.line(plot_left, plot_bottom, plot_right, plot_bottom, 7);

    locate(29, 38);
    const bool fine_grid = effective_rate <= 2000;
    print(fine_grid ? "10 Hz " : "100 Hz");
    const float step_hz = fine_grid ? 10.0f : 100.0f;
    const float solid_every_hz = fine_grid ? 100.0f : 1000.0f;
    for (float f = step_hz; f <= effective_rate / 2; f += step_hz) {
        const int x = round_to_int(x_of_frequency(f));
        screen.line(x, plot_bottom, x, plot_top, 7, std::fmod(f, solid_every_hz) == 0 ? solid : dashed);
    }

    // Every 2 dB from the bottom axis, solid every 10 dB; it does not move with the baseline.
    const int top_k = round_to_int(level_scale);
    for (int k = 0; k <= top_k; k += 2) {
        const int y = round_to_int(448.0f - float(k) * level_scale / 10.0f);
        if (y < plot_top) break;  // this line and all above it are clipped away
        screen.line(plot_left, y, plot_right, y, 7, k % 10 == 0 ? solid : dashed);
    }
    locate(15, 1);
    print(" 2 dB ");
}

// The trace 10 log10(1 + v) of bins 0 .. N/2, finding the peak on the way. Its last point
// (v(N/2) = 0, x = 576) lies outside the plot area: the trace ends with a clipped drop.
void draw_trace(std::int16_t n, std::int16_t blocks) {
    Screen16& screen = graphics();
    int last_x = 0, last_y = 0;
    for (int i = 0; i <= n / 2; ++i) {
        const float v = normalised_power(i, n, blocks);
        peak_search.step(i, v);
        const int x = round_to_int(x_of_bin(i, n));
        const int y = round_to_int(double(448.0f - std::log10(1.0f + v) * level_scale + baseline));
        if (i == 0)
            screen.pset(x, y, 14);
        else
            screen.line(last_x, last_y, x, y, 14);
        last_x = x;
        last_y = y;
    }
}

void print_readouts(std::int16_t n) {
    set_text_colour(15);
    locate(1, 60);
    print(format_template("Sample rate  ##### Hz", {double(effective_rate)}));
    locate(2, 60);
    print(format_template("#### Bins   ###.## Hz", {double(n / 2), double(effective_rate / float(n))}));
    locate(3, 60);
    print_line(window_name(window_kind));
    locate(4, 60);
    print_line(format_template("Average over ###", {double(averages)}));
    locate(5, 60);
    print_line(format_template("Bandwidth ###.#Hz", {double(readings.signal_bandwidth_hz)}));
    locate(30, 5);
    print("0");
    locate(30, 70);
    print(format_template("##### Hz", {double(effective_rate / 2)}));
}

// The "V" over the peak at the signal level, the noise levels 4 to 10 bins either side.
void draw_markers(std::int16_t n) {
    Screen16& screen = graphics();
    const int xp = round_to_int(x_of_bin(peak_search.peak_bin, n));
    const int ys = round_to_int(y_of_level(readings.signal_marker_db));
    screen.line(xp - 4, ys - 9, xp, ys, 12);
    screen.line(xp, ys, xp + 4, ys - 9, 12);
    const int yn = round_to_int(y_of_level(readings.noise_marker_db));
    const double near = 4096.0 / n, far = 10240.0 / n;
    screen.line(round_to_int(xp - near), yn, round_to_int(xp - far), yn, 5);
    screen.line(round_to_int(xp + near), yn, round_to_int(xp + far), yn, 5);
}

// One frame over the spectrum of n-point blocks summed over `blocks` captures.
void draw_frame(std::int16_t n, std::int16_t blocks) {
    graphics().clear_viewport();
    draw_graticule();
    draw_trace(n, blocks);
    // The readings do not draw; taking them before the readouts lets row 5 show this
    // frame's bandwidth.
    measure_signal(readings, power_sum.data(), n, blocks, peak_search.peak_bin, signal_half_width,
                   effective_rate);
    print_readouts(n);
    draw_markers(n);
    locate(30, 15);
    print(format_template("#### Hz     SNR = ###.# dB",
                          {double(readings.peak_frequency_hz), double(readings.snr_db)}));
}

// ---- capturing ----

// The blocks of one displayed spectrum into power_sum; returns the number captured. A
// capture that faults (the converter unplugged) adds nothing, and the frame's other
// captures are not tried: the next frame tries again after a short wait.
std::int16_t accumulate_frame(std::int16_t n, std::int16_t m) {
    std::int16_t blocks = 0;
    for (int b = 0; b < m; ++b) {
        if (!attempt_with_converter([&] { capture_block(n); })) {
            wait_before_retry();
            return blocks;
        }
        apply_window(window_kind, n);
        fft(n, 1);
        accumulate_power(n);
        ++blocks;
    }
    converter_works();
    return blocks;
}

// ---- commands ----

// The level scale grows without limit; a product too large for single precision is an
// overflow and the scale stays as it was.
float scaled(float value, float factor) {
    const float result = value * factor;
    if (!std::isfinite(result)) raise_fault(error_overflow, "level scale out of range");
    return result;
}

void save_screen() {
    graphics().reset_logical_window();
    graphics().reset_viewport();
    const int faults_before = faults_seen;
    save_screen_bitmap("LINEV");
    if (faults_seen == faults_before && !notice_from_converter) clear_notice();
}

void apply_command(const std::string& key) {
    if (key == key_escape) throw EndProgram{0};
    if (key == "+") {
        transform_size = std::min<std::int16_t>(std::int16_t(2 * transform_size), 8192);
    } else if (key == "-") {
        transform_size = std::max<std::int16_t>(std::int16_t(transform_size / 2), 8);
    } else if (key == "W") {
        window_kind = std::int16_t((window_kind + 1) % 3);
    } else if (key == "D") {
        decimation = add_int16(decimation, 1);
    } else if (key == control_key('D')) {
        decimation = std::max<std::int16_t>(std::int16_t(decimation - 1), 1);
    } else if (key == "B") {
        baseline = baseline + 5;
    } else if (key == control_key('B')) {
        baseline = baseline - 5;
    } else if (key == "S") {
        level_scale = scaled(level_scale, 1.05f);
    } else if (key == control_key('S')) {
        level_scale = level_scale / 1.05f;
    } else if (key == "K") {
        attempt_with_converter([] { input_level_monitor(); });
    } else if (key == "M") {
        set_grey_palette();
    } else if (key == "V") {
        averages = add_int16(averages, 1);
    } else if (key == control_key('V')) {
        averages = std::max<std::int16_t>(std::int16_t(averages - 1), 1);
    } else if (key == "G") {
        signal_half_width = signal_half_width <= 10 ? add_int16(signal_half_width, 1)
                                                    : to_int16(1.2f * float(signal_half_width));
    } else if (key == control_key('G')) {
        signal_half_width = signal_half_width <= 12
                                ? std::max<std::int16_t>(std::int16_t(signal_half_width - 1), 0)
                                : to_int16(float(signal_half_width) / 1.2f);
    } else if (key == key_f1) {
        save_screen();
    }
}

// Reads one key if one is waiting and applies it; then, after any key or none, sets the
// plot area and shows the help lines.
void handle_key() {
    const std::string key = upper_key(inkey());
    attempt([&] { apply_command(key); });
    graphics().set_viewport(plot_left, plot_top, plot_right, plot_bottom, ViewportCoords::screen, 0);
    set_text_colour(11);
    locate(1, 1);
    for (std::string_view line : help_lines) print_line(line);
}

// ---- the program ----

void show_title() {
    locate(5, 15);
    set_text_colour(14);
    print_line("Serial A/D converter spectrum analyser display");
    set_text_colour(10);
    locate(10, 30);
    print_line("Setting interface....");
    locate(30, 25);
    print(interface_text(true));
}

void linev_main() {
    clear_screen();                                              // 1
    transform_size = 1024;                                       // 2: display defaults
    require_dspcom(2);                                           // 3
    set_screen_mode(ScreenMode::graphics_640x480x16);            // 4
    read_command_line_keywords(true);                            // 5: MON, QUICK
    find_port_and_hold_lines();                                  // 6, 7
    show_title();                                                // 8
    wait_one_second();                                           // 9
    locate(12, 30);                                              // 10
    print_line("Adjust input level...");
    transform_size = 1024;                                       // 11
    if (!quick_start) input_level_monitor();
    choose_converter_rate({18, 10, "Sampling rate  Hz  "});      // 12
    enter_decimation(24, 15, "Decimation factor      (1)     ");  // 13, 14
    clear_screen();                                              // 15
    handle_key();                                                // 16
    set_fault_observer(report_fault);                            // 17: the fault rule
    for (;;) {
        const std::int16_t n = transform_size;
        const std::int16_t blocks = accumulate_frame(n, averages);
        draw_frame(n, blocks > 0 ? blocks : averages);
        if (key_waiting()) handle_key();
        attempt([] { effective_rate = checked_divide(converter_rate, float(decimation)); });
        // After a change of N the sums of the larger size go too, so that no old sum is
        // added into a later frame.
        clear_power_sum(std::max(n, transform_size));
    }
}

}  // namespace
}  // namespace dsp

int main(int argc, char** argv) {
    return dsp::run_program({"linev", dsp::linev_help, dsp::ProgramScreen::window}, argc, argv,
                            dsp::linev_main);
}
