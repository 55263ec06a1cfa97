// The screen a program sees, whichever backend shows it (window, terminal, headless): the
// current display mode with its palette, the drawing primitives of the 640 x 480 screen, the
// frame buffer of the 320 x 200 screen, and text at the cursor on the current text grid.
// Every screen holds palette indices, so a palette change recolours what is shown at once.
//
//   set_screen_mode(ScreenMode::graphics_640x480x16);
//   locate(5, 15); set_text_colour(14);
//   print_line("Serial A/D converter spectrum analyser display");
//   graphics().line(64, 448, 575, 448, 7);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/screen16.h"
#include "machine/screen256.h"
#include "machine/text_screen.h"
#include "machine/vga_palette.h"

namespace dsp {

enum class ScreenMode {
    text_80x25,            // the text screen programs start in (river's dialogue, recorder)
    graphics_640x480x16,   // 16 colours, text on an 80 x 30 grid of 8 x 16 cells
    graphics_320x200x256,  // 256 colours, linear frame buffer, no text grid
};

// Switches mode: clears the screen, loads the mode's default palette, homes the cursor,
// resets viewport and logical window.
void set_screen_mode(ScreenMode mode);
ScreenMode screen_mode();

// The palette registers (attribute registers, DAC, pixel mask) of the current mode.
void set_attribute_register(int index, int ega_colour_number);
void set_dac_register(int index, DacColour colour);
DacColour read_dac_register(int index);
void set_dac_pixel_mask(std::uint8_t mask);
const VgaPalette& palette();

// The 640 x 480 screen's primitives (valid in that mode; used by the graphics programs).
Screen16& graphics();
// The 320 x 200 frame buffer (valid in that mode).
Screen256& frame_buffer();

// Text at the cursor: the 80 x 30 grid over the 640 x 480 screen, or the 80 x 25 text
// screen. Rows and columns count from 1. Text is drawn opaque in the current text colour.
void clear_screen();  // clears the current screen (pixels and text), cursor to row 1, column 1
void locate(int row, int column);
void set_text_colour(int colour);
int text_colour();
void print(std::string_view text);            // no line end: the bottom row never scrolls
void print_line(std::string_view text = {});  // text, then a line end
void tab_to_column(int column);
int cursor_row();
int cursor_column();
const TextGrid& text_grid();

// Reads one line typed with echo at the cursor (Backspace edits, Enter ends it and moves to
// the next line); waits without spinning, keeping the window responsive.
std::string line_input();

// A notice for the operator shown in the window title (and, by the caller, on standard
// error); an empty notice removes it.
void set_notice(std::string_view notice);
// A line saying what the program waits for ("F1 saves the picture ..."), shown in a window's
// band below the picture until it is replaced or removed with ""; nothing elsewhere.
void set_waiting_line(std::string_view line);
// A short word of what was just done ("saved LINEV001.BMP"), in place of that line for a
// few seconds; nothing elsewhere (the caller prints it on standard error).
void show_passing_message(std::string_view message, double seconds);

// Makes what was drawn visible now (backends otherwise present at the display's rate
// whenever the program waits or polls the keyboard).
void present_screen();

}  // namespace dsp
