// The window screen: one SDL window showing the machine's current screen mode (640 x 480 x 16,
// 320 x 200 x 256 or the 80 x 25 text screen) at the 4:3 shape of a PC monitor, letterboxed,
// with a band below it for notices (window_band.h) and the key list on F2, and turning SDL
// keys, mouse and window events into the PC's keys and the mouse driver's state.
// The screen is converted to ARGB through a 256-entry colour table and presented only when
// the screen or the palette changed, at most at the display's rate.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"
#include "host/audio_sdl.h"
#include "machine/code_page_437.h"
#include "machine/machine.h"
#include "machine/text_font.h"
#include "machine/video_backend.h"
#include "host/window_band.h"
#include "host/window_picture.h"
#include "host/window_wait.h"
#include "host/program.h"

namespace dsp {
namespace {

class SdlBackend;
// The backend whose window is open, for the exit handler below.
SdlBackend* open_window = nullptr;
void end_run_on_lost_display();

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
    return 0xFF000000u | (std::uint32_t(rgb.red) << 16) | (std::uint32_t(rgb.green) << 8) |
           std::uint32_t(rgb.blue);
}

std::string pc_scan_key(int scan_code) { return std::string(1, '\0') + char(scan_code); }

// The PC form of a key that sends no text: Enter, Esc, editing, function and cursor keys, and
// Ctrl+letter. "" for keys whose character comes as text input (or that the PC lacks).
std::string pc_key_of(SDL_Keycode sym, Uint16 mod) {
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return "\r";
        case SDLK_ESCAPE: return "\x1b";
        case SDLK_BACKSPACE: return "\b";
        case SDLK_TAB: return "\t";
        case SDLK_UP: return pc_scan_key(0x48);
        case SDLK_DOWN: return pc_scan_key(0x50);
        case SDLK_LEFT: return pc_scan_key(alt ? 0x9B : 0x4B);
        case SDLK_RIGHT: return pc_scan_key(alt ? 0x9D : 0x4D);
        case SDLK_HOME: return pc_scan_key(0x47);
        case SDLK_END: return pc_scan_key(0x4F);
        case SDLK_PAGEUP: return pc_scan_key(0x49);
        case SDLK_PAGEDOWN: return pc_scan_key(0x51);
        case SDLK_INSERT: return pc_scan_key(0x52);
        case SDLK_DELETE: return pc_scan_key(0x53);
        default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return pc_scan_key(0x3B + int(sym - SDLK_F1));
    // Ctrl+letter gives its control code; Ctrl+Alt is AltGr on some layouts and types text.
    if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) return std::string(1, char(sym - SDLK_a + 1));
    return {};
}

class SdlBackend final : public VideoBackend, public WaitingWindow {
public:
    SdlBackend(std::string_view title, std::string_view key_list) : title_(title), key_list_(key_list) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        const bool has_display = (display && *display) || (wayland && *wayland) || (driver && *driver);
        if (!has_display) no_display("");
                // The window's own frame buffer, not a GL one: the picture is small and changes a few
        // times a second, and a GL context without a GPU (a virtual machine, a remote display)
        // costs a core's worth of threads.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) no_display(SDL_GetError());
        video_started_ = true;

