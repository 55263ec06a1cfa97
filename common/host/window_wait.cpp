#include "host/window_wait.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

namespace dsp {

namespace {

// The sleeps between two looks at the descriptor: the first short, for bytes due any moment,
// each next one twice as long, up to the longest.
constexpr int first_look_ms = 2;
constexpr int longest_look_ms = 100;

bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

void take_window_events(WaitingWindow& window) {
    SDL_PumpEvents();  // one look at the display; then the queue is emptied without another
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) window.handle_event(event);
}

bool wait_in_window(WaitingWindow& window, int fd, int timeout_ms) {
    const std::uint64_t start = SDL_GetTicks64();
    int look_ms = first_look_ms;
    for (;;) {
        window.present();
        take_window_events(window);
        if (window.wait_over()) return false;
        if (fd >= 0 && readable(fd)) return true;
        int sleep_ms = -1;
        if (timeout_ms >= 0) {
            const std::uint64_t spent = SDL_GetTicks64() - start;
            if (spent >= std::uint64_t(timeout_ms)) return false;
            sleep_ms = int(std::uint64_t(timeout_ms) - spent);
        }
        const auto shorten_to = [&sleep_ms](int ms) { sleep_ms = sleep_ms < 0 ? ms : std::min(sleep_ms, ms); };
        if (const int due_ms = window.frame_due_ms(); due_ms >= 0) shorten_to(std::max(1, due_ms));
        if (fd >= 0) {
            shorten_to(look_ms);
            look_ms = std::min(2 * look_ms, longest_look_ms);
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, sleep_ms) == 1) window.handle_event(event);
    }
}

}  // namespace dsp
