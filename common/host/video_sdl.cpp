// The window screen: one SDL window showing the machine's current screen (window_screen.h),
// turning what a person does in it into the PC's keys and the mouse driver's state
// (window_input.h), and waiting in SDL's own event wait (window_wait.h). A frame is shown
// only when the screen, the palette or the window changed, at most at the display's rate.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fault.h"
#include "host/audio_sdl.h"
#include "host/program.h"
#include "host/window_band.h"
#include "host/window_input.h"
#include "host/window_measure.h"
#include "host/window_screen.h"
#include "host/window_video_driver.h"
#include "host/window_wait.h"
#include "machine/code_page_437.h"
#include "machine/machine.h"
#include "machine/measured_frame.h"
#include "machine/video_backend.h"

namespace dsp {
namespace {

// A program that draws without waiting (a pass over a recording) is shown this often.
constexpr Uint64 busy_frame_interval_ms = 100;

class SdlBackend;
// The backend whose window is open, for the exit handler below.
SdlBackend* open_window = nullptr;
void end_run_on_lost_display();

class SdlBackend final : public VideoBackend, public WaitingWindow {
public:
    SdlBackend(std::string_view title, std::string_view key_list, bool ctrl_c_is_a_key)
        : title_(title), key_list_(key_list), screen_(std::string(key_list)),
          input_(!key_list.empty(), !ctrl_c_is_a_key) {
        // The window's own frame buffer, not a GL one: the picture is small and changes a few
        // times a second, and a GL context without a GPU (a virtual machine, a remote display)
        // costs a core's worth of threads.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (const std::string why = start_window_video(); !why.empty()) no_display(why.c_str());
        video_started_ = true;

        int scale = 1;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            while (640 * (scale + 1) <= usable.w * 9 / 10 && (480 + band_height_units) * (scale + 1) <= usable.h * 9 / 10)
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
        screen_.set_measure(&measure_);
        update_band();
        pump_events();
        present();
    }

    ~SdlBackend() override { shut_down(); }

    void present() override {
        if (!window_ || display_lost_) return;
        end_passing_message_when_due();
        Machine& m = machine();
        const bool changed = screen_.changed(m);
        frame_held_ = false;
        if (!changed && !needs_redraw_) return;
        const Uint64 now = SDL_GetTicks64();
        // Too soon after the last frame: the wait shows it when its time comes.
        if (presented_ && now - last_present_ms_ < frame_interval_ms_) {
            frame_held_ = true;
            return;
        }
        if (changed) screen_.take(m);
        screen_.draw(window_, needs_redraw_, input_.key_list_shown());
        last_present_ms_ = now;
        presented_ = true;
        needs_redraw_ = false;
    }

    // Each frame costs a round trip to the display. A live program draws its picture and then a
    // few texts between two waits: shown from the looks between them, that would be two frames
    // a block. The wait that follows shows it all at once; only a program drawing without a
    // wait for longer than this is shown from its looks.
    void present_while_busy() override {
        if (!presented_ || SDL_GetTicks64() - last_present_ms_ >= busy_frame_interval_ms) present();
    }

    void pump_events() override {
        if (window_ && !display_lost_) take_window_events(*this);
    }

    bool wait(int fd, int timeout_ms) override {
        if (!window_ || display_lost_) return false;
        keys_before_wait_ = machine().keys.size();
        return wait_in_window(*this, fd, timeout_ms);
    }

    void handle_event(const SDL_Event& event) override {
        if (handle_measure_key(event)) return;
        const WindowInput::Effect effect = input_.handle(event, window_);
        handle_measure_click(event);
        switch (effect) {
            case WindowInput::Effect::none: break;
            case WindowInput::Effect::redraw: needs_redraw_ = true; break;
            case WindowInput::Effect::close: machine().close_requested = true; break;
            case WindowInput::Effect::interrupt: request_interrupt(); break;
            case WindowInput::Effect::toggle_full_screen: {
                const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                needs_redraw_ = true;
                break;
            }
        }
    }

    bool wait_over() const override {
        const Machine& m = machine();
        return m.keys.size() != keys_before_wait_ || m.close_requested || interrupt_requested();
    }

    int frame_due_ms() const override {
        const Uint64 now = SDL_GetTicks64();
        const auto until = [now](Uint64 due) { return due > now ? int(due - now) : 0; };
        int due_ms = frame_held_ ? until(last_present_ms_ + frame_interval_ms_) : -1;
        // The band is drawn again when a passing message's time is up.
        if (!passing_message_.empty() && (due_ms < 0 || until(passing_message_end_ms_) < due_ms))
            due_ms = until(passing_message_end_ms_);
        return due_ms;
    }

    // The notice goes into the title and into the band below the picture, drawn by the window
    // only: the screen memory, and with it every snapshot and capture, stays the program's own.
    void set_notice(std::string_view notice) override {
        if (notice_ == notice) return;
        notice_ = notice;
        if (window_) SDL_SetWindowTitle(window_, window_title().c_str());
        update_band();
    }

    void set_waiting_line(std::string_view line) override {
        if (waiting_line_ == line) return;
        waiting_line_ = line;
        update_band();
    }

