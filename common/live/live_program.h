// What linev and logvu share beyond the suite's start-up steps: the opening of their
// start-up up to the level monitor, the readouts that stand beside every spectrum, and the
// part of their --help that names the converters and the variables of scripted and headless
// runs.
//
//   open_live_program();                                       // start-up steps 3 to 10
//   print_spectrum_readouts(n, window_kind, averages);        // rows 1 to 4, column 60
//   print_axis_end_labels();                                   // row 30
//   static const std::string help = std::string(logvu_keys_help) + live_help_tail("logvu");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dsp {

// The DSPCOM check (400 Hz for 2 ticks and the end when unset), the 640 x 480 16-colour
// screen, "MON" and "QUICK", the port found and DTR and RTS on; the title: row 5, column 15
// in colour 14 the suite's title, then in colour 10 "Setting interface...." at row 10,
// column 30 and the interface with its address at row 30, column 25 without a line end;
// a wait of one second and "Adjust input level..." at row 12, column 30.
void open_live_program();

// In colour 15 at column 60: row 1 "Sample rate  ##### Hz" (effective_rate), row 2
// "#### Bins   ###.## Hz" (n / 2 and the bin spacing), row 3 the window's name and row 4
// "Average over ###", rows 3 and 4 with a line end.
void print_spectrum_readouts(std::int16_t n, std::int16_t window_kind, std::int16_t averages);
// At row 30 in the current colour: "0" at column 5 and "##### Hz" (effective_rate / 2) at
// column 70, without line ends, so the bottom row never scrolls the screen.
void print_axis_end_labels();

// The keys of linev's and logvu's window measurements and Esc, the end of their key lists.
extern const std::string_view measuring_keys_help_text;

// What happens when the converter goes away while the program runs (every live program's
// help), and a blank line.
std::string converter_away_help_text(std::string_view program);
// The DSPCOM forms, what happens when the converter goes away, the DSP_ variables and the
// measuring ones of linev and logvu.
std::string live_help_tail(std::string_view program);

}  // namespace dsp
