// The start-up steps every live program runs, with each program's own texts and positions:
// the DSPCOM check, the port lookup and holding DTR and RTS on, the command-line keywords,
// the grey palette, the rate menu and the decimation entry. Each program calls them in its
// own order from its main program.
//
//   require_dspcom(2);                       // tone and message, then the end, when unset
//   set_screen_mode(ScreenMode::graphics_640x480x16);
//   read_command_line_keywords(true);        // "MON" -> grey palette, "QUICK"
//   find_port_and_hold_lines();              // port_address, modem-control register 3
//   choose_converter_rate({18, 10, "Sampling rate  Hz  "});
//   enter_decimation(24, 15, "Decimation factor      (1)     ");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/vga_palette.h"

namespace dsp {

// For each colour index k: attribute register k -> DAC register k, and DAC k set to the grey
// level 4k + 3 (red, green and blue alike).
void set_grey_palette();
// The colour palette: attribute registers set to the EGA colour numbers
// 0, 8, 1, 9, 25, 5, 12, 4, 36, 52, 38, 26, 22, 62, 55, 63 (DAC left as the mode set it).
void set_colour_palette();
// The same palettes set in a palette of one's own, for a picture drawn off the screen (its
// colours then are those the screen shows: load_16_colour_defaults first, as the mode does).
void set_grey_palette(VgaPalette& palette);
void set_colour_palette(VgaPalette& palette);

// Reads DSPCOM into port_text. When it is missing or empty: a tone of 400 Hz for
// tone_ticks, the message "Environment variable DSPCOM not set   eg. DSPCOM=2" and a line
// end (on the screen and on the terminal; the terminal also names DSPCOM=sim, the simulated
// converter), and the program ends (EndProgram, exit code 1).
void require_dspcom(double tone_ticks);

// The text with the letters a to z in upper case (the PC's way: other characters stay).
std::string upper_case(std::string text);

// Upper-cases the command line; "MON" (when mon_known) calls set_grey_palette, "QUICK" sets
// quick_start. Returns true when "MON" was found.
bool read_command_line_keywords(bool mon_known);
// The same for a given command-line text.
bool read_keywords(std::string_view command_line, bool mon_known);

// Finds port_address from the numeric value of port_text in the BIOS table and writes 3 to
// the modem-control register. A DSPCOM that names no usable converter is reported as a Fault
// naming the device and the cause, without touching any port. COM1 to COM4 and the devices
// /dev/ttyS0 to /dev/ttyS3 take the address of their COM number; every other converter (a USB
// adapter, sim, file:) takes the address of COM1, so the title always shows a real address.
void find_port_and_hold_lines();
// The port address that port_text selects, by the rule above (Fault when it names nothing).
std::uint16_t port_address_for(std::string_view dspcom);

// "Interface on COM" + port_text, and with_address: "  Address " + port_address in upper-case
// hexadecimal without leading zeros ("Interface on COM2  Address 2F8").
std::string interface_text(bool with_address);

struct RateMenu {
    int row = 18;         // heading row; the choices stand on this row and the three below
    int column = 10;      // heading column
    std::string_view heading = "Sampling rate  Hz  ";
    int choice_column = 30;
    int heading_colour = 15, digit_colour = 12, line_colour = 7;
};
// Shows the rate menu, waits for a key and sets converter_rate. "1" or Enter 10000, "2"
// 1000000/140, "3" 2500, "4" 1000; any other key sounds 400 Hz for 1 tick and ends the program:
// Esc and A (the menu's way out) with status 0, every other key with status 1 and its words.
void choose_converter_rate(const RateMenu& menu);

// Shows the prompt at row, column in colour 7 and reads the decimation: the entry rounded,
// halves to even; 0 gives 1; values below 1 count as 1; too large for 16 bits is a Fault.
// Then effective_rate = converter_rate / decimation.
void enter_decimation(int row, int column, std::string_view prompt);

}  // namespace dsp
