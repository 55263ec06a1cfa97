// Inside the platform layer: the one machine the program runs on — display mode, palette,
// screens, text grids, keyboard buffer, mouse, clock and the backend that shows them.
// Backends and the serial layer read and change it; programs use display.h, keyboard.h,
// mouse.h, speaker_clock.h and serial.h instead.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "machine/display.h"
#include "machine/key_script.h"
#include "machine/mouse.h"
#include "machine/video_backend.h"

namespace dsp {

struct Machine {
    ScreenMode mode = ScreenMode::text_80x25;
    VgaPalette palette;
    Screen16 screen16;
    Screen256 screen256;
    TextGrid text_80x25{25, 80};
    TextGrid text_80x30{30, 80};

    std::deque<std::string> keys;  // the keyboard buffer, keys in the PC's form
    MouseState mouse;
    // The buttons pressed since the last read and where the last press was: a click that
    // comes and goes between two reads still counts, at its place.
    MouseState mouse_presses;
    int mouse_min_x = 0, mouse_max_x = 639;
    bool mouse_visible = false;

    std::unique_ptr<VideoBackend> backend;
    KeyScript script;      // DSP_KEYS, advanced by the keyboard and clock
    bool virtual_time = false;   // headless with a simulated or file converter
    double virtual_seconds = 0;  // the virtual clock of a headless run
    double limit_seconds = 600;  // DSP_LIMIT
    std::string notice;
    bool close_requested = false;  // the window was closed: the next wait ends the program
    std::string program_name = "dsp";  // the prefix of the program's reports
    std::string limit_text = "600";    // DSP_LIMIT as given, for the report when it is passed
};

// A scripted run that cannot go on: the script runs out while the program waits for a key,
// or the run passed DSP_LIMIT. run_program reports the message and ends with exit status 2.
// Deliberately no std::exception, so that no handler of a program swallows it.
struct ScriptedRunError {
    std::string message;  // "linev: the run waits for a key that DSP_KEYS never gives"
};
[[noreturn]] void raise_scripted_run_error(std::string_view what);

Machine& machine();
// A fresh machine (text mode, default palette, empty keyboard, clock at 0, no backend).
void reset_machine();
// Takes DSP_LIMIT (a positive number of seconds; unset gives 600). A bad value is a
// ScriptedRunError naming it.
void apply_limit_setting(const char* text);

// The text grid of the current mode (80 x 30 on the 640 x 480 screen, else 80 x 25).
TextGrid& current_text_grid();

// Seconds since the program started: virtual in headless runs, the monotonic clock otherwise.
double elapsed_seconds();
// Advances the virtual clock (headless runs); checks DSP_LIMIT and releases due script items.
void advance_virtual_time(double seconds);
// timeout_ms shortened so that a wait wakes when the script's next item is due or a headless
// run reaches DSP_LIMIT. (An item already due is held back for a look at the keyboard: no
// reason to wake for it.)
int until_script_or_limit_ms(int timeout_ms);
// Releases the script items whose time has come into the keyboard buffer and mouse state,
// taking snapshots when the program looks at an empty keyboard at a {snap}.
void service_script();
// The same without taking snapshots: for the clock and the mouse, which are no look at the
// keyboard. Both check DSP_LIMIT.
void release_due_script_items();
// A wait for a key with none pending passes an {idle} at the head of the script, so that the
// items after it come at the next look at the machine; returns true when it did.
bool pass_idle_item();

// Services the machine without blocking (keyboard.cpp): the backend's events, the script
// items that are due (snapshots only when the program looks at the keyboard), and
// presenting at the display's rate.
void service_machine(bool looking_at_keyboard);
// Every wait calls this: throws Interrupted after a signal asked the program to stop, and
// EndProgram{0} after the window was closed.
void check_end_requests();

// For tests inside the test executable: a fresh headless machine with virtual time and the
// given DSP_KEYS script, set up as run_program sets it up for DSP_VIDEO=headless (the serial
// layer closed and reset too). Other DSP_ variables and DSPCOM are read from the environment.
void start_test_machine(std::string_view key_script = {});

// The DSP_TRACE file (trace.cpp): opened by run_program and start_test_machine, truncated,
// written line by line. Faults (error 75) naming the file when it cannot be created or is
// not a regular file. A file the run reads or records is not written: the run goes on
// without a trace. A line that cannot be written ends the trace. trace_write_error() then
// says why ("" until then), for the one report at the end of the run.
void open_trace(const std::string& path);
void close_trace();
const std::string& trace_write_error();

// The script items the run never reached ("{snap a} {Esc}"), "" when it reached them all;
// sets snap_missed when a {snap} is among them.
std::string unreached_script_items(bool& snap_missed);

// Writes bmp_path (a BMP of the screen at its own resolution, in the colours displayed) and
// txt_path (the text grid, one line per row of exactly 80 characters). DSP_SNAPSHOT=PATH
// gives PATH and PATH.txt; {snap NAME} gives NAME.bmp and NAME.txt.
void write_snapshot(const std::string& bmp_path, const std::string& txt_path);

}  // namespace dsp
