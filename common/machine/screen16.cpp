// The 640 x 480 16-colour screen and its drawing primitives: viewport, logical window, pixels,
// dashed lines and filled boxes, all clipped to the viewport.
//
// A line is the set of pixels of the whole line between its two rounded endpoints; clipping
// only chooses which of them are drawn, so a line that leaves the viewport shows exactly the
// pixels it would show on a larger screen, and its dash pattern keeps its phase.
#include "machine/screen16.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fault.h"
#include "numbers.h"

namespace dsp {

namespace {

// Endpoints farther out than this are first cut back along the line; the part that is
// left still reaches far beyond the screen, and products of two such coordinates fit in
// 64 bits.
constexpr double far_limit = double(1 << 29);

// Cuts the segment a-b to the square |x|, |y| <= far_limit (Liang-Barsky). False when the
// segment misses it.
bool cut_to_far_square(double& ax, double& ay, double& bx, double& by) {
    double t0 = 0, t1 = 1;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax + far_limit, far_limit - ax, ay + far_limit, far_limit - ay};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // Each cut point measured from the endpoint nearer to it, which keeps the most precision.
    const auto along = [&](double t, double& x, double& y) {
        if (t <= 0.5) {
            x = ax + t * dx;
            y = ay + t * dy;
        } else {
            x = bx - (1 - t) * dx;
            y = by - (1 - t) * dy;
        }
    };
    double cx = 0, cy = 0, ex = 0, ey = 0;
    along(t0, cx, cy);
    along(t1, ex, ey);
    ax = cx;
    ay = cy;
    bx = ex;
    by = ey;
    return true;
}

double clamp_far(double v) { return std::clamp(v, -far_limit, far_limit); }

}  // namespace

Screen16::Screen16() = default;

void Screen16::clear() {
    pixels_.fill(0);
    reset_viewport();
    reset_logical_window();
    ++generation_;
}

void Screen16::set_viewport(int x1, int y1, int x2, int y2, ViewportCoords coords,
                            std::optional<int> border_colour, std::optional<int> fill_colour) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    view_x1_ = std::clamp(x1, 0, width - 1);
    view_x2_ = std::clamp(x2, 0, width - 1);
    view_y1_ = std::clamp(y1, 0, height - 1);
    view_y2_ = std::clamp(y2, 0, height - 1);
    view_relative_ = coords == ViewportCoords::relative;
    if (border_colour) {
        // The frame lies just outside the viewport, on the physical screen.
        for (int x = view_x1_ - 1; x <= view_x2_ + 1; ++x) {
            set_pixel(x, view_y1_ - 1, *border_colour);
            set_pixel(x, view_y2_ + 1, *border_colour);
        }
        for (int y = view_y1_; y <= view_y2_; ++y) {
            set_pixel(view_x1_ - 1, y, *border_colour);
            set_pixel(view_x2_ + 1, y, *border_colour);
        }
    }
    if (fill_colour) {
        const auto value = std::uint8_t(*fill_colour & 15);
        for (int y = view_y1_; y <= view_y2_; ++y)
            std::memset(&pixels_[std::size_t(y * width + view_x1_)], value,
                        std::size_t(view_x2_ - view_x1_ + 1));
        ++generation_;
    }
}

void Screen16::reset_viewport() {
    view_x1_ = 0;
    view_y1_ = 0;
    view_x2_ = width - 1;
    view_y2_ = height - 1;
    view_relative_ = false;
}

void Screen16::set_logical_window(double x1, double y1, double x2, double y2) {
    if (!(x1 != x2 && y1 != y2) || !std::isfinite(x1) || !std::isfinite(y1) ||
        !std::isfinite(x2) || !std::isfinite(y2))
        raise_fault(error_illegal_function_call,
                    "Illegal function call: a coordinate window needs two different corners");
    window_set_ = true;
    window_x1_ = x1;
    window_y1_ = y1;
    window_x2_ = x2;
    window_y2_ = y2;
}

void Screen16::reset_logical_window() { window_set_ = false; }

void Screen16::clear_viewport() {
    for (int y = view_y1_; y <= view_y2_; ++y)
        std::memset(&pixels_[std::size_t(y * width + view_x1_)], 0,
                    std::size_t(view_x2_ - view_x1_ + 1));
    ++generation_;
}

