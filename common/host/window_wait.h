// How a window waits. Without a descriptor to watch, asleep in SDL's own event wait
// (SDL_WaitEventTimeout), which any video driver (X11, Wayland) wakes for the window's
// events, until the wait's time is up, a frame held back for the display's rate is due, or
// something ends the wait. With one (the converter's), asleep on the descriptor in the
// kernel, so that its bytes end the sleep at once, with a look at the window every
// window_look_ms: the caller sleeps first for the time its bytes take to come (one wake-up
// per block), so only a converter that is late or silent meets those looks.
//
//   class Backend : public WaitingWindow { ... };
//   take_window_events(backend);                        // what came meanwhile, at once
//   bool readable = wait_in_window(backend, fd, 500);   // fd -1: none; timeout -1: none
#pragma once

#include <SDL.h>

namespace dsp {

// The longest a wait on a descriptor leaves the window unlooked at: a key or a window event
// meanwhile is seen within this time.
constexpr int window_look_ms = 50;

class WaitingWindow {
public:
    virtual ~WaitingWindow() = default;
    // Shows the picture if it changed and its frame is due.
    virtual void present() = 0;
    virtual void handle_event(const SDL_Event& event) = 0;
    // True when the wait ends now: a key came, the window was closed.
    virtual bool wait_over() const = 0;
    // Milliseconds until a frame held back is due; -1 when none is held.
    virtual int frame_due_ms() const = 0;
};

// Takes the events that came since the last look, each to the window.
void take_window_events(WaitingWindow& window);

// Waits until fd (-1 for none) is readable (true), the wait is over, a signal came, or
// timeout_ms (-1: no limit) passed (false); shows frames and takes events meanwhile.
bool wait_in_window(WaitingWindow& window, int fd, int timeout_ms);

}  // namespace dsp
