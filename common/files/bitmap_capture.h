// Saving the screen as a numbered Windows bitmap: prefix + three-digit number + ".BMP",
// numbered after the highest existing capture of that prefix (at most 999).
//   16 colours, 640 x 480, 4 bits per pixel, 153718 bytes (linev, logvu, recap, brook);
//   256 colours, 320 x 200, 8 bits per pixel, 65086 bytes (river, prefix "RIVER").
#pragma once

#include <string>
#include <string_view>

namespace dsp {

// The next capture number for the prefix in the current directory (1 to 999).
int next_capture_number(std::string_view prefix);
// prefix + number with three digits + ".BMP".
std::string capture_file_name(std::string_view prefix, int number);
// The name of the next capture, claimed: next_capture_number's name is created (empty) where
// no file of that name stands; where another program took it meanwhile, the next number is
// tried. The last number (999) is not claimed: each capture writes over it.
std::string claim_capture_name(std::string_view prefix);

// Where the program shows the file name while the file is written, and how it tidies up.
struct CaptureDisplay {
    int row = 0, column = 0;       // 0: show nothing
    int field_width = 16;          // the name left-aligned in this field ...
    int trailing_blanks = 3;       // ... followed by these blanks
    std::string_view restore_text; // printed at (row, column) after the tone, if not empty
    int restore_colour = -1;       // colour for restore_text (-1: current colour)
    // linev and logvu run the capture under their main loop's fault rule: a file that cannot
    // be written is abandoned (reported through the fault observer) and the capture still
    // sounds its tone and tidies the screen. Elsewhere the fault ends the program.
    bool fault_rule = false;
};
CaptureDisplay capture_display_for(std::string_view prefix);

// Both captures write the file whole beside its name and rename it into place, so a capture
// that fails (a full disk) leaves an earlier file of that name as it was, and a name that is
// a device or a directory is refused, never removed.
//
// Each capture that worked is named on standard error ("linev: saved LINEV001.BMP") and, in
// a window, for 2 s in the band below the picture.
//
// The 16-colour capture; blocks until written, ends with 1750 Hz for 2 ticks. The colour
// table holds the colours displayed (DAC[attribute register i]). Pixels are read from the
// physical screen, whatever viewport or logical window is set. True when the file was
// written (false only where the fault rule abandoned the write).
bool save_screen_bitmap(std::string_view prefix);
// river's 256-colour capture with the prefix "RIVER"; shows nothing on the screen. The colour
// table holds the colours displayed (DAC[i & pixel mask]); the 8 bytes between the table and
// the pixel data are written as 0.
void save_screen_bitmap_256();

}  // namespace dsp
