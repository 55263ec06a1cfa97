// Starting SDL's video on a display a person can see. SDL would otherwise fall back, when
// the display named cannot be opened (a stale DISPLAY from ssh, an X server that has gone),
// to a driver that draws into memory only: the program would run invisibly at a menu
// nobody can answer. Those drivers are never taken; a run without a window is
// DSP_VIDEO=headless.
//
//   const std::string why = start_window_video();
//   if (!why.empty()) ... "no display available" with the reason
#pragma once

#include <string>
#include <string_view>

namespace dsp {

// True for SDL's drivers that show nothing (offscreen, dummy and its evdev form).
bool draws_into_memory_only(std::string_view driver_name);

// Starts SDL's video subsystem on the driver SDL_VIDEODRIVER names, or else on the display
// that DISPLAY (X11) or WAYLAND_DISPLAY names, in SDL's order. "" when it started; otherwise
// why no display could be opened ("DISPLAY is not set" style words, each driver tried with
// its error).
std::string start_window_video();

}  // namespace dsp
