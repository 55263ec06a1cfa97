// The input-level monitor: the current sample's distance from mid-scale as a bar centred on
// the screen, red at the ends of the range, until the operator presses a key (Esc ends the
// program). The port is opened with the monitor settings for its run.
#pragma once

#include <functional>

namespace dsp {

struct LevelMonitorOptions {
    // Draws the level v = |byte - 128| (0 to 128). Empty functions draw the bar of the
    // 640 x 480 screen and its limit marks; river draws a text bar instead and passes a
    // draw_limit_marks that does nothing.
    std::function<void(int level)> draw_level;
    std::function<void()> draw_limit_marks;
    // After the loop one more key is read without waiting and Esc there ends the program,
    // so a second Esc typed right after the first ends it (linev, river); logvu and brook
    // read no further key.
    bool read_key_after_loop = true;
};

// The 640 x 480 monitor's drawing: limit marks at x = 191 and 449, y 230 to 254, colour 10;
// the bar field (192, 240)-(448, 243) cleared, then the bar (320 - v, 240)-(320 + v, 243) in
// colour 12 when v > 126, else 11.
void draw_level_bar_640(int level);
void draw_level_limit_marks_640();

// Closes the port if open, writes 3 to the modem-control register, opens the port with the
// monitor settings and shows one byte per pass until a key; closes the port and writes 3
// again however it ends. Esc ends the program (EndProgram).
void input_level_monitor(const LevelMonitorOptions& options = {});

}  // namespace dsp
