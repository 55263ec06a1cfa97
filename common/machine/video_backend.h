// Inside the platform layer: what a backend (window, terminal, headless) does for the
// machine model. The model (mode, palette, screens, text grid) lives in machine.h; a backend
// shows it, turns its input into keys and mouse events, and waits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dsp {

struct MeasuredFrame;

class VideoBackend {
public:
    virtual ~VideoBackend() = default;

    // Shows the model if it changed since the last call (at most at the display's rate).
    virtual void present() = 0;
    // The same, from a look at the keyboard or mouse between waits: a program busy drawing is
    // shown as it goes; a backend for which each frame costs may hold it for the next wait.
    virtual void present_while_busy() { present(); }
    // Takes pending input events into the keyboard buffer and mouse state; returns at once.
    virtual void pump_events() = 0;
    // Blocks until input may have arrived on fd (-1 for none), the backend has an event, or
    // timeout_ms passed; services the display meanwhile. Returns true when fd is readable.
    virtual bool wait(int fd, int timeout_ms) = 0;
    // The notice in the window title ("" removes it).
    virtual void set_notice(std::string_view notice) = 0;
    // A line saying what the program waits for, where a window shows it ("" removes it).
    virtual void set_waiting_line(std::string_view /*line*/) {}
    // Plays a square-wave tone and returns after its length (the headless one returns at once).
    virtual void tone(double frequency_hz, double seconds) = 0;
    // Moves the system pointer to a 640 x 480 screen position; shows or hides it.
    virtual void warp_mouse(int /*x*/, int /*y*/) {}
    virtual void set_mouse_visible(bool /*visible*/) {}
    // A measuring program's frame (measured_frame.h): a window draws its measurement panel,
    // hold traces and markers from it.
    virtual void show_measured_frame(const MeasuredFrame& /*frame*/) {}
    // Restores what the backend changed (terminal modes, the window) before the program ends.
    virtual void shut_down() = 0;
    // True once the backend's input has ended for good (piped standard input at its end):
    // a wait for a key would never end.
    virtual bool input_ended() const { return false; }
    // True for the headless backend (virtual time, scripted input only).
    virtual bool headless() const { return false; }
};

std::unique_ptr<VideoBackend> make_headless_backend();
// Fault (error 68) naming DSP_VIDEO=headless when no display is available. key_list is the
// text the window shows on F2 ("" for none).
std::unique_ptr<VideoBackend> make_sdl_backend(std::string_view title, std::string_view key_list);
std::unique_ptr<VideoBackend> make_terminal_backend();

}  // namespace dsp
