// logvu: the live spectrum of the serial A/D converter with a logarithmic or a linear
// amplitude axis, drawn as a line or as bars; each frame averages a number of spectra, and
// a frame slower than 1.5 s shows how long it took. One command key between frames.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/bitmap_capture.h"
#include "entry.h"
#include "fault.h"
#include "link/level_monitor.h"
#include "live/frame_measurement.h"
#include "live/live_commands.h"
#include "live/live_faults.h"
#include "live/live_state.h"
#include "live/live_program.h"
#include "number_template.h"
#include "numbers.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "host/program.h"
#include "machine/speaker_clock.h"
#include "files/spectra_writer.h"
#include "spectrum/spectrum.h"
#include "link/startup.h"

namespace dsp {
namespace {

// V doubles the averaging count up to this many spectra per frame: 256 transforms of the
// start-up 512 points take 13 s at 10000 samples per second, about as long as 16 of the
// largest blocks; the count stays far inside its 16-bit variable.
constexpr std::int16_t most_averages_by_v = 256;

constexpr std::string_view logvu_keys_help =
    "Usage: logvu [QUICK] [MON]\n"
    "Live spectrum of the serial A/D converter on a logarithmic amplitude axis (grid lines\n"
    "every 2 level units, solid every 10) or a linear one, drawn as a line or as bars.\n"
    "Each frame averages a number of spectra. QUICK skips the input-level monitor at\n"
    "start-up, MON shows everything in grey (the keywords count in any case, anywhere on\n"
    "the command line).\n"
    "At start-up logvu asks for the converter's sampling rate, the decimation factor, the\n"
    "number of spectra averaged per frame (Enter or 0: 2; a negative answer counts as 1) and\n"
    "whether the axis is logarithmic (n: linear; any other key: logarithmic). A frame that\n"
    "takes longer than 1.5 s shows its duration as the update rate.\n"
    "\n"
    "Keys (one is handled after each frame):\n"
    "  + / -          more / fewer bins (8 to 8192 points per block)\n"
    "  D / Ctrl+D     decimation one more / one less (at least 1)\n"
    "  W              window: Hamming, Blackman-Harris, none\n"
    "  V / Ctrl+V     more / fewer spectra per frame: one at a time below 4, else\n"
    "                 doubled (up to 256) or halved (at least 1)\n"
    "  G              logarithmic / linear amplitude axis\n"
    "  L              line / bars\n"
    "  B / Ctrl+B     logarithmic trace 5 level units up / down\n"
    "  S / Ctrl+S     5 % more / fewer logarithmic level units over the plot height\n"
    "  F1             save the screen as LOGVU001.BMP, LOGVU002.BMP, ... here\n"
    "  K              input-level monitor in the plot area (any key returns)\n"
    "  M              grey display for the rest of the run\n";

// Settings, changed only by the command keys (and the averaging and log questions).
std::int16_t window_kind = window_hamming;
std::int16_t averages = 2;  // spectra summed per frame
bool log_display = true;    // false: linear amplitude
float log_scale = 80;       // the plot height spans log_scale / 2 level units
float log_baseline = 20;    // added to every logarithmic value
bool plot_style = false;    // false: connected line; true: one bar per bin
float update_time = 0;      // seconds the previous frame took

// The plot area, both corners included: logical (0, 0)-(N, 32 N), y upwards.
constexpr int plot_left = 64, plot_top = 80, plot_right = 575, plot_bottom = 447;

constexpr std::array<std::string_view, 5> help_lines = {
    "+ / -      No of bins          L            Plot style",
    "D / ctl-D  Decimation          G            Lin / Log",
    "W          Window type         B / ctl-B    Log baseline",
    "V / ctl-V  Averaging           S / ctl-S    Log scale",
    "F1         .BMP File",
};

// logvu's input-level monitor reads no further key after its loop, so an Esc typed while
// bytes flow ends the monitor only, however quickly a second one follows.
LevelMonitorOptions monitor_options() {
    LevelMonitorOptions options;
    options.read_key_after_loop = false;
    return options;
}

// ---- the display ----

// The logical height of level z: the plot height 32 N spans log_scale / 2 levels.
float level_height(float n, float z) { return checked_divide(n * z * 64.0f, log_scale); }

void draw_log_graticule(std::int16_t n) {
    Screen16& screen = graphics();
    const float top = 64.0f * float(n);  // twice the plot height: clipped at the top edge
    set_text_colour(3);
    screen.line(n, 0, 1, 0, 7);
    screen.line(1, 0, 1, top, 7);

    locate(29, 38);
    const bool fine_grid = effective_rate <= 2000;
    if (fine_grid)
        print("100 Hz ");
    else
        print_line("1000 Hz");
    const float step_hz = fine_grid ? 10.0f : 100.0f;
    const float solid_every_hz = fine_grid ? 100.0f : 1000.0f;
    for (float f = step_hz; f <= effective_rate / 2; f += step_hz) {
        const int x = round_to_int(double(2.0f * float(n) * f / effective_rate));
        screen.line(x, 0, x, top, 7, std::fmod(f, solid_every_hz) == 0 ? solid_line : dashed_line);
    }

    if (log_display) {
        attempt([&] {
            const int top_level = to_int16(log_scale);  // beyond 16 bits: no level grid
            for (int j = 0; j <= top_level; j += 2) {
                const float y = level_height(float(n), float(j));
                if (y > 32.0f * float(n)) break;  // this line and all above it are clipped away
                screen.line(0, y, n, y, 7, j % 10 == 0 ? solid_line : dashed_line);
            }
        });
        locate(15, 1);
        print(" 10dB ");
    } else {
        locate(15, 1);
        print_line("Linear");
    }
}

void print_readouts(std::int16_t n) {
    print_spectrum_readouts(n, window_kind, averages);
    locate(5, 60);
    if (update_time > 1.5f)
        print(format_template("Update rate  ##.#s", {double(update_time)}));
    else
        print(std::string(21, ' '));
    print_axis_end_labels();
}

// The trace of bins 0 .. N/2 - 1 from the frame's sums over `blocks` spectra, which it
// clears for the next frame. Bin k stands at x = 2k + 1.
void draw_trace(std::int16_t n, std::int16_t blocks) {
    Screen16& screen = graphics();
    const float points = float(n);
    float last_h = 0;
    for (int k = 0; k < n / 2; ++k) {
        const std::size_t bin = std::size_t(k);
        const float a = std::sqrt(power_sum[bin] / float(blocks));  // rms amplitude of the bin
        power_sum[bin] = 0;
        float h = last_h;  // a height that cannot be formed keeps the previous one
        if (log_display) {
            // Amplitudes below 5 are taken as silence at the bottom edge.
            const float z = a < 5 ? 0.0f : 10.0f * std::log10((1.0f + a) / points) + log_baseline;
            attempt([&] { h = level_height(points, z); });
        } else {
            h = a;
        }
        const float x = float(2 * k + 1);
        if (plot_style)
            screen.line(x, 0, x, h, 14);
        else if (k >= 1)
            screen.line(x - 2, last_h, x, h, 14);
        last_h = h;
    }
}

// Where the trace of bin k, and a bin of power v, stand on the screen (for the window's
// hold traces and markers): the logical window (0, 0)-(N, 32 N) over the plot area.
double screen_x_of_bin(int k, std::int16_t n) { return plot_left + double(2 * k + 1) * (plot_right - plot_left) / n; }
double screen_y_of_power(float v, std::int16_t n) {
    const float points = float(n);
    const float a = points * std::sqrt(v);  // the bin's rms amplitude, as draw_trace has it
    float h = a;
    if (log_display) {
        const float z = a < 5 ? 0.0f : 10.0f * std::log10((1.0f + a) / points) + log_baseline;
        h = log_scale != 0 ? points * z * 64.0f / log_scale : 0.0f;
    }
    return plot_bottom - double(h) * (plot_bottom - plot_top) / (32.0 * n);
}

// One frame over the sums of n-point blocks captured `blocks` times.
void draw_logvu_frame(std::int16_t n, std::int16_t blocks) {
    graphics().clear_viewport();
    draw_log_graticule(n);
    print_readouts(n);
    write_spectra_row(n / 2, effective_rate / float(n), [&](int k) { return normalised_power(k, n, blocks); });
    // Before the trace, which clears the sums as it draws them.
    measure_frame(n / 2, effective_rate / float(n), window_kind,
                  [&](int k) { return normalised_power(k, n, blocks); },
                  {plot_left, plot_top, plot_right, plot_bottom, [n](int k) { return screen_x_of_bin(k, n); },
                   [n](float v) { return screen_y_of_power(v, n); }});
    draw_trace(n, blocks);
}

// ---- commands ----

std::int16_t more_averages(std::int16_t count) {
    if (count < 4) return add_int16(count, 1);
    return 2 * count <= most_averages_by_v ? std::int16_t(2 * count) : count;
}

std::int16_t fewer_averages(std::int16_t count) {
    if (count < 4) return std::max<std::int16_t>(std::int16_t(count - 1), 1);
    return to_int16(double(count) / 2);  // halves to even: 5 gives 2, 7 gives 4
}

void apply_command(const std::string& key) {
    if (apply_shared_command(key, window_kind)) return;
    if (key == "G") {
        log_display = !log_display;
    } else if (key == "L") {
        plot_style = !plot_style;
    } else if (key == "B") {
        log_baseline = log_baseline + 5;
    } else if (key == control_key('B')) {
        log_baseline = log_baseline - 5;
    } else if (key == "S") {
        log_scale = checked_multiply(log_scale, 1.05f);
    } else if (key == control_key('S')) {
        log_scale = log_scale / 1.05f;
    } else if (key == "K") {
        // The monitor draws in the plot viewport's own positions, inside the plot area.
        graphics().reset_logical_window();
        attempt_with_converter([] { input_level_monitor(monitor_options()); });
    } else if (key == "V") {
        averages = more_averages(averages);
    } else if (key == control_key('V')) {
        averages = fewer_averages(averages);
    } else if (key == key_f1) {
        save_screen_under_fault_rule("LOGVU");
    }
}

// Reads one key if one is waiting and applies it; then, after any key or none, sets the
// plot area for the current N and shows the help lines.
void handle_logvu_key() {
    const std::string key = upper_key(inkey());
    attempt([&] { apply_command(key); });
    Screen16& screen = graphics();
    screen.set_logical_window(0, 0, transform_size, 32.0 * transform_size);
    screen.set_viewport(plot_left, plot_top, plot_right, plot_bottom, ViewportCoords::relative);
    set_text_colour(11);
    locate(1, 1);
    for (std::string_view line : help_lines) print_line(line);
}

// ---- the program ----

void ask_averaging_and_scale() {
    set_text_colour(7);
    const std::int16_t entered = entry_to_int16(read_number_entry(25, 15, "Spectrum Averaging     (2)     "),
                                                  "Spectrum averaging", "1 to 32767 (0 gives 2)");
    // 0 stands for the default 2; a negative count would capture nothing, so it counts as 1.
    averages = entered == 0 ? std::int16_t{2} : std::max<std::int16_t>(entered, 1);
    locate(26, 15);
    print_line("Log scale   Y / n");
    log_display = upper_key(read_key()) != "N";
}

void logvu_main() {
    clear_screen();                                              // 1
    window_kind = window_hamming;                                // 2: display defaults
    log_scale = 80;
    log_baseline = 20;
    plot_style = false;
    open_live_program();                                         // 3 to 10: title
    transform_size = 1024;                                       // 11
    if (!quick_start) input_level_monitor(monitor_options());
    transform_size = 512;
    choose_converter_rate({18, 10, "Sampling rate  Hz"});        // 12
    enter_decimation(24, 15, "Decimation factor      (1)     ");  // 13, 14
    ask_averaging_and_scale();
    clear_screen();                                              // 15
    handle_logvu_key();                                          // 16
    start_fault_reports("logvu");                                // 17: the fault rule
    for (;;) {
        const double frame_start_s = steady_seconds();
        const std::int16_t n = transform_size;
        const std::int16_t blocks = accumulate_frame(n, averages, window_kind);
        draw_logvu_frame(n, blocks > 0 ? blocks : averages);
        if (key_waiting()) handle_logvu_key();
        attempt([] { effective_rate = checked_divide(converter_rate, float(decimation)); });
        update_time = float(steady_seconds() - frame_start_s);
    }
}

}  // namespace
}  // namespace dsp

int main(int argc, char** argv) {
    const std::string help = std::string(dsp::logvu_keys_help) + std::string(dsp::measuring_keys_help_text) +
                             dsp::live_help_tail("logvu");
    return dsp::run_program({"logvu", help, dsp::ProgramScreen::window}, argc, argv, dsp::logvu_main);
}
