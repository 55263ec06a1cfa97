#include "host/window_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace dsp {

namespace {

// Looking at the display more often than this finds nothing a person could have done
// meanwhile, but each look costs reads of its connection and SDL's own checks.
constexpr std::uint64_t shortest_look_interval_ms = 10;
std::uint64_t last_look_ms = 0;

// The events in SDL's queue, without a new look at the display (SDL's wait has just looked).
void take_queued_events(WaitingWindow& window) {
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) window.handle_event(event);
}

}  // namespace

void take_window_events(WaitingWindow& window) {
    const std::uint64_t now = SDL_GetTicks64();
    if (last_look_ms == 0 || now - last_look_ms >= shortest_look_interval_ms) {
        last_look_ms = now;
        SDL_PumpEvents();  // one look at the display; then the queue is emptied without another
    }
    take_queued_events(window);
}

bool wait_in_window(WaitingWindow& window, int fd, int timeout_ms) {
    const std::uint64_t start = SDL_GetTicks64();
    bool looked = false;  // SDL's event wait has just looked at the display
    for (;;) {
        window.present();
        if (looked) take_queued_events(window);
        else take_window_events(window);
        looked = false;
        if (window.wait_over()) return false;
        int sleep_ms = -1;
        if (timeout_ms >= 0) {
            const std::uint64_t spent = SDL_GetTicks64() - start;
            if (spent >= std::uint64_t(timeout_ms)) return false;
            sleep_ms = int(std::uint64_t(timeout_ms) - spent);
        }
        const auto shorten_to = [&sleep_ms](int ms) { sleep_ms = sleep_ms < 0 ? ms : std::min(sleep_ms, ms); };
        if (const int due_ms = window.frame_due_ms(); due_ms >= 0) shorten_to(std::max(1, due_ms));
        if (fd >= 0) {
            shorten_to(window_look_ms);
            pollfd entry{fd, POLLIN, 0};
            const int ready = poll(&entry, 1, sleep_ms);
            if (ready < 0 && errno == EINTR) return false;  // a signal: the caller looks at it
            if (ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
            continue;
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, sleep_ms) == 1) window.handle_event(event);
        looked = true;
        last_look_ms = SDL_GetTicks64();
    }
}

}  // namespace dsp