    void show_passing_message(std::string_view message, double seconds) override {
        passing_message_ = message;
        passing_message_end_ms_ = SDL_GetTicks64() + Uint64(std::max(0.0, seconds) * 1000.0);
        update_band();
    }

    void tone(double frequency_hz, double seconds) override {
        start_square_tone(frequency_hz, seconds);
        if (!(seconds > 0)) return;
        // The tone blocks the program for its length, but the window stays serviced.
        const Uint64 end = SDL_GetTicks64() + Uint64(seconds * 1000.0 + 0.5);
        for (Uint64 now = SDL_GetTicks64(); now < end && !machine().close_requested && !interrupt_requested();
             now = SDL_GetTicks64()) {
            wait(-1, int(end - now));
        }
    }

    void show_measured_frame(const MeasuredFrame& frame) override {
        measure_.take_frame(frame);
        if (measure_.draws_over_picture() || measure_.panel_shown()) needs_redraw_ = true;
    }

    void warp_mouse(int x, int y) override {
        if (window_) input_.warp_pointer(window_, x, y);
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
        close_video();
        SDL_Quit();
    }

    // The display's connection broke: nothing of it may be touched from now on.
    void forget_display() { display_lost_ = true; }

private:
    [[noreturn]] void no_display(const char* why) {
        std::string words = "no display available; set DSP_VIDEO=headless to run without a window";
        if (why && *why) words += std::string(" (") + why + ")";
        close_video();
        raise_fault(error_device_unavailable, words);
    }

    // The window and SDL's video, as far as they were opened.
    void close_video() {
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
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

    // F3, F4 and Shift+F4 belong to the window once the program measures (no program gives
    // them a meaning): the panel and the hold traces. True when the event was taken here.
    bool handle_measure_key(const SDL_Event& event) {
        if (event.type != SDL_KEYDOWN || !measure_.active() || input_.key_list_shown()) return false;
        const SDL_Keycode sym = event.key.keysym.sym;
        if (sym != SDLK_F3 && sym != SDLK_F4) return false;
        if (event.key.repeat) return true;
        if (sym == SDLK_F3) {
            measure_.toggle_panel();
            input_.set_panel_rows(measure_.panel_shown() ? WindowMeasure::panel_rows : 0);
            make_room_for_panel(measure_.panel_shown());
        } else if (event.key.keysym.mod & KMOD_SHIFT) {
            measure_.toggle_min_hold();
        } else {
            measure_.toggle_max_hold();
        }
        needs_redraw_ = true;
        present();
        return true;
    }

    // The window grows by the panel's rows at the picture's scale (and shrinks again), so the
    // picture keeps its size; a full-screen or maximised one shares its room instead.
    void make_room_for_panel(bool shown) {
        if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))
            return;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        const int rows_before = shown ? 0 : WindowMeasure::panel_rows;
        const int picture_width = window_layout(w, h, rows_before).picture.width;
        const int extra = WindowMeasure::panel_rows * 16 * picture_width / 640;
        SDL_SetWindowSize(window_, w, shown ? h + extra : std::max(h - extra, 240 + band_height_units / 2));
    }

    // A button pressed sets a marker (the input has put the pointer's screen pixel into the
    // mouse state).
    void handle_measure_click(const SDL_Event& event) {
        if (event.type != SDL_MOUSEBUTTONDOWN || !measure_.active()) return;
        const int button = event.button.button == SDL_BUTTON_LEFT ? 1 : event.button.button == SDL_BUTTON_RIGHT ? 2 : 0;
        if (measure_.click(button, machine().mouse.x, machine().mouse.y)) {
            needs_redraw_ = true;
            present();
        }
    }

    // The band: the notice, and below it a passing message, else what the program waits for
    // or how to see its keys.
    void update_band() {
        set_band();
        present();
    }

    void set_band() {
        std::string hint = passing_message_.empty() ? waiting_line_ : passing_message_;
        if (hint.empty() && !key_list_.empty()) hint = std::string(key_list_key_name) + " shows the keys of " + title_;
        screen_.set_band(notice_, hint);
        needs_redraw_ = true;
    }

    void end_passing_message_when_due() {
        if (passing_message_.empty() || SDL_GetTicks64() < passing_message_end_ms_) return;
        passing_message_.clear();
        set_band();
    }

    std::string title_;
    std::string key_list_;                // the key section of the program's help; "" for none
    std::string notice_;
    std::string waiting_line_;            // what the program waits for, in the band
    std::string passing_message_;         // in its place until passing_message_end_ms_
    Uint64 passing_message_end_ms_ = 0;
    WindowScreen screen_;
    WindowInput input_;
    WindowMeasure measure_;
    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    bool needs_redraw_ = true;            // the whole window is drawn at the next frame
    bool presented_ = false;
    bool frame_held_ = false;             // a changed picture waits for the display's rate
    bool display_lost_ = false;
    std::size_t keys_before_wait_ = 0;    // the keys waiting when the wait began
    Uint64 frame_interval_ms_ = 16;
    Uint64 last_present_ms_ = 0;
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

std::unique_ptr<VideoBackend> make_sdl_backend(std::string_view title, std::string_view key_list,
                                               bool ctrl_c_is_a_key) {
    return std::make_unique<SdlBackend>(title, key_list, ctrl_c_is_a_key);
}

}  // namespace dsp
