// The input-level monitor: one byte of the stream shown per pass as a bar around mid-scale,
// until the operator presses a key; Esc ends the program.
#include "link/level_monitor.h"

#include <cstdlib>
#include <string>

#include "link/capture.h"
#include "fault.h"
#include "live/live_state.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/serial.h"
#include "machine/speaker_clock.h"

namespace dsp {

namespace {

constexpr int bar_centre_x = 320;
constexpr int bar_top_y = 240, bar_bottom_y = 243;
constexpr int full_scale_level = 128;
// After this long without a byte the serial layer shows its no-data notice.
constexpr double silent_notice_seconds = 2.0;

double seconds_since(double start_s) {
    double elapsed = time_of_day_seconds() - start_s;
    if (elapsed < 0) elapsed += 86400;  // across midnight
    return elapsed;
}

}  // namespace

void draw_level_limit_marks_640() {
    Screen16& screen = graphics();
    screen.line(bar_centre_x - full_scale_level - 1, 230, bar_centre_x - full_scale_level - 1, 254, 10);
    screen.line(bar_centre_x + full_scale_level + 1, 230, bar_centre_x + full_scale_level + 1, 254, 10);
}

void draw_level_bar_640(int level) {
    Screen16& screen = graphics();
    screen.box_filled(bar_centre_x - full_scale_level, bar_top_y, bar_centre_x + full_scale_level,
                      bar_bottom_y, 0);
    // The bytes 0, 1 and 255 are at the ends of the converter's range: the bar turns red.
    const int colour = level > 126 ? 12 : 11;
    screen.box_filled(bar_centre_x - level, bar_top_y, bar_centre_x + level, bar_bottom_y, colour);
}

void input_level_monitor(const LevelMonitorOptions& options) {
    ConverterPortOpen port(monitor_settings);  // open for the monitor's run only
    if (options.draw_limit_marks)
        options.draw_limit_marks();
    else
        draw_level_limit_marks_640();

    std::string key;  // the last key read while the monitor runs
    for (;;) {
        // Wait for a byte; keys typed meanwhile are read (a later one replaces an earlier
        // one) but do not end the wait. Once the converter has been silent long enough for
        // the no-data notice, Esc ends the program at once.
        if (serial_waiting() == 0) {
            const double wait_start_s = time_of_day_seconds();
            while (serial_waiting() == 0) {
                if (!key_waiting()) {
                    serial_wait_for_byte_or_key();
                    continue;
                }
                key = inkey();
                if (key == key_escape && seconds_since(wait_start_s) >= silent_notice_seconds)
                    throw EndProgram{0};
            }
        }
        if (key == key_escape) throw EndProgram{0};
        // One byte per pass is shown; the others waiting are discarded.
        const int level = std::abs(int(serial_take_all_waiting()) - 128);
        if (options.draw_level)
            options.draw_level(level);
        else
            draw_level_bar_640(level);
        if (key_waiting()) key = inkey();
        if (!key.empty()) break;
    }
    // A second Esc typed right after the first ends the program.
    if (options.read_key_after_loop && inkey() == key_escape) throw EndProgram{0};
}

}  // namespace dsp
