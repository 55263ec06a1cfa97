// What a window adds for a measuring program (linev, logvu): the measurement panel below
// the band (F3), a max-hold trace (F4) and a min-hold trace (Shift+F4) over the picture, and
// two markers set on the trace by clicks (left A, right B; a click outside the plot area
// clears them). All of it is drawn by the window only, never into the screen memory, so
// snapshots, captures and DSP_SPECTRA stay as the program drew them. No SDL here: the
// backend hands in the keys, the clicks (in 640 x 480 screen pixels) and the frame buffer.
//
//   WindowMeasure measure;
//   measure.take_frame(frame);                  // each frame the program measured
//   measure.toggle_panel();                     // F3
//   measure.click(1, x, y);                     // left button at screen pixel (x, y)
//   measure.draw_over_picture(frame_buffer, places.picture, colours);
//   TextPixels panel = measure.render_panel();  // 640 x 16 panel_rows
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window_band.h"
#include "host/window_picture.h"
#include "machine/measured_frame.h"

namespace dsp {

// The colours of the drawings over the picture, in the frame buffer's form.
struct OverlayColours {
    std::uint32_t max_hold = 0, min_hold = 0, marker = 0;
};
// The same as ARGB: colours that neither the 16-colour palettes nor the grey one give.
constexpr OverlayColours overlay_argb{0xFFFF8C00u, 0xFFB070FFu, 0xFF00FF9Cu};

class WindowMeasure {
public:
    static constexpr int panel_rows = 4;

    // True once the program has measured a frame: F3, F4 and clicks mean something.
    bool active() const { return active_; }
    void take_frame(const MeasuredFrame& frame);

    void toggle_panel() { panel_shown_ = !panel_shown_; }
    bool panel_shown() const { return panel_shown_; }
    // On: the hold starts with the next frame; off: the trace and what it held go.
    void toggle_max_hold();
    void toggle_min_hold();
    bool max_hold_on() const { return max_hold_on_; }
    bool min_hold_on() const { return min_hold_on_; }
    // The held powers of bins 0 .. N/2 - 1 (empty until a frame was held).
    const std::vector<float>& max_hold() const { return max_hold_; }
    const std::vector<float>& min_hold() const { return min_hold_; }

    // A click of button 1 (left: A) or 2 (right: B) at screen pixel (x, y): inside the plot
    // area the marker goes to the bin nearest to x, outside it both markers go. Each change
    // is a DSP_TRACE line ("marker A 1000.98 Hz -6.02 dBFS, bin 105"). True when the
    // drawing changed.
    bool click(int button, int x, int y);
    int marker_bin(int which) const { return which == 0 ? marker_a_ : marker_b_; }  // -1: none

    // True when something stands over the picture (a hold trace or a marker).
    bool draws_over_picture() const;
    void draw_over_picture(const PixelFrame& frame, const WindowRect& picture, const OverlayColours& colours) const;

    // The panel's lines, at most 80 columns each, and the panel as ARGB pixels.
    std::vector<std::string> panel_lines() const;
    TextPixels render_panel() const;

private:
    double level_of_bin(int k) const;  // in the frame's unit
    double marker_hz(int k) const { return k * frame_.bin_width_hz; }
    void hold(std::vector<float>& held, bool larger);
    void draw_trace_of(const std::vector<float>& powers, const PixelFrame& frame, const WindowRect& picture,
                       std::uint32_t colour) const;
    void draw_marker(int k, char letter, const PixelFrame& frame, const WindowRect& picture,
                     std::uint32_t colour) const;

    bool active_ = false;
    MeasuredFrame frame_;
    bool panel_shown_ = false;
    bool max_hold_on_ = false, min_hold_on_ = false;
    std::vector<float> max_hold_, min_hold_;
    int marker_a_ = -1, marker_b_ = -1;
};

}  // namespace dsp
