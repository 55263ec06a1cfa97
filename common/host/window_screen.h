// The drawing of a window: the machine's current screen (640 x 480 x 16, 320 x 200 x 256 or
// the 80 x 25 text screen) through the palette into the window's own frame buffer (SDL's
// window surface), at the 4:3 shape of a PC monitor, letterboxed, with the band below it
// and the key list over it on F2; then shown, the changed rectangles alone where it can.
//
//   WindowScreen screen(key_list);
//   if (screen.changed(machine())) screen.take(machine());
//   screen.set_band(notice, hint);
//   screen.draw(window, whole, key_list_shown);
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/window_band.h"
#include "host/window_measure.h"
#include "host/window_picture.h"
#include "machine/machine.h"

namespace dsp {

class WindowScreen {
public:
    explicit WindowScreen(std::string key_list) : key_list_(std::move(key_list)) {}

    // True when the screen, the mode, the palette or the text cursor moved on since the last take.
    bool changed(const Machine& m) const;
    // Takes what the screen shows now: only the pieces of rows that differ from what is shown
    // are coloured, and later drawn.
    void take(const Machine& m);
    // The band's two rows: the notice and the hint below it.
    void set_band(std::string notice, std::string hint);
    // The measurement panel and the drawings over the picture of a measuring program.
    void set_measure(const WindowMeasure* measure) { measure_ = measure; }
    // Draws into the window's frame buffer and shows what was drawn: the changed pieces of
    // rows alone, or everything (the bars, the picture, the band and the key list).
    void draw(SDL_Window* window, bool whole, bool key_list_shown);

private:
    std::uint32_t frame_colour(std::uint32_t argb) const;
    TextPixels in_frame_form(TextPixels pixels) const;
    void render_text(const TextGrid& grid);
    void draw_key_list(const PixelFrame& frame, const WindowRect& picture);

    void draw_measure(const PixelFrame& frame, const WindowLayout& places);

    std::string key_list_;
    const WindowMeasure* measure_ = nullptr;
    std::string notice_, hint_;
    bool band_changed_ = true;      // the band's pixels need rendering anew
    TextPixels band_, key_list_pixels_;  // in the frame buffer's form
    std::array<std::uint32_t, 256> colours_{};
    std::vector<std::uint8_t> text_pixels_;
    ShownPicture picture_;          // what the window shows of the screen
    const SDL_PixelFormat* frame_format_ = nullptr;  // the frame buffer's pixel form
    bool colours_stale_ = false;    // colours_ are in another form than the frame buffer's
    int drawn_width_ = 0, drawn_height_ = 0;  // the frame buffer's size at the last frame
    ScreenMode shown_mode_ = ScreenMode::text_80x25;
    std::uint64_t shown_palette_ = ~std::uint64_t(0);
    std::uint64_t shown_screen_ = ~std::uint64_t(0);
    int shown_cursor_row_ = 0, shown_cursor_column_ = 0;
};

}  // namespace dsp
