// The screen as programs see it: mode switches, palette register writes (traced), text at
// the cursor on the current text grid (drawn onto the pixels in the 640 x 480 mode), line
// entry with echo, the operator notice.
#include "machine/display.h"

#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/text_font.h"
#include "machine/trace.h"

namespace dsp {

namespace {

bool graphics_text() { return machine().mode == ScreenMode::graphics_640x480x16; }

// After a change of the 80 x 30 grid: scrolls the pixels with the grid (16 pixel rows per
// text row, as the PC's BIOS scrolls a graphics screen) and draws the changed cells. Cells
// that a scroll only moved are left to the pixel scroll, so graphics under them survive.
void show_text_change(int rows_scrolled) {
    Machine& m = machine();
    if (!graphics_text()) return;
    TextGrid& grid = m.text_80x30;
    if (rows_scrolled > 0) m.screen16.scroll_up(16 * rows_scrolled);
    grid.take_changed_cells([&](int row, int column, const TextCell& cell) {
        if (rows_scrolled > 0 && !cell.printed) return;
        draw_text_cell_640(m.screen16, row, column, cell);
    });
}

void trace_mode(ScreenMode mode) {
    switch (mode) {
    case ScreenMode::text_80x25: trace_event("mode text80x25"); break;
    case ScreenMode::graphics_640x480x16: trace_event("mode 640x480x16"); break;
    case ScreenMode::graphics_320x200x256: trace_event("mode 320x200x256"); break;
    }
}

}  // namespace

void set_screen_mode(ScreenMode mode) {
    Machine& m = machine();
    m.mode = mode;
    m.screen16.clear();
    m.screen256.clear();
    for (TextGrid* grid : {&m.text_80x25, &m.text_80x30}) {
        grid->clear();
        grid->take_changed_cells();
    }
    if (mode == ScreenMode::graphics_320x200x256) m.palette.load_256_colour_defaults();
    else m.palette.load_16_colour_defaults();
    trace_mode(mode);
}

ScreenMode screen_mode() { return machine().mode; }

void set_attribute_register(int index, int ega_colour_number) {
    machine().palette.set_attribute(index, ega_colour_number);
    trace_event("attribute " + std::to_string(index) + " " + std::to_string(ega_colour_number));
}

void set_dac_register(int index, DacColour colour) {
    machine().palette.set_dac(index, colour);
    trace_event("dac " + std::to_string(index) + " " + std::to_string(colour.red) + " " +
                std::to_string(colour.green) + " " + std::to_string(colour.blue));
}

DacColour read_dac_register(int index) { return machine().palette.dac(index); }

void set_dac_pixel_mask(std::uint8_t mask) {
    machine().palette.set_pixel_mask(mask);
    trace_event("pixelmask " + std::to_string(mask));
}

const VgaPalette& palette() { return machine().palette; }

Screen16& graphics() { return machine().screen16; }

Screen256& frame_buffer() { return machine().screen256; }

void clear_screen() {
    Machine& m = machine();
    switch (m.mode) {
    case ScreenMode::graphics_640x480x16: m.screen16.clear(); break;
    case ScreenMode::graphics_320x200x256: m.screen256.clear(); break;
    case ScreenMode::text_80x25: break;
    }
    TextGrid& grid = current_text_grid();
    grid.clear();
    grid.take_changed_cells();
}

void locate(int row, int column) { current_text_grid().locate(row, column); }

// One colour for both grids, as the PC keeps one text colour across mode switches.
void set_text_colour(int colour) {
    machine().text_80x25.set_colour(colour);
    machine().text_80x30.set_colour(colour);
}

int text_colour() { return current_text_grid().colour(); }

void print(std::string_view text) { show_text_change(current_text_grid().print(text)); }

void print_line(std::string_view text) {
    TextGrid& grid = current_text_grid();
    int scrolled = grid.print(text);
    show_text_change(scrolled);
    show_text_change(grid.line_end());
}

void tab_to_column(int column) { show_text_change(current_text_grid().tab(column)); }

int cursor_row() { return current_text_grid().cursor_row(); }

int cursor_column() { return current_text_grid().cursor_column(); }

const TextGrid& text_grid() { return current_text_grid(); }

std::string line_input() {
    std::string line;
    for (;;) {
        const std::string key = read_key();
        if (key == key_enter) {
            show_text_change(current_text_grid().line_end());
            return line;
        }
        if (key == key_backspace) {
            if (!line.empty()) {
                line.pop_back();
                current_text_grid().backspace();
                show_text_change(0);
            }
            continue;
        }
        const auto c = key.size() == 1 ? static_cast<unsigned char>(key[0]) : 0;
        if (c >= 32 && c != 127) {
            line += key;
            print(key);
        }
    }
}

void set_notice(std::string_view notice) {
    Machine& m = machine();
    m.notice = std::string(notice);
    if (m.backend) m.backend->set_notice(notice);
}

void set_waiting_line(std::string_view line) {
    if (machine().backend) machine().backend->set_waiting_line(line);
}

void show_passing_message(std::string_view message, double seconds) {
    if (machine().backend) machine().backend->show_passing_message(message, seconds);
}

void present_screen() {
    if (machine().backend) machine().backend->present();
}

}  // namespace dsp
