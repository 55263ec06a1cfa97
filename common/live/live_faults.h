// Faults after start-up in the live spectrum programs (linev, logvu): from the main loop on
// nothing ends the program but Esc. A step that faults is abandoned and the loop goes on;
// device and file trouble is shown in the window title and on standard error, once per
// message and prefixed with the program's name; a converter that cannot be opened is tried
// again after a second (no spinning, keys answered meanwhile), and when captures work again
// the notice goes and the program says it is capturing again. The waterfalls (river, brook)
// meet a converter that goes away the same way, through capture_or_wait, and keep their
// picture meanwhile.
//
//   start_fault_reports("logvu");                 // the fault rule is in force from here
//   for (;;) {
//       const std::int16_t blocks = accumulate_frame(n, averages, window_kind);
//       ...                                       // draw over blocks captured
//       attempt_with_converter([] { input_level_monitor(); });   // the K command
//       save_screen_under_fault_rule("LOGVU");                    // the F1 command
//   }
//   if (!capture_or_wait(n)) return false;   // river's line, brook's row: not drawn this time
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace dsp {

// Installs the reporting of abandoned steps for the program of that name.
void start_fault_reports(std::string_view program_name);

// Runs one step that talks to the converter under the fault rule; true when it completed.
// A fault inside it counts as the converter's trouble, which captures that work end.
bool attempt_with_converter(const std::function<void()>& step);

// The frame's captures: m blocks of n points, each windowed (window_kind 0 none,
// 1 Hamming, 2 Blackman-Harris), transformed and added into power_sum. Returns the number
// captured. A capture that faults (the converter unplugged) adds nothing; the frame's other
// captures are not tried, and the next frame tries again after a second's wait. m below 1
// captures nothing.
std::int16_t accumulate_frame(std::int16_t n, std::int16_t m, std::int16_t window_kind);

// One capture of n points under the fault rule: true when it worked (an earlier notice of
// the converter goes); a fault is reported and, after a second's wait that a key ends, false.
bool capture_or_wait(std::int16_t n);

// F1 in a main loop: the logical window and the viewport reset to the whole screen, then
// save_screen_bitmap(prefix). A file that cannot be written is reported and the program goes
// on; a capture that works removes an earlier file notice. The caller sets its plot area again.
void save_screen_under_fault_rule(std::string_view prefix);

}  // namespace dsp
