// The mouse driver's functions over the machine's mouse state, every call traced.
#include "machine/mouse.h"

#include <algorithm>
#include <string>

#include "machine/machine.h"
#include "machine/trace.h"

namespace dsp {

namespace {

MouseState last_traced_read{-1, -1, -1};

// Keeps the pointer inside the horizontal range and the screen, as the driver does.
void clamp_pointer(Machine& m) {
    m.mouse.x = std::clamp(m.mouse.x, m.mouse_min_x, m.mouse_max_x);
    m.mouse.y = std::clamp(m.mouse.y, 0, 479);
}

}  // namespace

void mouse_reset() {
    Machine& m = machine();
    m.mouse_min_x = 0;
    m.mouse_max_x = 639;
    m.mouse.x = 320;
    m.mouse.y = 240;
    m.mouse_presses = MouseState{};
    m.mouse_visible = false;
    last_traced_read = MouseState{-1, -1, -1};
    trace_event("mouse reset");
    if (m.backend) {
        m.backend->set_mouse_visible(false);
        m.backend->warp_mouse(m.mouse.x, m.mouse.y);
    }
}

void mouse_show_pointer() {
    Machine& m = machine();
    m.mouse_visible = true;
    trace_event("mouse show");
    if (m.backend) m.backend->set_mouse_visible(true);
}

MouseState mouse_read() {
    Machine& m = machine();
    if (m.backend) m.backend->pump_events();
    release_due_script_items();
    clamp_pointer(m);
    // A button pressed and let go between two reads is read as held once, where it was pressed.
    MouseState state = m.mouse;
    if ((m.mouse_presses.buttons & ~state.buttons) != 0) {
        state = m.mouse_presses;
        state.x = std::clamp(state.x, m.mouse_min_x, m.mouse_max_x);
    }
    state.buttons |= m.mouse.buttons;
    m.mouse_presses = MouseState{};
    if (state.x != last_traced_read.x || state.y != last_traced_read.y ||
        state.buttons != last_traced_read.buttons) {
        last_traced_read = state;
        trace_event("mouse read " + std::to_string(state.x) + " " + std::to_string(state.y) + " " +
                    std::to_string(state.buttons));
    }
    return state;
}

void mouse_set_position(int x, int y) {
    Machine& m = machine();
    m.mouse.x = x;
    m.mouse.y = y;
    clamp_pointer(m);
    trace_event("mouse position " + std::to_string(x) + " " + std::to_string(y));
    if (m.backend) m.backend->warp_mouse(m.mouse.x, m.mouse.y);
}

void mouse_set_horizontal_range(int min_x, int max_x) {
    Machine& m = machine();
    trace_event("mouse range " + std::to_string(min_x) + " " + std::to_string(max_x));
    // The driver takes the two limits in either order.
    m.mouse_min_x = std::clamp(std::min(min_x, max_x), 0, 639);
    m.mouse_max_x = std::clamp(std::max(min_x, max_x), 0, 639);
    // A pointer outside the new range jumps to its edge, on the screen too.
    const int x_before = m.mouse.x;
    clamp_pointer(m);
    if (m.mouse.x != x_before && m.backend) m.backend->warp_mouse(m.mouse.x, m.mouse.y);
}

}  // namespace dsp
