// The window screen: one SDL window showing the machine's current screen mode (640 x 480 x 16,
// 320 x 200 x 256 or the 80 x 25 text screen) at the 4:3 shape of a PC monitor, letterboxed,
// with a band below it for notices (window_band.h) and the key list on F2, and turning SDL
// keys, mouse and window events into the PC's keys and the mouse driver's state.
// The screen is converted to ARGB through a 256-entry colour table and presented only when
// the screen or the palette changed, at most at the display's rate.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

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
#include "host/pixel_rows.h"
#include "machine/text_font.h"
#include "machine/video_backend.h"
#include "host/window_band.h"

namespace dsp {
namespace {

constexpr int slice_ms = 16;  // longest sleep between two services of the window
constexpr Uint64 pump_interval_ms = 5;  // shortest time between two looks at the display
// Longest time between two passes of SDL's event handling while no event comes: SDL keeps
// some work of its own there (the keyboard focus settles a moment after a window gets it),
// due within a moment of the events that began it; later a slow beat serves the rest.
constexpr Uint64 pump_heartbeat_ms = 250;
constexpr Uint64 pump_settle_ms = 1000;  // the quick beat lasts this long after events came
constexpr Uint64 pump_quiet_heartbeat_ms = 2000;
constexpr int held_frame_latest_ms = 100;  // a held frame waits at most this long for a wait's end

// The connection to the X server broke (the server ended, a forwarded display's link went
// down). Xlib would end the program from inside the call that met it, and SDL's teardown
// would then wait for replies that never come, spinning a core: the loss is noted here and
// Xlib returns; the backend touches the display no more, and the program's next wait ends
// it, with the terminal and the port restored.
bool display_connection_lost = false;
#if defined(SDL_VIDEO_DRIVER_X11)
int note_display_io_error(Display*) {
    display_connection_lost = true;
    return 0;
}
void note_display_lost(Display*, void*) { display_connection_lost = true; }
#endif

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

class SdlBackend final : public VideoBackend {
public:
    SdlBackend(std::string_view title, std::string_view key_list) : title_(title), key_list_(key_list) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        const bool has_display = (display && *display) || (wayland && *wayland) || (driver && *driver);
        if (!has_display) no_display("");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest: pixels stay sharp
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window's own X11 frame buffer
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
        // SDL's own software renderer on the window's native frame buffer: the picture is
        // small and changes a few times a second, and a GL renderer without a GPU (a virtual
        // machine, a remote display) costs a core's worth of threads. SDL_RENDER_DRIVER
        // (opengl, opengles2) picks another renderer.
        const char* chosen = std::getenv("SDL_RENDER_DRIVER");
        renderer_ = SDL_CreateRenderer(window_, -1, chosen && *chosen ? 0 : SDL_RENDERER_SOFTWARE);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) no_display(SDL_GetError());
        SDL_RendererInfo info{};
        software_renderer_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        SDL_ShowCursor(machine().mouse_visible ? SDL_ENABLE : SDL_DISABLE);
        SDL_StartTextInput();
        display_connection();
        pump_events();
        present();
    }

    ~SdlBackend() override { shut_down(); }

    void present() override {
        if (!renderer_ || display_gone()) return;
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
        if (!window_ || display_gone()) return;
        // Looking more often than every few milliseconds finds nothing a person could have
        // done meanwhile, but costs reads of the display connection.
        const Uint64 now = SDL_GetTicks64();
        if (pumped_ && now - last_look_ms_ < pump_interval_ms) return;  // looked a moment ago
        last_look_ms_ = now;
        if (!events_may_wait(Readable::unknown)) return;
        take_events();
    }

