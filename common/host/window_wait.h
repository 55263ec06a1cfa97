// How a window waits: asleep in SDL's own event wait (SDL_WaitEventTimeout), which any video
// driver (X11, Wayland) wakes for the window's events, until the wait's time is up, a frame
// held back for the display's rate is due, or something ends the wait. A descriptor to wait
// on as well (the converter's) is looked at between sleeps that start short and grow: the
// caller sleeps first for the time its bytes take to come (one wake-up per block), so the
// bytes are due when it waits on the descriptor, and a silent converter costs a few looks a
// second.
//
//   class Backend : public WaitingWindow { ... };
//   take_window_events(backend);                        // what came meanwhile, at once
//   bool readable = wait_in_window(backend, fd, 500);   // fd -1: none; timeout -1: none
#pragma once

#include <SDL.h>

namespace dsp {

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

// Waits until fd (-1 for none) is readable (true), the wait is over, or timeout_ms (-1: no
// limit) passed (false); shows frames and takes events meanwhile.
bool wait_in_window(WaitingWindow& window, int fd, int timeout_ms);

}  // namespace dsp
