// The window's measurement panel, hold traces and markers.
#include "host/window_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/text_font.h"
#include "machine/trace.h"

namespace dsp {

namespace {

// Keeps the latest measured frame with its hold traces and two marker bins, and draws them as
// lines over the picture and as rows of text. take_frame supplies the data and sets the flag that
// click and the drawing test first. Bins become 640 x 480 screen positions through the frame's own
// x_of_bin and y_of_power, then window pixels through window_x and window_y, and are clipped to
// the plot. Markers are stored as bin numbers, with -1 for none, so their levels follow each new
// frame.
constexpr std::uint32_t panel_paper = 0xFF102030u, panel_ink = 0xFFE8E8E8u, panel_title_ink = 0xFF00FF9Cu;

// Text beyond 159 characters is cut off. The values must match the format's conversions in type
// and number.
std::string formatted(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The window pixel column (row) where screen column (row) s of 640 (480) lands.
int window_x(const WindowRect& picture, double sx) { return picture.x + int(std::floor((sx + 0.5) * picture.width / 640.0)); }
// The half aims at the middle of the screen row: in a picture 960 high, row 10 lands at 10.5 * 2 =
// 21. floor keeps rounding downwards above the picture too, where a plain cast would round towards
// zero.
int window_y(const WindowRect& picture, double sy) {
    return picture.y + int(std::floor((sy + 0.5) * picture.height / 480.0));
}

// The window pixels of screen pixels left .. right, top .. bottom, within the frame.
struct Clip {
    int x0, y0, x1, y1;  // x0 <= x < x1, y0 <= y < y1
    bool inside(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
// right + 1 and bottom + 1 take in the whole block of the last screen pixel: in a picture 1280
// wide at x 0, columns 40 .. 600 give 80 <= x < 1202. The limits to the frame keep writes through
// row(y)[x] inside it.
Clip clip_of(const WindowRect& picture, const PixelFrame& frame, int left, int top, int right, int bottom) {
    return {std::max(0, picture.x + left * picture.width / 640), std::max(0, picture.y + top * picture.height / 480),
            std::min(frame.width, picture.x + (right + 1) * picture.width / 640),
            std::min(frame.height, picture.y + (bottom + 1) * picture.height / 480)};
}

// Steps along the longer axis, so the line has no gaps: (0,0) to (4,2) takes 4 steps with y 0, 1,
// 1, 2, 2. Equal ends give one point without a division by zero. The ends may lie outside the
// clip, as each point is tested.
void plot_line(const PixelFrame& frame, const Clip& clip, int x0, int y0, int x1, int y1, std::uint32_t colour) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        const int x = steps == 0 ? x0 : x0 + int(std::lround(double(x1 - x0) * i / steps));
        const int y = steps == 0 ? y0 : y0 + int(std::lround(double(y1 - y0) * i / steps));
        if (clip.inside(x, y)) frame.row(y)[x] = colour;
    }
}

}  // namespace

// The comparison needs the previous frame_, so it comes before the assignment; hold reads the new
// one, so it comes after.
void WindowMeasure::take_frame(const MeasuredFrame& frame) {
    // Another size or bin width: what was held and marked stood for other frequencies.
    if (frame.power.size() != frame_.power.size() || frame.bin_width_hz != frame_.bin_width_hz) {
        // Needed even though hold checks the size: a change of bin width alone leaves the size
        // equal, and old levels would mix with new ones.
        max_hold_.clear();
        min_hold_.clear();
        marker_a_ = marker_b_ = -1;
    }
    frame_ = frame;
    active_ = true;
    if (max_hold_on_) hold(max_hold_, true);
    if (min_hold_on_) hold(min_hold_, false);
}

// An empty or differently sized trace starts as a copy of the current frame. After that, held 2, 5
// and new 3, 4 give 3, 5 for the larger and 2, 4 for the smaller.
void WindowMeasure::hold(std::vector<float>& held, bool larger) {
    if (held.size() != frame_.power.size()) {
        held = frame_.power;
        return;
    }
    for (std::size_t k = 0; k < held.size(); ++k)
        held[k] = larger ? std::max(held[k], frame_.power[k]) : std::min(held[k], frame_.power[k]);
}

// Cleared on switching either way, so a hold starts afresh with the next frame; until then
// draw_trace_of finds the sizes unequal and draws nothing.
void WindowMeasure::toggle_max_hold() {
    max_hold_on_ = !max_hold_on_;
    max_hold_.clear();
}

void WindowMeasure::toggle_min_hold() {
    min_hold_on_ = !min_hold_on_;
    min_hold_.clear();
}

// k must be a bin of the current frame, which the callers ensure; it is not checked here.
double WindowMeasure::level_of_bin(int k) const {
    return frame_.unit.level_db(dbfs_of_power(double(frame_.power[std::size_t(k)])));
}

// x and y are 640 x 480 screen positions, like the plot's edges. True when the click set a marker
// or cleared those there were.
bool WindowMeasure::click(int button, int x, int y) {
    if (!active_ || (button != 1 && button != 2)) return false;
    const bool in_plot = x >= frame_.plot_left && x <= frame_.plot_right && y >= frame_.plot_top && y <= frame_.plot_bottom;
    if (!in_plot || frame_.power.empty() || !frame_.x_of_bin) {
        if (marker_a_ < 0 && marker_b_ < 0) return false;
        marker_a_ = marker_b_ = -1;
        trace_event("markers cleared");
        return true;
    }
    // Goes through the bins by their drawn position, so it holds for whatever frequency scale
    // x_of_bin has. The strict comparison keeps the lower bin on a tie: with bins at 100, 110 and
    // 120, a click at 115 takes the one at 110.
    int nearest = 0;
    for (int k = 1; k < int(frame_.power.size()); ++k)
        if (std::abs(frame_.x_of_bin(k) - x) < std::abs(frame_.x_of_bin(nearest) - x)) nearest = k;
    (button == 1 ? marker_a_ : marker_b_) = nearest;
    trace_event(formatted("marker %c %.2f Hz %.2f %s, bin %d", button == 1 ? 'A' : 'B', marker_hz(nearest),
                          level_of_bin(nearest), frame_.unit.name(), nearest));
    return true;
}

bool WindowMeasure::draws_over_picture() const {
    return active_ && (max_hold_on_ || min_hold_on_ || marker_a_ >= 0 || marker_b_ >= 0);
}

void WindowMeasure::draw_trace_of(const std::vector<float>& powers, const PixelFrame& frame, const WindowRect& picture,
                                  std::uint32_t colour) const {
    if (powers.size() != frame_.power.size() || !frame_.x_of_bin || !frame_.y_of_power) return;
    const Clip clip = clip_of(picture, frame, frame_.plot_left, frame_.plot_top, frame_.plot_right, frame_.plot_bottom);
    int last_x = 0, last_y = 0;
    bool have_last = false;
    for (std::size_t k = 0; k < powers.size(); ++k) {
        const double sx = frame_.x_of_bin(int(k)), sy = frame_.y_of_power(powers[k]);
        // A bin without a finite position breaks the line, so its neighbours are not joined across
        // the gap.
        if (!std::isfinite(sx) || !std::isfinite(sy)) {
            have_last = false;
            continue;
        }
        // Far outside the picture (a trace scaled off it): held at its edge, as it is clipped.
        const int x = window_x(picture, std::clamp(sx, -640.0, 1280.0));
        // The limits also bound the number of steps plot_line takes for points that are far away.
        const int y = window_y(picture, std::clamp(sy, -480.0, 960.0));
        if (have_last) plot_line(frame, clip, last_x, last_y, x, y, colour);
        last_x = x;
        last_y = y;
        have_last = true;
    }
}

// A cross on the trace at bin k, the marker's letter beside it.
void WindowMeasure::draw_marker(int k, char letter, const PixelFrame& frame, const WindowRect& picture,
                                std::uint32_t colour) const {
    if (k < 0 || k >= int(frame_.power.size()) || !frame_.x_of_bin || !frame_.y_of_power) return;
    const double sx = frame_.x_of_bin(k);
    // The cross sits on the current frame's trace, not on a held one, and a level off the scale
    // puts it at the plot's upper or lower edge.
    const double sy = std::clamp(frame_.y_of_power(frame_.power[std::size_t(k)]), double(frame_.plot_top),
                                 double(frame_.plot_bottom));
    const Clip clip = clip_of(picture, frame, frame_.plot_left, frame_.plot_top, frame_.plot_right, frame_.plot_bottom);
    plot_line(frame, clip, window_x(picture, sx - 5), window_y(picture, sy), window_x(picture, sx + 5),
              window_y(picture, sy), colour);
    plot_line(frame, clip, window_x(picture, sx), window_y(picture, sy - 5), window_x(picture, sx),
              window_y(picture, sy + 5), colour);
    // The letter's 8 x 16 glyph above and right of the cross, at the picture's scale.
    const std::uint8_t* glyph = glyph_8x16(std::uint8_t(letter));
    // Near the right edge the letter moves back inside: with plot_right 600 and sx 598, gx is 592
    // instead of 601. Near the top it stops at plot_top.
    const double gx = std::min(sx + 3, double(frame_.plot_right) - 8), gy = std::max(sy - 19, double(frame_.plot_top));
    for (int line = 0; line < 16; ++line)
        for (int bit = 0; bit < 8; ++bit) {
            if (!(glyph[line] & (0x80 >> bit))) continue;
            // Each glyph dot fills the window pixels up to where the next dot starts, so an
            // enlarged letter has no holes; at twice the size a dot is 2 x 2 pixels.
            for (int y = window_y(picture, gy + line); y < window_y(picture, gy + line + 1); ++y)
                for (int x = window_x(picture, gx + bit); x < window_x(picture, gx + bit + 1); ++x)
                    if (clip.inside(x, y)) frame.row(y)[x] = colour;
        }
}

// Later drawing covers earlier: min hold over max hold, and the markers over both.
void WindowMeasure::draw_over_picture(const PixelFrame& frame, const WindowRect& picture,
                                      const OverlayColours& colours) const {
    if (!draws_over_picture()) return;
    if (max_hold_on_) draw_trace_of(max_hold_, frame, picture, colours.max_hold);
    if (min_hold_on_) draw_trace_of(min_hold_, frame, picture, colours.min_hold);
    draw_marker(marker_a_, 'A', frame, picture, colours.marker);
    draw_marker(marker_b_, 'B', frame, picture, colours.marker);
}

// Gives four lines in either case, so the rows do not jump when a tone comes or goes.
std::vector<std::string> WindowMeasure::panel_lines() const {
    const ToneMeasurements& tone = frame_.tone;
    const LevelUnit& unit = frame_.unit;
    const char* u = unit.name();
    std::vector<std::string> lines;
    if (!active_ || !tone.found) {
        lines.push_back("Peak: no tone" + formatted("   Noise floor %.1f %s", unit.level_db(tone.noise_floor_db), u));
        // Stands in for the distortion line, which needs a tone.
        lines.emplace_back();
    } else {
        std::string peak = formatted("Peak %.2f Hz  %.2f %s", tone.peak_hz, unit.level_db(tone.peak_db), u);
        if (unit.volts()) peak += formatted(" (%.4g V rms)", unit.rms_volts(tone.peak_db));
        lines.push_back(peak + formatted("   Noise floor %.1f %s", unit.level_db(tone.noise_floor_db), u));
        lines.push_back(formatted("THD %.3g %% (%.1f dB)  THD+N %.3g %% (%.1f dB)  SINAD %.1f dB  SNR %.1f dB",
                                  tone.thd_percent, tone.thd_db, tone.thd_n_percent, tone.thd_n_db, tone.sinad_db,
                                  tone.snr_db));
    }
    std::string markers;
    for (int which = 0; which < 2; ++which) {
        const int k = marker_bin(which);
        // A marker that is not set, or lies beyond the frame's bins, is left out.
        if (k < 0 || k >= int(frame_.power.size())) continue;
        markers += formatted("%c %.1f Hz %.2f %s   ", which == 0 ? 'A' : 'B', marker_hz(k), level_of_bin(k), u);
    }
    // The difference appears only with both markers in range: A at 1000 Hz and -3 dB, B at 2000 Hz
    // and -43 dB give "B-A +1000.0 Hz -40.00 dB".
    if (marker_a_ >= 0 && marker_b_ >= 0 && marker_a_ < int(frame_.power.size()) &&
        marker_b_ < int(frame_.power.size()))
        markers += formatted("B-A %+.1f Hz %+.2f dB", marker_hz(marker_b_) - marker_hz(marker_a_),
                             level_of_bin(marker_b_) - level_of_bin(marker_a_));
    lines.push_back(markers.empty() ? "Markers: left click A, right click B; a click beside the plot clears them"
                                    : markers);
    std::string keys = std::string("Levels in ") + u;
    if (unit.volts()) keys += formatted(" (full scale %g V peak)", unit.full_scale_v);
    keys += std::string("  F4 max hold ") + (max_hold_on_ ? "on" : "off") + "  Shift+F4 min hold " +
            (min_hold_on_ ? "on" : "off");
    lines.push_back(keys);
    return lines;
}

TextPixels WindowMeasure::render_panel() const {
    TextPixels panel{640, panel_rows * 16, {}};
    panel.pixels.assign(std::size_t(panel.width * panel.height), panel_paper);
    const std::vector<std::string> lines = panel_lines();
    // Rows without a line stay in the paper colour, and a line longer than 80 cells is cut at the
    // edge. The title ink goes by position, to the panel's last row.
    for (int row = 0; row < panel_rows && row < int(lines.size()); ++row)
        draw_text_row(panel, row, 0, pc_text_bytes(lines[std::size_t(row)]),
                      row == panel_rows - 1 ? panel_title_ink : panel_ink, panel_paper);
    return panel;
}

}  // namespace dsp