    // One sleep in the kernel over the display connection and fd together: a key, a window
    // event or the bytes end it, and a frame held back for the display's rate is shown when
    // its time comes. Nothing wakes the program while nothing happens.
    bool wait(int fd, int timeout_ms) override {
        const Uint64 start = SDL_GetTicks64();
        const std::size_t keys_before = machine().keys.size();
        const int display_fd = display_connection();
        // Whether the display's connection has bytes: the sleep's poll tells (it watches the
        // connection too), so the first round looks only at the queues.
        Readable display_readable = Readable::no;
        for (;;) {
            // Drawing reads the display's replies and may queue events with them: events
            // are taken after the present, so none lies unseen in the queue during the sleep.
            present();
            if (events_may_wait(display_readable)) take_events();
            display_readable = Readable::no;
            if (machine().keys.size() != keys_before || machine().close_requested || display_gone()) return false;
            // A window event (a resize, an expose) asks for the picture again: drawn before
            // the sleep, and its events taken after it.
            if (needs_redraw_ && !frame_held_ && renderer_) continue;
            int sleep_ms = -1;
            const Uint64 now = SDL_GetTicks64();
            if (timeout_ms >= 0) {
                const Uint64 spent = now - start;
                if (spent >= Uint64(timeout_ms)) return false;
                sleep_ms = int(Uint64(timeout_ms) - spent);
            }
            const auto shorten_to = [&sleep_ms](int ms) { sleep_ms = sleep_ms < 0 ? ms : std::min(sleep_ms, ms); };
            // A frame held back for the display's rate is shown when it is due, unless this
            // wait ends soon anyway: then it is shown as the wait ends, with the program's
            // next drawing, instead of waking for it in between.
            if (frame_held_ && (sleep_ms < 0 || sleep_ms > held_frame_latest_ms))
                shorten_to(int(std::max<Uint64>(1, last_present_ms_ + frame_interval_ms_ - now)));
            // Without the display's connection (another video driver) the window is looked at
            // in slices.
            if (display_fd < 0) shorten_to(slice_ms);
            std::array<pollfd, 2> watched{};
            nfds_t count = 0;
            if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
            if (display_fd >= 0) watched[count++] = pollfd{display_fd, POLLIN, 0};
            const int ready = poll(watched.data(), count, sleep_ms);
            if (ready < 0 && errno == EINTR) return false;  // a signal: let the caller look at it
            const Uint64 woken = SDL_GetTicks64();
            if (display_fd >= 0) {
                display_readable = ready > 0 && watched[count - 1].revents != 0 ? Readable::yes : Readable::no;
                if (display_readable == Readable::no) last_look_ms_ = woken;  // nothing came
            }
            // The wait's time is up: the caller draws next, and the next wait or look shows it
            // with whatever is held. Showing a held frame here would show it a whole wait
            // late, just before the caller draws the frame after it, which would then be held.
            if (ready == 0 && timeout_ms >= 0 && woken - start >= Uint64(timeout_ms)) return false;
            if (ready > 0 && fd >= 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
                if (events_may_wait(display_readable)) take_events();
                present();
                return true;
            }
        }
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
        if (display_connection_lost) {
            // Nothing can be taken down on a display that is gone; the process's end frees it all.
            band_texture_ = key_list_texture_ = nullptr;
            textures_.fill(nullptr);
            renderer_ = nullptr;
            window_ = nullptr;
            video_started_ = false;
            return;
        }
        for (SDL_Texture** texture : {&band_texture_, &key_list_texture_}) {
            if (*texture) SDL_DestroyTexture(*texture);
            *texture = nullptr;
        }
        for (SDL_Texture*& texture : textures_) {
            if (texture) SDL_DestroyTexture(texture);
            texture = nullptr;
        }
        if (renderer_) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
        SDL_Quit();
    }

private:
    enum class Readable { unknown, no, yes };
    // Whether SDL's event handling may find anything: an event in SDL's or Xlib's queue (a
    // drawing's reply may bring events along), bytes on the display's connection (the sleep's
    // poll looked, or one look now), or SDL's own work due. Each pass of it costs reads of
    // the connection and SDL's checks, so it is skipped when none of these holds; another
    // video driver is always looked at.
    bool events_may_wait(Readable connection) {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (!display_) return true;
        const Uint64 now = SDL_GetTicks64();
        bool events = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || XEventsQueued(display_, QueuedAlready) > 0;
        if (!events && connection == Readable::unknown) {
            pollfd entry{display_fd_, POLLIN, 0};
            connection = poll(&entry, 1, 0) != 0 ? Readable::yes : Readable::no;
        }
        if (events || connection == Readable::yes) {
            last_events_ms_ = now;  // what they begin may want the quick beat for a while
            return true;
        }
        const Uint64 beat = now - last_events_ms_ < pump_settle_ms ? pump_heartbeat_ms : pump_quiet_heartbeat_ms;
        return !pumped_ || now - last_pump_ms_ >= beat;
#else
        (void)connection;
        return true;
#endif
    }