        int scale = 1;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            while (640 * (scale + 1) <= usable.w * 9 / 10 &&
                   (480 + band_height_units) * (scale + 1) <= usable.h * 9 / 10)
                ++scale;
        }
        SDL_DisplayMode display_mode{};
        if (SDL_GetCurrentDisplayMode(0, &display_mode) == 0 && display_mode.refresh_rate > 0) {
            frame_interval_ms_ = std::max<Uint64>(1, 1000 / Uint64(display_mode.refresh_rate));
        }
        window_ = SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   640 * scale, (480 + band_height_units) * scale, SDL_WINDOW_RESIZABLE);
        if (!window_) no_display(SDL_GetError());
        SDL_SetWindowMinimumSize(window_, 320, 240 + band_height_units / 2);
        SDL_ShowCursor(machine().mouse_visible ? SDL_ENABLE : SDL_DISABLE);
        SDL_StartTextInput();
        // Xlib ends the process with exit(1) when the connection to the X server breaks (the
        // server ended, a forwarded display's link went down), from inside whatever call met
        // it; SDL's teardown would then wait for replies that never come. The exit handler
        // ends the run in order instead, touching nothing of the display.
        static const bool exit_handler_set = std::atexit(end_run_on_lost_display) == 0;
        (void)exit_handler_set;
        open_window = this;
        pump_events();
        present();
    }

    ~SdlBackend() override { shut_down(); }

    void present() override {
        if (!window_ || display_lost_) return;
        Machine& m = machine();
        const bool changed = m.mode != shown_mode_ || m.palette.generation() != shown_palette_ ||
                             screen_generation(m) != shown_screen_ || text_cursor_moved(m);
        frame_held_ = false;
        if (!changed && !needs_redraw_) return;
        const Uint64 now = SDL_GetTicks64();
        // Too soon after the last frame: the next wait shows it when its time comes.
        if (presented_ && now - last_present_ms_ < frame_interval_ms_) {
            frame_held_ = true;
            return;
        }
        if (changed) take_changed_rows(m);
        draw(needs_redraw_);
        last_present_ms_ = now;
        presented_ = true;
        needs_redraw_ = false;
    }

    void pump_events() override {
        if (window_ && !display_lost_) take_window_events(*this);
    }

    bool wait(int fd, int timeout_ms) override {
        if (!window_ || display_lost_) return false;
        keys_before_wait_ = machine().keys.size();
        return wait_in_window(*this, fd, timeout_ms);
    }

    bool wait_over() const override {
        const Machine& m = machine();
        return m.keys.size() != keys_before_wait_ || m.close_requested;
    }

    int frame_due_ms() const override {
        if (!frame_held_) return -1;
        const Uint64 due = last_present_ms_ + frame_interval_ms_, now = SDL_GetTicks64();
        return due > now ? int(due - now) : 0;
    }

    // The notice goes into the title and into the band below the picture, drawn here only:
    // the screen memory, and with it every snapshot and capture, stays the program's own.
    void set_notice(std::string_view notice) override {
        if (notice_ == notice) return;
        notice_ = notice;
        band_changed_ = needs_redraw_ = true;
        if (window_) SDL_SetWindowTitle(window_, window_title().c_str());
        present();
    }

    void set_waiting_line(std::string_view line) override {
        if (waiting_line_ == line) return;
        waiting_line_ = line;
        band_changed_ = needs_redraw_ = true;
        present();
    }

    void tone(double frequency_hz, double seconds) override {
        start_square_tone(frequency_hz, seconds);
        if (!(seconds > 0)) return;
        // The tone blocks the program for its length, but the window stays serviced.
        const Uint64 end = SDL_GetTicks64() + Uint64(seconds * 1000.0 + 0.5);
        for (Uint64 now = SDL_GetTicks64(); now < end && !machine().close_requested; now = SDL_GetTicks64()) {
            wait(-1, int(end - now));
        }
    }

    void warp_mouse(int x, int y) override {
        if (!window_) return;
        // Only a pointer that is over (or typing into) the window is moved; a program never
        // drags the pointer of another window away.
        if (SDL_GetMouseFocus() != window_ && SDL_GetKeyboardFocus() != window_) return;
        const PointerPlace place = window_place_of(x, y);
        // The motion event of the warp reads back as this position, also where a window
        // smaller than the screen cannot tell neighbouring pixels apart.
        warped_ = WarpMemory{place.x, place.y, x, y, true};
        SDL_WarpMouseInWindow(window_, place.x, place.y);
    }

    void set_mouse_visible(bool visible) override {
        if (window_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

    void shut_down() override {
        close_tone_player();
        if (open_window == this) open_window = nullptr;
        if (display_lost_) {
            // Nothing can be taken down on a display that is gone; the process's end frees it all.
            window_ = nullptr;
            video_started_ = false;
            return;
        }
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
        SDL_Quit();
    }

    // The display's connection broke: nothing of it may be touched from now on.
    void forget_display() { display_lost_ = true; }

private:
    [[noreturn]] void no_display(const char* why) {
        std::string words = "no display available; set DSP_VIDEO=headless to run without a window";
        if (why && *why) words += std::string(" (") + why + ")";
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
        raise_fault(error_device_unavailable, words);
    }

    // Plain ASCII: the window manager reads the legacy title (WM_NAME) in the locale's
    // character set and the UTF-8 one (_NET_WM_NAME) as UTF-8, and SDL sets each only when
    // the text converts; ASCII converts everywhere, so both read the same.
    std::string window_title() const {
        std::string title = title_;
        if (!key_list_.empty()) title += " (" + std::string(key_list_key_name) + ": keys)";
        if (notice_.empty()) return title;
        title += " - ";
        for (char32_t character : characters_of_utf8(notice_)) title += character >= 32 && character < 127 ? char(character) : '?';
        return title;
    }

    // The band: the notices, and below them what the program waits for or how to see its keys.
    void draw_band(const PixelFrame& frame, const WindowRect& area) {
        if (band_changed_) {
            std::string hint = waiting_line_;
            if (hint.empty() && !key_list_.empty()) hint = std::string(key_list_key_name) + " shows the keys of " + title_;
            band_ = in_frame_form(render_band(notice_, hint));
            band_changed_ = false;
        }
        scale_pixels(band_.pixels.data(), band_.width, band_.height, nullptr, area, frame);
    }

    // The key list over the middle of the window, at the picture's scale where it fits.
    void draw_key_list(const PixelFrame& frame, const WindowRect& picture) {
        if (key_list_pixels_.pixels.empty()) key_list_pixels_ = in_frame_form(render_key_list(key_list_));
        const TextPixels& list = key_list_pixels_;
        if (list.width <= 0 || list.height <= 0) return;
        const double scale = std::min({double(picture.width) / 640.0, double(frame.width) / list.width,
                                       double(frame.height) / list.height});
        const int w = int(list.width * scale), h = int(list.height * scale);
        scale_pixels(list.pixels.data(), list.width, list.height, nullptr,
                     WindowRect{(frame.width - w) / 2, (frame.height - h) / 2, w, h}, frame);
    }

    // ARGB pixels in the window frame buffer's form.
    TextPixels in_frame_form(TextPixels pixels) const {
        for (std::uint32_t& pixel : pixels.pixels) pixel = frame_colour(pixel);
        return pixels;
    }
    std::uint32_t frame_colour(std::uint32_t argb) const {
        if (!frame_format_) return argb;
        return SDL_MapRGB(frame_format_, std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
    }

    static std::uint64_t screen_generation(const Machine& m) {
        switch (m.mode) {
            case ScreenMode::graphics_640x480x16: return m.screen16.generation();
            case ScreenMode::graphics_320x200x256: return m.screen256.generation();
            case ScreenMode::text_80x25: break;
        }
        return m.text_80x25.generation();
    }

    bool text_cursor_moved(const Machine& m) const {
        return m.mode == ScreenMode::text_80x25 &&
               (m.text_80x25.cursor_row() != shown_cursor_row_ ||
                m.text_80x25.cursor_column() != shown_cursor_column_);
    }

    // The picture's place in the window and the band's below it (window_layout).
    WindowLayout layout() const {
        int w = 640, h = 480 + band_height_units;
        if (window_) SDL_GetWindowSizeInPixels(window_, &w, &h);
        return window_layout(w, h);
    }
    static SDL_Rect sdl_rect(const WindowRect& r) { return SDL_Rect{r.x, r.y, r.width, r.height}; }
    SDL_Rect picture_area() const { return sdl_rect(layout().picture); }

    void rebuild_colours(const Machine& m) {
        for (int i = 0; i < 256; ++i) {
            colours_[std::size_t(i)] = frame_colour(m.mode == ScreenMode::graphics_320x200x256
                                                        ? argb_of(m.palette.displayed_256(i))
                                                        : argb_of(m.palette.displayed_16(i & 15)));
        }
    }

    // Renders the 80 x 25 grid into pixel values 0-15 of a 640 x 400 picture, with the
    // cursor as an underline in the colour of its cell, as the PC's text mode shows it.
    void render_text(const TextGrid& grid) {
        text_pixels_.assign(640 * 400, 0);
        for (int row = 1; row <= grid.rows(); ++row) {
            for (int column = 1; column <= grid.columns(); ++column) {
                const TextCell& cell = grid.cell(row, column);
                const std::uint8_t* glyph = glyph_8x16(cell.character);
                for (int line = 0; line < 16; ++line) {
                    std::uint8_t* out = &text_pixels_[std::size_t(((row - 1) * 16 + line) * 640 + (column - 1) * 8)];
                    for (int bit = 0; bit < 8; ++bit) {
                        if (glyph[line] & (0x80 >> bit)) out[bit] = cell.colour;
                    }
                }
            }
        }
        const int row = grid.cursor_row(), column = grid.cursor_column();
        if (row >= 1 && row <= grid.rows() && column >= 1 && column <= grid.columns()) {
            const std::uint8_t colour = grid.cell(row, column).colour ? grid.cell(row, column).colour : 7;
            for (int line = 14; line < 16; ++line) {
                std::uint8_t* out = &text_pixels_[std::size_t(((row - 1) * 16 + line) * 640 + (column - 1) * 8)];
                std::fill(out, out + 8, colour);
            }
        }
    }

    // Takes what the screen shows now into the picture: only the pieces of rows that differ
    // from what is shown are coloured and later drawn (a waterfall changes a row or two and
    // the text below them; a spectrum's trace a few pixels in most rows).
    void take_changed_rows(Machine& m) {
        const bool recoloured = m.mode != shown_mode_ || m.palette.generation() != shown_palette_ || colours_stale_;
        if (recoloured) rebuild_colours(m);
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
        picture_.take(source, size.width, size.height, colours_.data(), recoloured);
        shown_mode_ = m.mode;
        shown_palette_ = m.palette.generation();
        shown_screen_ = screen_generation(m);
        shown_cursor_row_ = m.text_80x25.cursor_row();
        shown_cursor_column_ = m.text_80x25.cursor_column();
    }

    // Draws into the window's frame buffer and shows what was drawn: the changed pieces of
    // rows alone, or everything (the bars, the picture, the band and the key list over them)
    // for a window resized, exposed or given a new notice.
    void draw(bool whole) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return;  // none at this moment (a resize on its way): the next frame draws
        if (surface->format->BytesPerPixel != 4)
            raise_fault(error_device_fault, std::string("window: the display's pixels are of ") +
                                                std::to_string(surface->format->BitsPerPixel) + " bits; 24 or 32 are needed");
        if (surface->format != frame_format_ || surface->w != drawn_width_ || surface->h != drawn_height_) {
            if (surface->format != frame_format_) {  // every colour in the new form
                frame_format_ = surface->format;
                colours_stale_ = band_changed_ = true;
                key_list_pixels_ = {};
                take_changed_rows(machine());
            }
            drawn_width_ = surface->w;
            drawn_height_ = surface->h;
            whole = true;
        }
        whole = whole || key_list_shown_;  // the pieces drawn would cover the list
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        const PixelFrame frame{static_cast<std::uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h};
        const WindowLayout places = window_layout(surface->w, surface->h);
        if (whole) {
            for (int y = 0; y < frame.height; ++y) std::fill_n(frame.row(y), frame.width, frame_colour(0xFF000000u));
        }
        std::vector<WindowRect> written = picture_.draw(frame, places.picture, whole);
        if (whole) {
            draw_band(frame, places.band);
            if (key_list_shown_) draw_key_list(frame, places.picture);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (whole) {
            SDL_UpdateWindowSurface(window_);
            return;
        }
        if (written.empty()) return;
        std::vector<SDL_Rect> rects;
        for (const WindowRect& r : written) rects.push_back(sdl_rect(r));
        SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
    }

    void handle_event(const SDL_Event& event) override {
        Machine& m = machine();
        switch (event.type) {
            case SDL_QUIT: m.close_requested = true; break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) m.close_requested = true;
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_RESTORED) {
                    needs_redraw_ = true;
                }
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode sym = event.key.keysym.sym;
                swallow_text_ = false;
                if (sym == SDLK_F11) {
                    if (!event.key.repeat) toggle_full_screen();
                    break;
                }
                std::string key = pc_key_of(sym, event.key.keysym.mod);
                if (handle_key_list_key(sym, key)) break;
                if (!key.empty()) m.keys.push_back(std::move(key));
                break;
            }
            case SDL_TEXTINPUT: {
                if (swallow_text_) {  // the letter of the key that closed the key list
                    swallow_text_ = false;
                    break;
                }
                std::string_view text = event.text.text;
                while (!text.empty()) {
                    char32_t character = 0;
                    const int length = decode_utf8(text, character);
                    if (length <= 0) break;
                    text.remove_prefix(std::size_t(length));
                    const int byte = cp437_of_unicode(character);
                    if (byte >= 32 && byte != 127) m.keys.emplace_back(1, char(byte));
                }
                break;
            }
            case SDL_MOUSEMOTION: set_mouse_position(event.motion.x, event.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int bit = 0;
                if (event.button.button == SDL_BUTTON_LEFT) bit = 1;
                if (event.button.button == SDL_BUTTON_RIGHT) bit = 2;
                if (bit == 0) break;
                set_mouse_position(event.button.x, event.button.y);
                if (event.type == SDL_MOUSEBUTTONDOWN) {
                    m.mouse.buttons |= bit;
                } else {
                    m.mouse.buttons &= ~bit;
                }
                break;
            }
            default: break;
        }
    }

    // The window's point coordinates (mouse events, warps) against its pixels (the picture
    // area): the same unless the display scales the window.
    struct PointerPlace {
        int x, y;
    };
    PointerPlace output_per_window_point() const {
        int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
        SDL_GetWindowSize(window_, &window_w, &window_h);
        SDL_GetWindowSizeInPixels(window_, &output_w, &output_h);
        if (window_w <= 0 || window_h <= 0 || output_w <= 0 || output_h <= 0) return {1, 1};
        return {std::max(1, output_w / window_w), std::max(1, output_h / window_h)};
    }

    // The window point over the middle of a 640 x 480 screen pixel.
    PointerPlace window_place_of(int x, int y) const {
        const SDL_Rect area = picture_area();
        const PointerPlace scale = output_per_window_point();
        return {(area.x + int((double(x) + 0.5) * area.w / 640.0)) / scale.x,
                (area.y + int((double(y) + 0.5) * area.h / 480.0)) / scale.y};
    }

    // A window position to the 640 x 480 screen position under it, within the mouse range.
    void set_mouse_position(int window_x, int window_y) {
        Machine& m = machine();
        int x = 0, y = 0;
        if (warped_.pending && window_x == warped_.window_x && window_y == warped_.window_y) {
            x = warped_.x;
            y = warped_.y;
        } else {
            const SDL_Rect area = picture_area();
            if (area.w <= 0 || area.h <= 0) return;
            // The screen pixel shown at the middle of the window pixel under the pointer.
            const PointerPlace scale = output_per_window_point();
            const auto floor_div = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
            x = int(floor_div((2 * std::int64_t(window_x * scale.x - area.x) + 1) * 640, 2 * std::int64_t(area.w)));
            y = int(floor_div((2 * std::int64_t(window_y * scale.y - area.y) + 1) * 480, 2 * std::int64_t(area.h)));
        }
        warped_.pending = false;
        const int min_x = std::clamp(m.mouse_min_x, 0, 639);
        const int max_x = std::clamp(m.mouse_max_x, min_x, 639);
        m.mouse.x = std::clamp(x, min_x, max_x);
        m.mouse.y = std::clamp(y, 0, 479);
    }

    // F2 shows the key list; the next key (a modifier alone aside) takes it away. Neither
    // reaches the program. True when the key was taken here.
    bool handle_key_list_key(SDL_Keycode sym, const std::string& key) {
        if (key_list_.empty()) return false;
        if (key_list_shown_) {
            const bool modifier = sym == SDLK_LSHIFT || sym == SDLK_RSHIFT || sym == SDLK_LCTRL || sym == SDLK_RCTRL ||
                                  sym == SDLK_LALT || sym == SDLK_RALT || sym == SDLK_LGUI || sym == SDLK_RGUI ||
                                  sym == SDLK_MODE || sym == SDLK_CAPSLOCK;
            if (modifier) return true;
            key_list_shown_ = false;
            swallow_text_ = key.empty();  // its letter comes as text input next
            needs_redraw_ = true;
            return true;
        }
        if (sym != SDLK_F2) return false;
        key_list_shown_ = true;
        needs_redraw_ = true;
        return true;
    }

    void toggle_full_screen() {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        needs_redraw_ = true;
    }

    std::string title_;
    std::string key_list_;          // the key section of the program's help; "" for none
    std::string notice_;
    std::string waiting_line_;      // what the program waits for, in the band
    bool band_changed_ = true;      // the band's pixels need rendering anew
    TextPixels band_;               // in the frame buffer's form, as key_list_pixels_
    bool key_list_shown_ = false;
    bool swallow_text_ = false;     // the next text input belongs to the key that closed the list
    TextPixels key_list_pixels_;
    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    std::array<std::uint32_t, 256> colours_{};
    std::vector<std::uint8_t> text_pixels_;
    ShownPicture picture_;          // what the window shows of the screen
    const SDL_PixelFormat* frame_format_ = nullptr;  // the window frame buffer's pixel form
    bool colours_stale_ = false;    // colours_ are in another form than the frame buffer's
    int drawn_width_ = 0, drawn_height_ = 0;  // the frame buffer's size at the last frame

    ScreenMode shown_mode_ = ScreenMode::text_80x25;
    std::uint64_t shown_palette_ = ~std::uint64_t(0);
    std::uint64_t shown_screen_ = ~std::uint64_t(0);
    int shown_cursor_row_ = 0, shown_cursor_column_ = 0;
    bool needs_redraw_ = true;
    bool presented_ = false;
    bool frame_held_ = false;             // a changed picture waits for the display's rate
    bool display_lost_ = false;
    std::size_t keys_before_wait_ = 0;    // the keys waiting when the wait began
    Uint64 frame_interval_ms_ = 16;
    Uint64 last_present_ms_ = 0;
    // Where the last warp put the pointer: window point and screen position.
    struct WarpMemory {
        int window_x = 0, window_y = 0, x = 0, y = 0;
        bool pending = false;
    } warped_;
};

void end_run_on_lost_display() {
    if (!open_window) return;  // an exit of the program's own, after its window was closed
    open_window->forget_display();
    const char* name = std::getenv("DISPLAY");
    end_run_from_exit(1, Fault(error_device_fault, std::string("the connection to the display") +
                                                       (name && *name ? std::string(" ") + name : std::string()) +
                                                       " was lost; the window is gone")
                             .report());
}

}  // namespace

std::unique_ptr<VideoBackend> make_sdl_backend(std::string_view title, std::string_view key_list) {
    return std::make_unique<SdlBackend>(title, key_list);
}

}  // namespace dsp
