// The mouse in 640 x 480 screen pixels, as the PC's mouse driver offered it: reset, show the
// pointer, read position and buttons, set the position, set the horizontal range.
#pragma once

namespace dsp {

struct MouseState {
    int x = 0, y = 0;
    int buttons = 0;  // bit 0 left, bit 1 right
};

void mouse_reset();             // pointer to the centre, hidden, full range
void mouse_show_pointer();
// The buttons held now and those pressed since the last read (a click between two reads).
MouseState mouse_read();
void mouse_set_position(int x, int y);
void mouse_set_horizontal_range(int min_x, int max_x);

}  // namespace dsp