    // One look at the display connection, then the queue is emptied without looking again
    // (each SDL_PollEvent would ask the X server anew).
    void take_events() {
        if (!window_ || display_gone()) return;
        pumped_ = true;
        last_pump_ms_ = last_look_ms_ = SDL_GetTicks64();
        SDL_PumpEvents();
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            last_events_ms_ = last_pump_ms_;
            handle_event(event);
        }
    }

    // The X server connection's descriptor, which turns readable when the window has an
    // event; -1 for other video drivers.
    int display_connection() {
        if (display_fd_ != unknown_fd || !window_) return display_fd_ == unknown_fd ? -1 : display_fd_;
        display_fd_ = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
            display_ = info.info.x11.display;
            display_fd_ = ConnectionNumber(display_);
            XSetIOErrorHandler(note_display_io_error);
            XSetIOErrorExitHandler(display_, note_display_lost, nullptr);
        }
#endif
        return display_fd_;
    }

    // True once the display's connection is lost; the first time, the program is told to end.
    bool display_gone() {
        if (!display_connection_lost) return false;
        Machine& m = machine();
        if (m.display_lost.empty()) {
            const char* name = std::getenv("DISPLAY");
            m.display_lost = Fault(error_device_fault, std::string("the connection to the display") +
                                                           (name && *name ? std::string(" ") + name : std::string()) +
                                                           " was lost; the window is gone")
                                 .report();
            m.close_requested = true;  // every wait of the program ends now
        }
        return true;
    }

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

    // A texture holding the pixels, made or remade at their size.
    SDL_Texture* upload(SDL_Texture*& texture, int& width, int& height, const TextPixels& pixels) {
        if (texture && (width != pixels.width || height != pixels.height)) {
            SDL_DestroyTexture(texture);
            texture = nullptr;
        }
        if (!texture) {
            texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, pixels.width,
                                        pixels.height);
            if (!texture) return nullptr;  // not shown; the title still gives the notice
            width = pixels.width;
            height = pixels.height;
        }
        SDL_UpdateTexture(texture, nullptr, pixels.pixels.data(), pixels.width * 4);
        return texture;
    }

    // The band: the notices, and below them what the program waits for or how to see its keys.
    void draw_band(const SDL_Rect& area) {
        if (band_changed_ || !band_texture_) {
            std::string hint = waiting_line_;
            if (hint.empty() && !key_list_.empty())
                hint = std::string(key_list_key_name) + " shows the keys of " + title_;
            upload(band_texture_, band_width_, band_height_, render_band(notice_, hint));
            band_changed_ = false;
        }
        if (band_texture_) SDL_RenderCopy(renderer_, band_texture_, nullptr, &area);
    }

    // The key list over the middle of the window, at the picture's scale where it fits.
    void draw_key_list(const SDL_Rect& picture) {
        if (!key_list_texture_) upload(key_list_texture_, key_list_width_, key_list_height_, render_key_list(key_list_));
        if (!key_list_texture_) return;
        int output_w = 0, output_h = 0;
        SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
        const double scale = std::min({double(picture.w) / 640.0, double(output_w) / key_list_width_,
                                       double(output_h) / key_list_height_});
        const int w = int(key_list_width_ * scale), h = int(key_list_height_ * scale);
        const SDL_Rect target{(output_w - w) / 2, (output_h - h) / 2, w, h};
        SDL_RenderCopy(renderer_, key_list_texture_, nullptr, &target);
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
        if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
        return window_layout(w, h);
    }
    static SDL_Rect sdl_rect(const WindowRect& r) { return SDL_Rect{r.x, r.y, r.width, r.height}; }
    SDL_Rect picture_area() const { return sdl_rect(layout().picture); }

    void rebuild_colours(const Machine& m) {
        for (int i = 0; i < 256; ++i) {
            colours_[std::size_t(i)] = m.mode == ScreenMode::graphics_320x200x256
                                           ? argb_of(m.palette.displayed_256(i))
                                           : argb_of(m.palette.displayed_16(i & 15));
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

    SDL_Texture* texture_for(ScreenMode mode) {
        SDL_Texture*& texture = textures_[std::size_t(mode)];
        if (!texture) {
            const ModeSize size = mode_size(mode);
            // The colours (0xFFRRGGBB) are valid in both forms; the window's own form is copied
            // to the window without a conversion of every pixel.
            const bool window_form = SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888;
            texture = SDL_CreateTexture(renderer_, window_form ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING,
                                        size.width, size.height);
            if (!texture) raise_fault(error_device_fault, std::string("window: cannot create the screen texture: ") + SDL_GetError());
            // The picture is opaque: copied as it stands, not alpha-blended pixel by pixel.
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        }
        return texture;
    }

    // Takes the rows that changed since the last look into shown_source_; the display's
    // copies (the texture, the window's surface) are brought up to date when drawn.
    void take_changed_rows(Machine& m) {
        const bool recoloured = m.mode != shown_mode_ || m.palette.generation() != shown_palette_;
        if (recoloured) rebuild_colours(m);
        const ModeSize size = mode_size(m.mode);
        const std::uint8_t* source = nullptr;
        switch (m.mode) {
            case ScreenMode::graphics_640x480x16:
                source = m.screen16.pixels();
                break;
            case ScreenMode::graphics_320x200x256:
                source = m.screen256.bytes();
                break;
            case ScreenMode::text_80x25:
                render_text(m.text_80x25);
                source = text_pixels_.data();
                break;
        }
        // Only the rows that changed since the last frame are taken, and of them the pieces
        // that changed (a waterfall changes a row or two and the text below them; a spectrum's
        // trace a few pixels in most rows).
        const std::size_t frame_size = std::size_t(size.width) * std::size_t(size.height);
        const bool whole = recoloured || shown_source_.size() != frame_size;
        if (whole) {
            shown_source_.resize(frame_size);  // every row is copied below
            whole_picture_changed_ = true;
            texture_rows_ = RowRange{0, size.height};
        }
        changed_pieces_.resize(std::size_t(size.height));
        for (int y = 0; y < size.height; ++y) {
            const std::size_t at = std::size_t(y) * std::size_t(size.width);
            RowPieces pieces = ~RowPieces(0);
            if (whole) std::memcpy(shown_source_.data() + at, source + at, std::size_t(size.width));
            else pieces = take_changed_pieces(source + at, shown_source_.data() + at, size.width);
            if (pieces == 0) continue;
            changed_pieces_[std::size_t(y)] |= pieces;
            frame_rows_.add(y, y + 1);
            texture_rows_.add(y, y + 1);
        }
        shown_mode_ = m.mode;
        shown_palette_ = m.palette.generation();
        shown_screen_ = screen_generation(m);
        shown_cursor_row_ = m.text_80x25.cursor_row();
        shown_cursor_column_ = m.text_80x25.cursor_column();
    }

    // SDL's software renderer draws into the window's own surface, which keeps its pixels
    // from one frame to the next: the rows that changed since the last frame are scaled into
    // it here and only they are sent to the display (a present would send the whole window,
    // and scale the whole picture, for a row or two of a waterfall). Anything else, or a
    // window that was resized, exposed or given a new notice, is drawn and presented whole.
    void draw(bool whole) {
        const SDL_Rect area = picture_area();
        whole = whole || key_list_shown_;  // the rows sent would cover the list
        const bool same_area = area.x == drawn_area_.x && area.y == drawn_area_.y && area.w == drawn_area_.w &&
                               area.h == drawn_area_.h;
        if (!(software_renderer_ && same_area && !whole && !whole_picture_changed_ && draw_changed_rows(area))) {
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);  // the bars
            SDL_RenderCopy(renderer_, up_to_date_texture(), nullptr, &area);
            draw_band(sdl_rect(layout().band));
            if (key_list_shown_) draw_key_list(area);
            SDL_RenderPresent(renderer_);
        }
        drawn_area_ = area;
        if (!frame_rows_.empty())  // no piece is marked outside the frame's rows
            std::fill(changed_pieces_.begin() + frame_rows_.first, changed_pieces_.begin() + frame_rows_.end, RowPieces(0));
        frame_rows_ = RowRange{};
        whole_picture_changed_ = false;
    }

    // The screen texture with the rows that changed since it was last drawn converted into
    // it: drawn whole only now and then (a resize, a notice), it is not kept up frame by frame.
    SDL_Texture* up_to_date_texture() {
        SDL_Texture* texture = texture_for(shown_mode_);
        if (texture_rows_.empty()) return texture;
        const ModeSize size = mode_size(shown_mode_);
        const SDL_Rect rows{0, texture_rows_.first, size.width, texture_rows_.end - texture_rows_.first};
        void* pixels = nullptr;
        int pitch_bytes = 0;
        if (SDL_LockTexture(texture, &rows, &pixels, &pitch_bytes) != 0)
            raise_fault(error_device_fault, std::string("window: cannot update the screen texture: ") + SDL_GetError());
        for (int row = rows.y; row < rows.y + rows.h; ++row) {
            const std::uint8_t* source = shown_source_.data() + std::size_t(row) * std::size_t(size.width);
            auto* line = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                          std::size_t(row - rows.y) * std::size_t(pitch_bytes));
            colour_row(source, size.width, colours_.data(), line);
        }
        SDL_UnlockTexture(texture);
        texture_rows_ = RowRange{};
        return texture;
    }

    // The changed rows written into the window's surface at the places SDL's nearest-pixel
    // scaling of the whole picture gives them (its 16.16 steps, from the middle of the first
    // pixel), so a frame drawn in parts shows what one drawn whole does; then sent alone.
    // False when the surface cannot take them (another pixel form, a resize on its way):
    // the frame is drawn whole instead.
    bool draw_changed_rows(const SDL_Rect& area) {
        if (frame_rows_.empty()) return true;  // nothing the display lacks
        if (SDL_RenderFlush(renderer_) != 0) return false;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface || surface->format->BytesPerPixel != 4 ||
            (surface->format->format != SDL_PIXELFORMAT_RGB888 && surface->format->format != SDL_PIXELFORMAT_ARGB8888) ||
            area.x < 0 || area.y < 0 || area.w <= 0 || area.h <= 0 || area.x + area.w > surface->w ||
            area.y + area.h > surface->h)
            return false;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
        auto* frame = static_cast<std::uint8_t*>(surface->pixels);
        const int pitch_bytes = surface->pitch;
        const ModeSize size = mode_size(shown_mode_);
        const std::uint32_t step_y = (std::uint32_t(size.height) << 16) / std::uint32_t(area.h);
        const std::uint32_t step_x = (std::uint32_t(size.width) << 16) / std::uint32_t(area.w);
        // The picture column each window column shows, and the window columns of each piece of
        // the picture's rows, [piece_x_[k], piece_x_[k + 1]): the nearest-pixel scaling never
        // goes back. Made again only for a new width of window or picture.
        const int pieces = (size.width + row_piece_width - 1) / row_piece_width;
        if (source_column_.size() != std::size_t(area.w) || mapped_width_ != size.width) {
            source_column_.resize(std::size_t(area.w));
            piece_x_.fill(area.w);
            for (int x = area.w - 1; x >= 0; --x) {
                const int c = int((step_x / 2 + std::uint32_t(x) * step_x) >> 16);
                source_column_[std::size_t(x)] = std::uint16_t(c);
                piece_x_[std::size_t(c / row_piece_width)] = x;
            }
            for (int k = pieces - 1; k >= 0; --k)  // a piece no window column shows
                piece_x_[std::size_t(k)] = std::min(piece_x_[std::size_t(k)], piece_x_[std::size_t(k) + 1]);
            mapped_width_ = size.width;
        }
        const bool one_to_one = step_x == (1u << 16);
        int first = -1, end = -1;  // the window rows written, relative to the picture
        int x_first = area.w, x_end = 0;  // and the columns
        int last_source_row = -1;
        std::uint32_t* last_line = nullptr;
        // From the window row just above the first one that shows a changed row.
        const std::uint64_t first_at = std::uint64_t(frame_rows_.first) << 16;
        const int first_y = first_at > step_y / 2 ? int((first_at - step_y / 2) / step_y) : 0;
        for (int y = std::max(0, first_y - 1); y < area.h; ++y) {
            const int source_row = int((step_y / 2 + std::uint32_t(y) * step_y) >> 16);
            if (source_row < frame_rows_.first) continue;
            if (source_row >= frame_rows_.end) break;
            const RowPieces changed = changed_pieces_[std::size_t(source_row)];
            if (changed == 0) continue;
            if (first < 0) first = y;
            end = y + 1;
            auto* line = reinterpret_cast<std::uint32_t*>(frame + std::size_t(area.y + y) * std::size_t(pitch_bytes)) +
                         area.x;
            const std::uint8_t* source = shown_source_.data() + std::size_t(source_row) * std::size_t(size.width);
            for (int k = 0; k < pieces; ++k) {
                if (!((changed >> k) & 1)) continue;
                int run_end = k + 1;  // neighbouring changed pieces are taken in one go
                while (run_end < pieces && ((changed >> run_end) & 1)) ++run_end;
                const int from = piece_x_[std::size_t(k)], to = piece_x_[std::size_t(run_end)];
                k = run_end;
                if (from >= to) continue;
                x_first = std::min(x_first, from);
                x_end = std::max(x_end, to);
                if (source_row == last_source_row) {  // a row shown twice or more when scaled up
                    std::memcpy(line + from, last_line + from, std::size_t(to - from) * sizeof *line);
                } else if (one_to_one) {
                    colour_row(source + from, to - from, colours_.data(), line + from);
                } else {
                    for (int x = from; x < to; ++x) line[x] = colours_[source[source_column_[std::size_t(x)]]];
                }
            }
            last_source_row = source_row;
            last_line = line;
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (first < 0 || x_first >= x_end) return true;
        const SDL_Rect rows{area.x + x_first, area.y + first, x_end - x_first, end - first};
        return SDL_UpdateWindowSurfaceRects(window_, &rows, 1) == 0;
    }

    void handle_event(const SDL_Event& event) {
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

    // The window's point coordinates (mouse events, warps) against the renderer's pixels (the
    // picture area): the same unless the display scales the window.
    struct PointerPlace {
        int x, y;
    };
    PointerPlace output_per_window_point() const {
        int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
        SDL_GetWindowSize(window_, &window_w, &window_h);
        if (renderer_) SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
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
    bool band_changed_ = true;      // the band texture needs drawing anew
    SDL_Texture* band_texture_ = nullptr;
    int band_width_ = 0, band_height_ = 0;
    bool key_list_shown_ = false;
    bool swallow_text_ = false;     // the next text input belongs to the key that closed the list
    SDL_Texture* key_list_texture_ = nullptr;
    int key_list_width_ = 0, key_list_height_ = 0;
    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::array<SDL_Texture*, 3> textures_{};
    std::array<std::uint32_t, 256> colours_{};
    std::vector<std::uint8_t> text_pixels_;
    std::vector<std::uint8_t> shown_source_;  // the pixel values last sent to the texture

    ScreenMode shown_mode_ = ScreenMode::text_80x25;
    std::uint64_t shown_palette_ = ~std::uint64_t(0);
    std::uint64_t shown_screen_ = ~std::uint64_t(0);
    int shown_cursor_row_ = 0, shown_cursor_column_ = 0;
    bool needs_redraw_ = true;
    bool software_renderer_ = false;      // SDL's own renderer: the frame buffer keeps its pixels
    SDL_Rect drawn_area_{};               // where the last frame put the picture
    // Rows of the picture, the first and one past the last.
    struct RowRange {
        int first = 0, end = 0;
        bool empty() const { return end <= first; }
        void add(int from, int to) {
            if (empty()) *this = RowRange{from, to};
            else *this = RowRange{std::min(first, from), std::max(end, to)};
        }
    };
    RowRange frame_rows_;                 // changed since the last frame
    // Per picture row, the pieces of it changed since the last frame (changed_row_pieces).
    std::vector<RowPieces> changed_pieces_;
    std::array<int, max_row_pieces + 1> piece_x_{};  // the first window column of each piece of a row
    int mapped_width_ = 0;                // the picture width source_column_ and piece_x_ are for
    std::vector<std::uint16_t> source_column_;  // the picture column of each window column
    RowRange texture_rows_;               // changed since the texture was last brought up to date
    bool whole_picture_changed_ = true;   // every row was taken anew since the last frame
    bool presented_ = false;
    bool frame_held_ = false;             // a changed picture waits for the display's rate
    bool pumped_ = false;
    static constexpr int unknown_fd = -2;
    int display_fd_ = unknown_fd;         // the X server connection, once asked for
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display_ = nullptr;          // Xlib's side of it
#endif
    Uint64 last_pump_ms_ = 0;
    Uint64 last_events_ms_ = 0;           // SDL last gave events
    Uint64 last_look_ms_ = 0;             // the connection last looked at for events (or pumped)
    Uint64 frame_interval_ms_ = 16;
    Uint64 last_present_ms_ = 0;
    // Where the last warp put the pointer: window point and screen position.
    struct WarpMemory {
        int window_x = 0, window_y = 0, x = 0, y = 0;
        bool pending = false;
    } warped_;
};

}  // namespace

std::unique_ptr<VideoBackend> make_sdl_backend(std::string_view title, std::string_view key_list) {
    return std::make_unique<SdlBackend>(title, key_list);
}

}  // namespace dsp
