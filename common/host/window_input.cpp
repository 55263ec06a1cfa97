#include "host/window_input.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "machine/code_page_437.h"
#include "machine/machine.h"
#include "host/window_band.h"

namespace dsp {

namespace {

std::string pc_scan_key(int scan_code) { return std::string(1, '\0') + char(scan_code); }

}  // namespace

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

namespace {

// The picture's place in the window's pixels (window_layout).
WindowRect picture_area(SDL_Window* window, int panel_rows) {
    int w = 640, h = 480 + band_height_units;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return window_layout(w, h, panel_rows).picture;
}

// The window's pixels a point of its coordinates (mouse events, warps) covers: one unless
// the display scales the window.
struct PointerScale {
    int x, y;
};
PointerScale pixels_per_point(SDL_Window* window) {
    int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
    SDL_GetWindowSize(window, &window_w, &window_h);
    SDL_GetWindowSizeInPixels(window, &output_w, &output_h);
    if (window_w <= 0 || window_h <= 0 || output_w <= 0 || output_h <= 0) return {1, 1};
    return {std::max(1, output_w / window_w), std::max(1, output_h / window_h)};
}

}  // namespace

WindowInput::Effect WindowInput::handle(const SDL_Event& event, SDL_Window* window) {
    Machine& m = machine();
    Effect effect = Effect::none;
    switch (event.type) {
        case SDL_QUIT: effect = Effect::close; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) effect = Effect::close;
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_RESTORED) {
                effect = Effect::redraw;
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode sym = event.key.keysym.sym;
            swallow_text_ = false;
            if (sym == SDLK_F11) {
                if (!event.key.repeat) effect = Effect::toggle_full_screen;
                break;
            }
            std::string key = pc_key_of(sym, event.key.keysym.mod);
            if (handle_key_list_key(sym, key)) {
                effect = Effect::redraw;
                break;
            }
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
        case SDL_MOUSEMOTION: set_mouse_position(window, event.motion.x, event.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int bit = 0;
            if (event.button.button == SDL_BUTTON_LEFT) bit = 1;
            if (event.button.button == SDL_BUTTON_RIGHT) bit = 2;
            if (bit == 0) break;
            set_mouse_position(window, event.button.x, event.button.y);
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                m.mouse.buttons |= bit;
            } else {
                m.mouse.buttons &= ~bit;
            }
            break;
        }
        default: break;
    }
    return effect;
}

WindowInput::PointerPlace WindowInput::window_place_of(SDL_Window* window, int x, int y) const {
    const WindowRect area = picture_area(window, panel_rows_);
    const PointerScale scale = pixels_per_point(window);
    return {(area.x + int((double(x) + 0.5) * area.width / 640.0)) / scale.x,
            (area.y + int((double(y) + 0.5) * area.height / 480.0)) / scale.y};
}

void WindowInput::warp_pointer(SDL_Window* window, int x, int y) {
    if (SDL_GetMouseFocus() != window && SDL_GetKeyboardFocus() != window) return;
    const PointerPlace place = window_place_of(window, x, y);
    // The motion event of the warp reads back as this position, also where a window smaller
    // than the screen cannot tell neighbouring pixels apart.
    warped_ = WarpMemory{place.x, place.y, x, y, true};
    SDL_WarpMouseInWindow(window, place.x, place.y);
}

// A window position to the 640 x 480 screen position under it, within the mouse range.
void WindowInput::set_mouse_position(SDL_Window* window, int window_x, int window_y) {
    Machine& m = machine();
    int x = 0, y = 0;
    if (warped_.pending && window_x == warped_.window_x && window_y == warped_.window_y) {
        x = warped_.x;
        y = warped_.y;
    } else {
        const WindowRect area = picture_area(window, panel_rows_);
        if (area.width <= 0 || area.height <= 0) return;
        // The screen pixel shown at the middle of the window pixel under the pointer.
        const PointerScale scale = pixels_per_point(window);
        const auto floor_div = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        x = int(floor_div((2 * std::int64_t(window_x * scale.x - area.x) + 1) * 640, 2 * std::int64_t(area.width)));
        y = int(floor_div((2 * std::int64_t(window_y * scale.y - area.y) + 1) * 480, 2 * std::int64_t(area.height)));
    }
    warped_.pending = false;
    const int min_x = std::clamp(m.mouse_min_x, 0, 639);
    const int max_x = std::clamp(m.mouse_max_x, min_x, 639);
    m.mouse.x = std::clamp(x, min_x, max_x);
    m.mouse.y = std::clamp(y, 0, 479);
}

// F2 shows the key list; the next key (a modifier alone aside) takes it away. Neither
// reaches the program. True when the key was taken here.
bool WindowInput::handle_key_list_key(SDL_Keycode sym, const std::string& key) {
    if (!has_key_list_) return false;
    if (key_list_shown_) {
        const bool modifier = sym == SDLK_LSHIFT || sym == SDLK_RSHIFT || sym == SDLK_LCTRL || sym == SDLK_RCTRL ||
                              sym == SDLK_LALT || sym == SDLK_RALT || sym == SDLK_LGUI || sym == SDLK_RGUI ||
                              sym == SDLK_MODE || sym == SDLK_CAPSLOCK;
        if (modifier) return true;
        key_list_shown_ = false;
        swallow_text_ = key.empty();  // its letter comes as text input next
        return true;
    }
    if (sym != SDLK_F2) return false;
    key_list_shown_ = true;
    return true;
}

}  // namespace dsp