void Screen16::exact_physical(double x, double y, double& fx, double& fy) const {
    if (window_set_) {
        // y upwards: the window's bottom edge lies on the viewport's bottom row.
        fx = view_x1_ + (x - window_x1_) * double(view_x2_ - view_x1_) / (window_x2_ - window_x1_);
        fy = view_y2_ - (y - window_y1_) * double(view_y2_ - view_y1_) / (window_y2_ - window_y1_);
    } else if (view_relative_) {
        fx = view_x1_ + x;
        fy = view_y1_ + y;
    } else {
        fx = x;
        fy = y;
    }
}

void Screen16::to_physical(double x, double y, int& px, int& py) const {
    double fx = 0, fy = 0;
    exact_physical(x, y, fx, fy);
    px = round_to_int(fx);
    py = round_to_int(fy);
}

void Screen16::pset(double x, double y, int colour) {
    int px = 0, py = 0;
    to_physical(x, y, px, py);
    if (px < view_x1_ || px > view_x2_ || py < view_y1_ || py > view_y2_) return;
    set_pixel(px, py, colour);
}

int Screen16::point(double x, double y) const {
    int px = 0, py = 0;
    to_physical(x, y, px, py);
    if (px < view_x1_ || px > view_x2_ || py < view_y1_ || py > view_y2_) return -1;
    return pixel(px, py);
}

namespace {

// whole_line_ends, in this file inline into the line.
bool line_ends(double ax, double ay, double bx, double by, LineEnds& ends) {
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return false;
    ax = round_half_even(ax);
    ay = round_half_even(ay);
    bx = round_half_even(bx);
    by = round_half_even(by);

    // The dash pattern counts pixels from the first endpoint, even when it lies far away.
    ends.phase = 0;
    if (std::abs(ax) > far_limit || std::abs(ay) > far_limit || std::abs(bx) > far_limit ||
        std::abs(by) > far_limit) {
        const bool x_major = std::abs(bx - ax) >= std::abs(by - ay);
        const double start_major = x_major ? ax : ay;
        if (!cut_to_far_square(ax, ay, bx, by)) return false;
        ax = clamp_far(round_half_even(ax));
        ay = clamp_far(round_half_even(ay));
        bx = clamp_far(round_half_even(bx));
        by = clamp_far(round_half_even(by));
        ends.phase = int(std::fmod(std::abs((x_major ? ax : ay) - start_major), 16.0));
    }
    ends.x0 = std::int64_t(ax);
    ends.y0 = std::int64_t(ay);
    ends.x1 = std::int64_t(bx);
    ends.y1 = std::int64_t(by);
    return true;
}

}  // namespace

bool whole_line_ends(double ax, double ay, double bx, double by, LineEnds& ends) {
    return line_ends(ax, ay, bx, by, ends);
}

