// What a person does in the window, turned into the PC's input: SDL's keys and text into the
// PC's keys (CP437 characters, scan codes, control codes), the pointer into the mouse
// driver's 640 x 480 position through the window's scaling and letterbox, its buttons; F2
// shows the key list until the next key, and neither key reaches the program.
//
//   WindowInput input(has_key_list);
//   switch (input.handle(event, window)) { case WindowInput::Effect::redraw: ... }
//   input.warp_pointer(window, 630, 0);   // the system pointer over screen pixel (630, 0)
#pragma once

#include <SDL.h>

#include <string>

namespace dsp {

// The PC form of a key that sends no text: Enter, Esc, editing, function and cursor keys, and
// Ctrl+letter. "" for keys whose character comes as text input (or that the PC lacks).
std::string pc_key_of(SDL_Keycode sym, Uint16 mod);

class WindowInput {
public:
    explicit WindowInput(bool has_key_list) : has_key_list_(has_key_list) {}

    // What an event asks of the window besides the machine's input.
    enum class Effect { none, redraw, close, toggle_full_screen };
    Effect handle(const SDL_Event& event, SDL_Window* window);

    bool key_list_shown() const { return key_list_shown_; }
    // Text rows of the measurement panel below the band (0: none), for the picture's place.
    void set_panel_rows(int rows) { panel_rows_ = rows; }
    // Moves the system pointer over the middle of a 640 x 480 screen pixel, when it is over
    // (or typing into) the window: a program never drags another window's pointer away.
    void warp_pointer(SDL_Window* window, int x, int y);

private:
    struct PointerPlace {
        int x, y;
    };
    PointerPlace window_place_of(SDL_Window* window, int x, int y) const;
    void set_mouse_position(SDL_Window* window, int window_x, int window_y);
    bool handle_key_list_key(SDL_Keycode sym, const std::string& key);

    bool has_key_list_;
    int panel_rows_ = 0;
    bool key_list_shown_ = false;
    bool swallow_text_ = false;  // the next text input belongs to the key that closed the list
    // Where the last warp put the pointer: window point and screen position.
    struct WarpMemory {
        int window_x = 0, window_y = 0, x = 0, y = 0;
        bool pending = false;
    } warped_;
};

}  // namespace dsp
