// Starting SDL's video on a display that shows something, never on a memory-only driver.
#include "host/window_video_driver.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace dsp {

namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The drivers of a displayed window and the variable that names each one's display.
struct DisplayDriver {
    const char* driver;
    const char* variable;
};
constexpr DisplayDriver display_drivers[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};

// One try of one driver; "" when it started, else its reason.
std::string try_driver(const std::string& driver) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
    std::string error = SDL_GetError();
    if (error.empty()) error = "it did not start";
    return error;
}

bool sdl_has_driver(std::string_view name) {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
        if (const char* driver = SDL_GetVideoDriver(i); driver && name == driver) return true;
    return false;
}

}  // namespace

bool draws_into_memory_only(std::string_view driver_name) {
    return driver_name == "offscreen" || driver_name == "dummy" || driver_name == "evdev";
}

std::string start_window_video() {
    if (const char* chosen = environment("SDL_VIDEODRIVER")) {
        // SDL reads a list of names; any memory-only one among them could be the one taken.
        const std::string names = chosen;
        for (std::size_t start = 0; start <= names.size();) {
            const std::size_t comma = std::min(names.find(',', start), names.size());
            if (draws_into_memory_only(names.substr(start, comma - start)))
                return "SDL_VIDEODRIVER=" + names + " shows no window";
            start = comma + 1;
        }
        const std::string error = try_driver(names);
        return error.empty() ? error : "SDL_VIDEODRIVER=" + names + ": " + error;
    }
    std::string reasons;
    bool named = false;
    // In SDL's own order of preference.
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!driver) continue;
        for (const DisplayDriver& candidate : display_drivers) {
            if (std::string_view(driver) != candidate.driver) continue;
            const char* display = environment(candidate.variable);
            if (!display) continue;
            named = true;
            const std::string error = try_driver(driver);
            if (error.empty()) return {};
            if (!reasons.empty()) reasons += "; ";
            reasons += std::string(candidate.variable) + "=" + display + " cannot be opened";
            // SDL says only "x11 not available" when the display did not answer.
            if (error != std::string(driver) + " not available") reasons += " (" + std::string(driver) + ": " + error + ")";
        }
    }
    if (!named) {
        for (const DisplayDriver& candidate : display_drivers) {
            const char* display = environment(candidate.variable);
            if (display && !sdl_has_driver(candidate.driver))
                return std::string(candidate.variable) + "=" + display + " is set, but SDL has no " + candidate.driver +
                       " driver";
        }
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return reasons;
}

}  // namespace dsp