void Screen16::line(double x1, double y1, double x2, double y2, int colour,
                    std::uint16_t dash_pattern) {
    double ax = 0, ay = 0, bx = 0, by = 0;
    exact_physical(x1, y1, ax, ay);
    exact_physical(x2, y2, bx, by);
    LineEnds ends;
    if (!line_ends(ax, ay, bx, by, ends)) return;
    const std::int64_t phase = ends.phase;

    const std::int64_t x0 = ends.x0, y0 = ends.y0;
    const std::int64_t dx = ends.x1 - x0, dy = ends.y1 - y0;
    const std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const std::int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool x_major = adx >= ady;
    const std::int64_t steps = x_major ? adx : ady;  // the line has steps + 1 pixels
    const std::int64_t major_span = std::max<std::int64_t>(steps, 1);
    const std::int64_t minor_span = x_major ? ady : adx;

    // The steps whose major coordinate lies inside the viewport.
    const std::int64_t major0 = x_major ? x0 : y0;
    const std::int64_t major_sign = x_major ? sx : sy;
    const std::int64_t low = x_major ? view_x1_ : view_y1_, high = x_major ? view_x2_ : view_y2_;
    std::int64_t first = major_sign > 0 ? low - major0 : major0 - high;
    std::int64_t last = major_sign > 0 ? high - major0 : major0 - low;
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, steps);

    if (first > last) return;

    const auto value = std::uint8_t(colour & 15);
    const bool solid = dash_pattern == solid_line;
    std::int64_t minor_step = 0, remainder = 0;
    const std::int64_t divisor = 2 * major_span, growth = 2 * minor_span;
    if (minor_span == 0) {
        // A level or upright line (the graticules are made of them): one row or column,
        // clipped once.
        const std::int64_t minor = x_major ? y0 : x0;
        if (x_major ? (minor < view_y1_ || minor > view_y2_) : (minor < view_x1_ || minor > view_x2_)) return;
        if (solid && x_major) {
            // A solid level line is one run of the row, whichever way it goes: the same
            // pixels as stepping along it.
            const std::int64_t from = x0 + sx * (sx > 0 ? first : last);
            std::memset(&pixels_[std::size_t(minor * width + from)], value, std::size_t(last - first + 1));
            ++generation_;
            return;
        }
    } else {
        // The minor coordinate rounded to the nearest pixel (halves away from the start) is
        // minor_step(i) = floor((2 i minor_span + major_span) / (2 major_span)), which never
        // falls as i grows. So the steps whose minor coordinate lies in the viewport form one
        // run, found (when the line's ends do not both lie in the viewport's minor range) by
        // solving a <= minor_step(i) <= b for i:
        //   minor_step(i) >= a  <=>  i >= ceil(major_span (2a - 1) / (2 minor_span))  (a >= 1)
        //   minor_step(i) <= b  <=>  i <= floor((major_span (2b + 1) - 1) / (2 minor_span))
        // Inside that run and the major run above, every pixel lies in the viewport.
        const std::int64_t minor0 = x_major ? y0 : x0;
        const std::int64_t minor_sign = x_major ? sy : sx;
        const std::int64_t minor_low = x_major ? view_y1_ : view_x1_;
        const std::int64_t minor_high = x_major ? view_y2_ : view_x2_;
        const std::int64_t minor1 = minor0 + minor_sign * minor_span;
        if (std::min(minor0, minor1) < minor_low || std::max(minor0, minor1) > minor_high) {
            // a and b held to -1 .. minor_span + 1 (minor_step's own range and one beyond
            // each way), which keeps the products small.
            const auto held = [&](std::int64_t v) { return std::clamp<std::int64_t>(v, -1, minor_span + 1); };
            const std::int64_t a = held(minor_sign > 0 ? minor_low - minor0 : minor0 - minor_high);
            const std::int64_t b = held(minor_sign > 0 ? minor_high - minor0 : minor0 - minor_low);
            if (b < 0 || a > minor_span) return;
            if (a >= 1) first = std::max(first, (major_span * (2 * a - 1) + growth - 1) / growth);
            last = std::min(last, (major_span * (2 * b + 1) - 1) / growth);
            if (first > last) return;
        }
        // The quotient and remainder at the first step, then carried from step to step
        // (minor_span <= major_span, so the quotient grows by 0 or 1).
        if (first == 0) {
            remainder = major_span;
        } else {
            const std::int64_t start_numerator = 2 * first * minor_span + major_span;
            minor_step = start_numerator / divisor;
            remainder = start_numerator % divisor;
        }
    }

    const std::int64_t px = x_major ? x0 + sx * first : x0 + sx * minor_step;
    const std::int64_t py = x_major ? y0 + sy * minor_step : y0 + sy * first;
    std::uint8_t* at = &pixels_[std::size_t(py * width + px)];
    const std::ptrdiff_t major_stride = x_major ? sx : sy * std::ptrdiff_t(width);
    const std::ptrdiff_t minor_stride = minor_span == 0 ? 0 : x_major ? sy * std::ptrdiff_t(width) : sx;
    // From the first pixel drawn to the last, every one in the viewport: no test per pixel.
    const std::int64_t count = last - first + 1;
    const auto walk = [&](auto&& plot) {
        for (std::int64_t i = 0;;) {
            plot();
            if (++i == count) break;
            at += major_stride;
            remainder += growth;
            if (remainder >= divisor) {
                remainder -= divisor;
                at += minor_stride;
            }
        }
    };
    if (solid) {
        walk([&] { *at = value; });
        ++generation_;
        return;
    }
    // The pattern turned so that its bit 15 belongs to the first step drawn (step phase +
    // first of the whole line), then turned one bit a step.
    auto bits = std::rotl(dash_pattern, int((phase + first) & 15));
    bool drew = false;
    if (minor_span == 0) {
        // A level or upright line: each "on" bit of the pattern is every 16th pixel from its
        // own first one, so only the pixels drawn are visited (the same pixels, in another
        // order).
        for (int j = 0; j < 16 && j < count; ++j) {
            if (!(bits & (0x8000 >> j))) continue;
            for (std::int64_t i = j; i < count; i += 16) at[i * major_stride] = value;
            drew = true;
        }
        if (drew) ++generation_;
        return;
    }
    walk([&] {
        if (bits & 0x8000) {
            *at = value;
            drew = true;
        }
        bits = std::rotl(bits, 1);
    });
    if (drew) ++generation_;
}

