/*
 * Drawing goes in two steps. First take turns the machine's screen into palette indices and a
 * colour table, and picture_ notes which pieces of rows differ from those it holds. Then draw
 * scales either those pieces or everything into the window surface and has SDL show it. The two
 * share the colour table, which is kept in the surface's pixel form, so draw calls take itself
 * when that form changes. Band, panel, traces and key list are drawn in whole frames only, after
 * the picture they lie beside or over.
 */
#include "host/window_screen.h"

#include <algorithm>

#include "fault.h"
#include "machine/text_font.h"

namespace dsp {

namespace {

// The size of the picture each mode sends to the monitor.
struct ModeSize {
    int width, height;
};
ModeSize mode_size(ScreenMode mode) {
    switch (mode) {
        case ScreenMode::graphics_640x480x16: return {640, 480};
        case ScreenMode::graphics_320x200x256: return {320, 200};
        case ScreenMode::text_80x25: break;
    }
    return {640, 400};  // 80 x 25 cells of 8 x 16 pixels
}

std::uint32_t argb_of(DacColour colour) {
    const Rgb8 rgb = to_rgb8(colour);
    return 0xFF000000u | (std::uint32_t(rgb.red) << 16) | (std::uint32_t(rgb.green) << 8) | std::uint32_t(rgb.blue);
}

// Each screen keeps its own count, so two values compare meaningfully only within one mode;
// changed therefore compares the mode as well.
std::uint64_t screen_generation(const Machine& m) {
    switch (m.mode) {
        case ScreenMode::graphics_640x480x16: return m.screen16.generation();
        case ScreenMode::graphics_320x200x256: return m.screen256.generation();
        case ScreenMode::text_80x25: break;
    }
    return m.text_80x25.generation();
}

}  // namespace

// The cursor's place is compared apart from the text's generation, and in text mode alone, the one
// mode where it is drawn.
bool WindowScreen::changed(const Machine& m) const {
    const bool cursor_moved = m.mode == ScreenMode::text_80x25 && (m.text_80x25.cursor_row() != shown_cursor_row_ ||
                                                                   m.text_80x25.cursor_column() != shown_cursor_column_);
    return m.mode != shown_mode_ || m.palette.generation() != shown_palette_ || screen_generation(m) != shown_screen_ ||
           cursor_moved;
}

void WindowScreen::take(const Machine& m) {
    // Worked out before the shown_ fields are overwritten below, since it compares against them.
    const bool recoloured = m.mode != shown_mode_ || m.palette.generation() != shown_palette_ || colours_stale_;
    if (recoloured) {
        // The 16-colour modes repeat their colours through the table (entry 23 takes colour 23 &
        // 15 = 7), so every possible index byte has a colour.
        for (int i = 0; i < 256; ++i)
            colours_[std::size_t(i)] = frame_colour(m.mode == ScreenMode::graphics_320x200x256
                                                        ? argb_of(m.palette.displayed_256(i))
                                                        : argb_of(m.palette.displayed_16(i & 15)));
    }
    colours_stale_ = false;
    const ModeSize size = mode_size(m.mode);
    const std::uint8_t* source = nullptr;
    switch (m.mode) {
        case ScreenMode::graphics_640x480x16: source = m.screen16.pixels(); break;
        case ScreenMode::graphics_320x200x256: source = m.screen256.bytes(); break;
        case ScreenMode::text_80x25:
            render_text(m.text_80x25);
            source = text_pixels_.data();
            break;
    }
    // Recolouring must take every row anew: the indices may be equal while their colours differ,
    // and the comparison sees indices only.
    picture_.take(source, size.width, size.height, colours_.data(), recoloured);
    shown_mode_ = m.mode;
    shown_palette_ = m.palette.generation();
    shown_screen_ = screen_generation(m);
    shown_cursor_row_ = m.text_80x25.cursor_row();
    shown_cursor_column_ = m.text_80x25.cursor_column();
}

void WindowScreen::set_band(std::string notice, std::string hint) {
    // Equal texts leave the rendered band in use; otherwise band_changed_ stays set until a whole
    // draw renders it.
    if (notice == notice_ && hint == hint_) return;
    notice_ = std::move(notice);
    hint_ = std::move(hint);
    band_changed_ = true;
}

std::uint32_t WindowScreen::frame_colour(std::uint32_t argb) const {
    // Before the first draw no surface form is known, so colours stay ARGB; that draw marks them
    // stale and takes the screen again.
    if (!frame_format_) return argb;
    return SDL_MapRGB(frame_format_, std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
}

TextPixels WindowScreen::in_frame_form(TextPixels pixels) const {
    for (std::uint32_t& pixel : pixels.pixels) pixel = frame_colour(pixel);
    return pixels;
}

// The 80 x 25 grid as pixel values 0-15 of a 640 x 400 picture, with the cursor as an
// underline in the colour of its cell, as the PC's text mode shows it.
void WindowScreen::render_text(const TextGrid& grid) {
    // Clearing to 0 gives every cell its background, so the loops write only the set bits of the
    // glyphs.
    text_pixels_.assign(640 * 400, 0);
    for (int row = 1; row <= grid.rows(); ++row) {
        for (int column = 1; column <= grid.columns(); ++column) {
            const TextCell& cell = grid.cell(row, column);
            const std::uint8_t* glyph = glyph_8x16(cell.character);
            for (int line = 0; line < 16; ++line) {
                std::uint8_t* out = &text_pixels_[std::size_t(((row - 1) * 16 + line) * 640 + (column - 1) * 8)];
                for (int bit = 0; bit < 8; ++bit) {
                    // The highest bit of a glyph byte is the leftmost pixel.
                    if (glyph[line] & (0x80 >> bit)) out[bit] = cell.colour;
                }
            }
        }
    }
    const int row = grid.cursor_row(), column = grid.cursor_column();
    // A cursor outside the grid is not drawn.
    if (row >= 1 && row <= grid.rows() && column >= 1 && column <= grid.columns()) {
        // Colour 0 would vanish against the background of 0, so such a cell gets an underline of
        // colour 7.
        const std::uint8_t colour = grid.cell(row, column).colour ? grid.cell(row, column).colour : 7;
        for (int line = 14; line < 16; ++line) {
            std::uint8_t* out = &text_pixels_[std::size_t(((row - 1) * 16 + line) * 640 + (column - 1) * 8)];
            std::fill(out, out + 8, colour);
        }
    }
}

// The key list over the middle of the window, at the picture's scale where it fits.
void WindowScreen::draw_key_list(const PixelFrame& frame, const WindowRect& picture) {
    // Rendered once and kept until a new surface form empties it.
    if (key_list_pixels_.pixels.empty()) key_list_pixels_ = in_frame_form(render_key_list(key_list_));
    const TextPixels& list = key_list_pixels_;
    if (list.width <= 0 || list.height <= 0) return;
    // The smallest ratio wins: a picture 1280 wide allows 2.0, but a list 600 high in a frame 1000
    // high allows only 1.67.
    const double scale = std::min(
        {double(picture.width) / 640.0, double(frame.width) / list.width, double(frame.height) / list.height});
    const int w = int(list.width * scale), h = int(list.height * scale);
    scale_pixels(list.pixels.data(), list.width, list.height, nullptr,
                 WindowRect{(frame.width - w) / 2, (frame.height - h) / 2, w, h}, frame);
}

void WindowScreen::draw_measure(const PixelFrame& frame, const WindowLayout& places) {
    // Traces and markers do not depend on the panel, so they are drawn before the test for it.
    measure_->draw_over_picture(frame, places.picture,
                                {frame_colour(overlay_argb.max_hold), frame_colour(overlay_argb.min_hold),
                                 frame_colour(overlay_argb.marker)});
    if (!measure_->active() || !measure_->panel_shown()) return;
    const TextPixels panel = in_frame_form(measure_->render_panel());
    scale_pixels(panel.pixels.data(), panel.width, panel.height, nullptr, places.panel, frame);
}

void WindowScreen::draw(SDL_Window* window, bool whole, bool key_list_shown) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;  // none at this moment (a resize on its way): the next frame draws
    // PixelFrame writes 32-bit values, so what counts is four bytes of storage per pixel, not the
    // colour depth.
    if (surface->format->BytesPerPixel != 4)
        raise_fault(error_device_fault, "window: the display's pixels are of " +
                                            std::to_string(surface->format->BitsPerPixel) + " bits; 24 or 32 are needed");
    // Also true at the first draw, when frame_format_ is still null.
    if (surface->format != frame_format_) {  // every colour in the new form
        frame_format_ = surface->format;
        colours_stale_ = band_changed_ = true;
        key_list_pixels_ = {};
        take(machine());
    }
    if (surface->w != drawn_width_ || surface->h != drawn_height_) {
        drawn_width_ = surface->w;
        drawn_height_ = surface->h;
        whole = true;
    }
    whole = whole || key_list_shown;  // the pieces drawn would cover the list
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const PixelFrame frame{static_cast<std::uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h};
    // Settled before the layout, because the panel's rows take part in placing everything else.
    const bool panel = measure_ && measure_->active() && measure_->panel_shown();
    const WindowLayout places = window_layout(surface->w, surface->h, panel ? WindowMeasure::panel_rows : 0);
    // Drawings over the picture change with every frame and lie over pieces that did not.
    whole = whole || (measure_ && measure_->draws_over_picture()) || panel;
    // Clears the bars and whatever earlier drawings left outside the new places.
    if (whole) {
        for (int y = 0; y < frame.height; ++y) std::fill_n(frame.row(y), frame.width, frame_colour(0xFF000000u));
    }
    // This also forgets the changed pieces, so what it writes must be shown below.
    const std::vector<WindowRect> written = picture_.draw(frame, places.picture, whole);
    if (whole) {
        if (band_changed_) band_ = in_frame_form(render_band(notice_, hint_));
        band_changed_ = false;
        scale_pixels(band_.pixels.data(), band_.width, band_.height, nullptr, places.band, frame);
        if (measure_) draw_measure(frame, places);
        // Last, so that it lies over the picture, the band and the panel.
        if (key_list_shown) draw_key_list(frame, places.picture);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window);
        return;
    }
    if (written.empty()) return;
    std::vector<SDL_Rect> rects;
    // The scaling has already clipped these rectangles to the frame.
    for (const WindowRect& r : written) rects.push_back(SDL_Rect{r.x, r.y, r.width, r.height});
    SDL_UpdateWindowSurfaceRects(window, rects.data(), int(rects.size()));
}

}  // namespace dsp
