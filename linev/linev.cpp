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

#include "files/bitmap_capture.h"
#include "link/capture.h"
#include "fault.h"
#include "spectrum/fft.h"
#include "link/level_monitor.h"
#include "live/frame_measurement.h"
#include "live/live_commands.h"
#include "live/live_faults.h"
#include "live/live_state.h"
#include "live/live_program.h"
#include "spectrum/measurements.h"
#include "number_template.h"
#include "numbers.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "host/program.h"
#include "machine/serial.h"
#include "machine/speaker_clock.h"
#include "files/spectra_writer.h"
#include "spectrum/spectrum.h"
#include "link/startup.h"

namespace dsp {
namespace {

constexpr std::string_view linev_keys_help =
    "Usage: linev [QUICK] [MON]\n"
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
    "  M              grey display for the rest of the run\n";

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

constexpr std::array<std::string_view, 4> help_lines = {
    "+ / -      No of bins     B / ctl-B  Baseline",
    "D / ctl-D  Decimation     S / ctl-S  Scale",
    "W          Window type    G / ctl-G  Signal Bandwidth",
    "V / ctl-V  Averaging      F1  .BMP File",
};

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
        screen.line(x, plot_bottom, x, plot_top, 7, std::fmod(f, solid_every_hz) == 0 ? solid_line : dashed_line);
    }

    // Every 2 dB from the bottom axis, solid every 10 dB; it does not move with the baseline.
    const int top_k = round_to_int(level_scale);
    for (int k = 0; k <= top_k; k += 2) {
        const int y = round_to_int(448.0f - float(k) * level_scale / 10.0f);
        if (y < plot_top) break;  // this line and all above it are clipped away
        screen.line(plot_left, y, plot_right, y, 7, k % 10 == 0 ? solid_line : dashed_line);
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
    print_spectrum_readouts(n, window_kind, averages);
    locate(5, 60);
    print_line(format_template("Bandwidth ###.#Hz", {double(readings.signal_bandwidth_hz)}));
    print_axis_end_labels();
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
    write_spectra_row(n / 2, effective_rate / float(n), [&](int k) { return normalised_power(k, n, blocks); });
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
    measure_frame(n / 2, effective_rate / float(n), window_kind,
                  [&](int k) { return normalised_power(k, n, blocks); },
                  {plot_left, plot_top, plot_right, plot_bottom, [n](int k) { return x_of_bin(k, n); },
                   [](float v) { return double(448.0f - std::log10(1.0f + v) * level_scale + baseline); }});
}

// ---- commands ----

void apply_command(const std::string& key) {
    if (apply_shared_command(key, window_kind)) return;
    if (key == "B") {
        baseline = baseline + 5;
    } else if (key == control_key('B')) {
        baseline = baseline - 5;
    } else if (key == "S") {
        level_scale = checked_multiply(level_scale, 1.05f);
    } else if (key == control_key('S')) {
        level_scale = level_scale / 1.05f;
    } else if (key == "K") {
        attempt_with_converter([] { input_level_monitor(); });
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
        save_screen_under_fault_rule("LINEV");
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

void linev_main() {
    clear_screen();                                              // 1
    transform_size = 1024;                                       // 2: display defaults
    open_live_program();                                         // 3 to 10: title
    transform_size = 1024;                                       // 11
    if (!quick_start) input_level_monitor();
    choose_converter_rate({18, 10, "Sampling rate  Hz  "});      // 12
    enter_decimation(24, 15, "Decimation factor      (1)     ");  // 13, 14
    clear_screen();                                              // 15
    handle_key();                                                // 16
    start_fault_reports("linev");                                // 17: the fault rule
    for (;;) {
        const std::int16_t n = transform_size;
        const std::int16_t blocks = accumulate_frame(n, averages, window_kind);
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
    const std::string help = std::string(dsp::linev_keys_help) + std::string(dsp::measuring_keys_help_text) +
                             dsp::live_help_tail("linev");
    return dsp::run_program({"linev", help, dsp::ProgramScreen::window}, argc, argv, dsp::linev_main);
}