void Screen16::box_filled(double x1, double y1, double x2, double y2, int colour) {
    double ax = 0, ay = 0, bx = 0, by = 0;
    exact_physical(x1, y1, ax, ay);
    exact_physical(x2, y2, bx, by);
    if (std::isnan(ax) || std::isnan(ay) || std::isnan(bx) || std::isnan(by)) return;
    // Clamped before rounding, so far corners cannot overflow.
    const auto fit = [](double v, int lo, int hi) {
        return int(round_half_even(std::clamp(v, double(lo) - 1, double(hi) + 1)));
    };
    int left = fit(std::min(ax, bx), view_x1_, view_x2_);
    int right = fit(std::max(ax, bx), view_x1_, view_x2_);
    int top = fit(std::min(ay, by), view_y1_, view_y2_);
    int bottom = fit(std::max(ay, by), view_y1_, view_y2_);
    left = std::max(left, view_x1_);
    right = std::min(right, view_x2_);
    top = std::max(top, view_y1_);
    bottom = std::min(bottom, view_y2_);
    if (left > right || top > bottom) return;
    const auto value = std::uint8_t(colour & 15);
    for (int y = top; y <= bottom; ++y)
        std::memset(&pixels_[std::size_t(y * width + left)], value, std::size_t(right - left + 1));
    ++generation_;
}

namespace {

// The eight pixels of each glyph row byte: 0xFF where its bit is set (bit 7 leftmost, the
// lowest address), 0 elsewhere. A row in ink is then its mask times ink in every byte.
struct GlyphRowMasks {
    std::uint64_t of[256];
    constexpr GlyphRowMasks() : of() {
        for (int bits = 0; bits < 256; ++bits) {
            std::uint64_t mask = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (bits & (0x80 >> bit)) mask |= std::uint64_t(0xFF) << (8 * bit);
            of[bits] = mask;
        }
    }
};
constexpr GlyphRowMasks glyph_row_masks;
static_assert(std::endian::native == std::endian::little, "a glyph row's first byte is its left pixel");

}  // namespace

void Screen16::put_glyph_8x16(int left, int top, const std::uint8_t* glyph, int ink) {
    if (top <= -16 || top >= height || left <= -8 || left >= width) return;  // wholly off
    const auto value = std::uint8_t(ink & 15);
    const int line_from = std::max(0, -top), line_to = std::min(16, height - top);
    if (left >= 0 && left <= width - 8) {
        // The whole cell's width is on the screen: each row written as one 8-byte word, and
        // the screen counts as changed only when a row does (readouts are drawn again with the
        // same text at every line of a waterfall).
        const std::uint64_t ink_bytes = value * std::uint64_t(0x0101010101010101);
        bool changed = false;
        for (int line = line_from; line < line_to; ++line) {
            const std::uint64_t row = glyph_row_masks.of[glyph[line]] & ink_bytes;
            std::uint8_t* at = &pixels_[std::size_t((top + line) * width + left)];
            std::uint64_t shown;
            std::memcpy(&shown, at, sizeof shown);
            if (shown == row) continue;
            std::memcpy(at, &row, sizeof row);
            changed = true;
        }
        if (changed) ++generation_;
        return;
    }
    // A cell across the left or right edge, pixel by pixel.
    bool drew = false;
    for (int line = line_from; line < line_to; ++line) {
        const int y = top + line;
        for (int bit = 0; bit < 8; ++bit) {
            const int x = left + bit;
            if (x < 0 || x >= width) continue;
            pixels_[std::size_t(y * width + x)] = (glyph[line] & (0x80 >> bit)) ? value : 0;
            drew = true;
        }
    }
    if (drew) ++generation_;
}

void Screen16::scroll_up(int rows) {
    if (rows <= 0) return;
    const int kept = std::max(height - rows, 0);
    if (kept > 0)
        std::memmove(pixels_.data(), pixels_.data() + std::size_t(rows) * width,
                     std::size_t(kept) * width);
    std::memset(pixels_.data() + std::size_t(kept) * width, 0, std::size_t(height - kept) * width);
    ++generation_;
}

}  // namespace dsp
