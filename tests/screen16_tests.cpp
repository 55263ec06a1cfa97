// The 640 x 480 screen's primitives: clipping to the viewport at every edge, the dash pattern
// and its phase, both viewport forms and the border, the logical window with y upwards,
// rounding of positions, far-away coordinates, boxes, points, glyphs and scrolling; the
// line's and the glyph's fast paths against plain pixel-by-pixel drawing of random cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "machine/screen16.h"

namespace dsp {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels lit(const Screen16& screen) {
    Pixels out;
    for (int y = 0; y < Screen16::height; ++y)
        for (int x = 0; x < Screen16::width; ++x)
            if (screen.pixel(x, y) != 0) out.insert({x, y});
    return out;
}

// The screen's pixels of one row from x1 to x2 as a string of colour digits ('.' for 0).
std::string row_text(const Screen16& screen, int y, int x1, int x2) {
    std::string s;
    for (int x = x1; x <= x2; ++x) {
        const int v = screen.pixel(x, y);
        s += v == 0 ? '.' : v < 10 ? char('0' + v) : char('a' + v - 10);
    }
    return s;
}

// The array is large: keep screens off the stack.
std::unique_ptr<Screen16> fresh() { return std::make_unique<Screen16>(); }

struct Segment {
    double x1, y1, x2, y2;
};

// A clipped line shows exactly the pixels of the same line on the whole screen that lie in
// the viewport, at every edge and corner and in both directions.
TEST(Screen16Lines, ClippingKeepsThePixelsOfTheWholeLine) {
    const Segment lines[] = {
        {0, 100, 639, 100},  {100, 0, 100, 479},  {0, 0, 639, 479},    {639, 0, 0, 479},
        {30, 60, 610, 470},  {610, 470, 30, 60},  {10, 300, 600, 310}, {300, 5, 310, 475},
        {63, 79, 576, 449},  {64, 80, 575, 448},  {20, 90, 70, 20},    {570, 460, 620, 440},
        {64, 300, 10, 301},  {575, 200, 639, 180}};
    for (const Segment& s : lines) {
        SCOPED_TRACE(std::to_string(s.x1) + "," + std::to_string(s.y1) + " - " +
                     std::to_string(s.x2) + "," + std::to_string(s.y2));
        auto whole = fresh();
        whole->line(s.x1, s.y1, s.x2, s.y2, 14);
        Pixels expected;
        for (const auto& p : lit(*whole))
            if (p.first >= 64 && p.first <= 575 && p.second >= 80 && p.second <= 448)
                expected.insert(p);
        auto clipped = fresh();
        clipped->set_viewport(64, 80, 575, 448, ViewportCoords::screen);
        clipped->line(s.x1, s.y1, s.x2, s.y2, 14);
        EXPECT_EQ(lit(*clipped), expected);
    }
}

TEST(Screen16Lines, WholeLinesAreConnectedAndEndOnTheirEndpoints) {
    for (const Segment& s : {Segment{3, 7, 200, 50}, Segment{200, 50, 3, 7}, Segment{5, 5, 9, 300},
                             Segment{10, 10, 10, 10}}) {
        auto screen = fresh();
        screen->line(s.x1, s.y1, s.x2, s.y2, 1);
        const Pixels p = lit(*screen);
        const double dx = std::abs(s.x2 - s.x1), dy = std::abs(s.y2 - s.y1);
        EXPECT_EQ(p.size(), std::size_t(std::max(dx, dy)) + 1);
        EXPECT_TRUE(p.count({int(s.x1), int(s.y1)}));
        EXPECT_TRUE(p.count({int(s.x2), int(s.y2)}));
        // Every pixel within half a pixel of the ideal line along the minor axis.
        for (const auto& [x, y] : p) {
            if (dx >= dy && dx > 0) {
                const double ideal = s.y1 + (x - s.x1) * (s.y2 - s.y1) / (s.x2 - s.x1);
                EXPECT_LE(std::abs(y - ideal), 0.5) << x << "," << y;
            } else if (dy > 0) {
                const double ideal = s.x1 + (y - s.y1) * (s.x2 - s.x1) / (s.y2 - s.y1);
                EXPECT_LE(std::abs(x - ideal), 0.5) << x << "," << y;
            }
        }
    }
}

TEST(Screen16Lines, DashPatternRunsFromTheFirstEndpointBitFifteenFirst) {
    auto screen = fresh();
    screen->line(10, 1, 41, 1, 7, 0xF0F0);
    EXPECT_EQ(row_text(*screen, 1, 10, 41), "7777....7777....7777....7777....");
    screen->line(41, 2, 10, 2, 7, 0xF0F0);  // the other way round: counted from x = 41
    EXPECT_EQ(row_text(*screen, 2, 10, 41), "....7777....7777....7777....7777");
    screen->line(10, 3, 41, 3, 7, 0x8001);
    EXPECT_EQ(row_text(*screen, 3, 10, 41), "7..............77..............7");
    screen->line(5, 10, 5, 17, 3, 0xC000);  // vertical lines count rows
    for (int y = 10; y <= 17; ++y) EXPECT_EQ(screen->pixel(5, y), y <= 11 ? 3 : 0) << y;
}

TEST(Screen16Lines, ClippingDoesNotShiftTheDashPhase) {
    auto screen = fresh();
    screen->set_viewport(64, 80, 575, 448, ViewportCoords::screen);
    // Starts four pixels left of the viewport: those four "on" pixels are clipped away.
    screen->line(60, 100, 91, 100, 7, 0xF0F0);
    EXPECT_EQ(row_text(*screen, 100, 60, 91), "........7777....7777....7777....");
    // A grid line from the bottom axis upwards, as the spectrum screens draw them.
    screen->line(100, 448, 100, 80, 7, 0xF0F0);
    for (int y = 448; y >= 433; --y) EXPECT_EQ(screen->pixel(100, y), (448 - y) % 8 < 4 ? 7 : 0) << y;
    // Far beyond the edge: the phase still counts from the real start.
    for (const double start : {1e7, 4e9 + 3, 1e15 + 5}) {
        screen->clear_viewport();
        screen->line(200, start, 200, 80, 7, 0xF0F0);
        for (int y = 448; y >= 80; --y) {
            const auto step = static_cast<long long>(start) - y;
            EXPECT_EQ(screen->pixel(200, y), step % 8 < 4 ? 7 : 0) << start << " " << y;
        }
    }
}

TEST(Screen16Lines, FarAndNonFiniteCoordinatesAreClippedWithoutHanging) {
    auto screen = fresh();
    screen->set_viewport(64, 80, 575, 448, ViewportCoords::screen);
    screen->line(320, -1e7, 320, 1e7, 5);
    for (int y = 0; y < 480; ++y) EXPECT_EQ(screen->pixel(320, y), y >= 80 && y <= 448 ? 5 : 0);
    screen->clear_viewport();
    screen->line(-1e12, -1e12, 1e12, 1e12, 5);  // the diagonal x == y
    for (const auto& [x, y] : lit(*screen)) EXPECT_EQ(x, y);
    EXPECT_EQ(lit(*screen).size(), 448u - 80u + 1u);
    screen->clear_viewport();
    // So far out that doubles cannot place the line to a pixel: drawn somewhere or not at
    // all, but at once and inside the viewport.
    screen->line(-1e300, -1e300, 1e300, 1e300, 5);
    screen->line(-1e300, 1e300, 1e300, 3, 5);
    for (const auto& [x, y] : lit(*screen)) EXPECT_TRUE(x >= 64 && x <= 575 && y >= 80 && y <= 448);
    screen->clear_viewport();
    // From far below to a point on screen: the visible part lies on the ideal line.
    screen->line(64, 4e9, 575, 80, 5);
    const Pixels p = lit(*screen);
    EXPECT_FALSE(p.empty());
    for (const auto& [x, y] : p) {
        const double ideal_x = 64 + (y - 4e9) * (575.0 - 64.0) / (80.0 - 4e9);
        EXPECT_LE(std::abs(x - ideal_x), 0.5 + 1e-6) << x << "," << y;
    }
    screen->clear_viewport();
    const double inf = std::numeric_limits<double>::infinity();
    screen->line(0, 0, inf, 100, 5);
    screen->line(std::nan(""), 0, 100, 100, 5);
    screen->line(0, 1e7, 639, 1e7, 5);  // wholly outside
    EXPECT_TRUE(lit(*screen).empty());
}

struct Viewport {
    int x1, y1, x2, y2;
};

// A line drawn pixel by pixel: every pixel of the whole line between its ends is tested
// against the viewport and the dash pattern. True when a pixel was drawn.
bool plain_line(std::vector<std::uint8_t>& pixels, const Viewport& v, const LineEnds& ends,
                int colour, std::uint16_t dash) {
    const std::int64_t dx = ends.x1 - ends.x0, dy = ends.y1 - ends.y0;
    const std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const std::int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool x_major = adx >= ady;
    const std::int64_t steps = std::max(adx, ady);
    const std::int64_t minor_span = x_major ? ady : adx;
    const std::int64_t major_span = std::max<std::int64_t>(steps, 1);
    // Only the steps whose major coordinate can lie in the viewport, so far lines end soon.
    const std::int64_t major0 = x_major ? ends.x0 : ends.y0, sign = x_major ? sx : sy;
    const std::int64_t low = x_major ? v.x1 : v.y1, high = x_major ? v.x2 : v.y2;
    const std::int64_t first = std::max<std::int64_t>(0, sign > 0 ? low - major0 : major0 - high);
    const std::int64_t last = std::min(steps, sign > 0 ? high - major0 : major0 - low);
    bool drew = false;
    for (std::int64_t i = first; i <= last; ++i) {
        // Rounded to the nearest pixel, halves away from the first end.
        const std::int64_t minor = (2 * i * minor_span + major_span) / (2 * major_span);
        const std::int64_t x = x_major ? ends.x0 + sx * i : ends.x0 + sx * minor;
        const std::int64_t y = x_major ? ends.y0 + sy * minor : ends.y0 + sy * i;
        if (x < v.x1 || x > v.x2 || y < v.y1 || y > v.y2) continue;
        if (!((dash >> (15 - int((ends.phase + i) & 15))) & 1)) continue;
        pixels[std::size_t(y * Screen16::width + x)] = std::uint8_t(colour & 15);
        drew = true;
    }
    return drew;
}

// Random lines near, across and far outside random viewports, in screen, relative and
// logical coordinates, solid, dashed and with random patterns: exactly the pixels (and the
// change count) of plain drawing.
TEST(Screen16Lines, FastPathsDrawThePixelsOfPlainDrawing) {
    std::mt19937 random(20261224);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto screen = fresh();
    std::vector<std::uint8_t> expected(std::size_t(Screen16::width * Screen16::height), 0);
    int drawn = 0;
    for (int round = 0; round < 600; ++round) {
        Viewport v{0, 0, Screen16::width - 1, Screen16::height - 1};
        if (pick(4) != 0) {
            const int x1 = pick(Screen16::width), x2 = pick(Screen16::width);
            const int y1 = pick(Screen16::height), y2 = pick(Screen16::height);
            v = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        }
        const bool relative = pick(3) == 0;
        screen->set_viewport(v.x1, v.y1, v.x2, v.y2, relative ? ViewportCoords::relative : ViewportCoords::screen);
        const bool window = pick(3) == 0;
        if (window) {
            const double wx = uniform(-1000, 1000), wy = uniform(-1000, 1000);
            screen->set_logical_window(wx, wy, wx + (pick(2) ? 1 : -1) * uniform(1, 3000),
                                       wy + (pick(2) ? 1 : -1) * uniform(1, 3000));
        } else {
            screen->reset_logical_window();
        }
        // A position near the viewport (in the coordinates in force), on the screen, far
        // out, or beyond the distance at which a line is cut back.
        const auto coordinate = [&](int lo, int hi) {
            switch (pick(window ? 3 : 6)) {
            case 0: return uniform(-2000, 2000);
            case 1: return pick(2) ? uniform(-1e12, 1e12) : uniform(-1e6, 1e6);
            case 2: return double(pick(2) ? lo : hi) + pick(5) - 2;
            case 3: return uniform(lo - 40, hi + 40);
            case 4: return std::round(uniform(lo - 40, hi + 40) * 2) / 2;  // halves
            default: return uniform(-700, 1300);
            }
        };
        for (int k = 0; k < 12; ++k) {
            const int lo_x = relative ? 0 : v.x1, hi_x = relative ? v.x2 - v.x1 : v.x2;
            const int lo_y = relative ? 0 : v.y1, hi_y = relative ? v.y2 - v.y1 : v.y2;
            const double x1 = coordinate(lo_x, hi_x), y1 = coordinate(lo_y, hi_y);
            double x2 = coordinate(lo_x, hi_x), y2 = coordinate(lo_y, hi_y);
            if (pick(6) == 0) x2 = x1;  // upright
            if (pick(6) == 0) y2 = y1;  // level
            const std::uint16_t patterns[] = {solid_line, dashed_line, 0x8001, 0, std::uint16_t(random())};
            const std::uint16_t dash = patterns[pick(5)];
            const int colour = 1 + pick(20);
            SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(k) + ": viewport " + std::to_string(v.x1) +
                         "," + std::to_string(v.y1) + " " + std::to_string(v.x2) + "," + std::to_string(v.y2) +
                         (relative ? " relative" : "") + (window ? " window" : "") + " line " +
                         std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) + "," +
                         std::to_string(y2) + " dash " + std::to_string(dash));
            double ax = 0, ay = 0, bx = 0, by = 0;
            screen->exact_physical(x1, y1, ax, ay);
            screen->exact_physical(x2, y2, bx, by);
            LineEnds ends;
            const bool drew = whole_line_ends(ax, ay, bx, by, ends) && plain_line(expected, v, ends, colour, dash);
            drawn += drew;
            const auto before = screen->generation();
            screen->line(x1, y1, x2, y2, colour, dash);
            EXPECT_EQ(screen->generation() - before, drew ? 1u : 0u);
            ASSERT_EQ(std::memcmp(screen->pixels(), expected.data(), expected.size()), 0);
        }
    }
    EXPECT_GT(drawn, 1000);  // most of the random lines show something
}

TEST(Screen16Viewport, ScreenFormUsesScreenCoordinatesRelativeFormCountsFromTheCorner) {
    auto screen = fresh();
    screen->set_viewport(100, 50, 199, 149, ViewportCoords::screen);
    screen->pset(100, 50, 9);
    screen->pset(99, 50, 9);    // left of the viewport
    screen->pset(200, 149, 9);  // right of it
    EXPECT_EQ(lit(*screen), (Pixels{{100, 50}}));
    EXPECT_EQ(screen->point(100, 50), 9);
    EXPECT_EQ(screen->point(99, 50), -1);

    screen->clear();
    screen->set_viewport(100, 50, 199, 149, ViewportCoords::relative);
    screen->pset(0, 0, 9);
    screen->pset(99, 99, 9);
    screen->pset(-1, 0, 9);
    screen->pset(0, 100, 9);
    EXPECT_EQ(lit(*screen), (Pixels{{100, 50}, {199, 149}}));
    EXPECT_EQ(screen->point(0, 0), 9);
    EXPECT_EQ(screen->point(100, 0), -1);
    screen->line(-20, 10, 120, 10, 4);
    EXPECT_EQ(row_text(*screen, 60, 99, 200), "." + std::string(100, '4') + ".");
    screen->box_filled(90, 90, 200, 200, 2);  // clipped at the bottom-right corner
    EXPECT_EQ(row_text(*screen, 149, 189, 200), "." + std::string(10, '2') + ".");
    EXPECT_EQ(screen->pixel(190, 150), 0);
}

TEST(Screen16Viewport, BorderIsAFrameJustOutsideAndFillClearsInside) {
    auto screen = fresh();
    screen->box_filled(0, 0, 639, 479, 1);
    screen->set_viewport(64, 80, 575, 448, ViewportCoords::screen, 0, 0);
    for (int x = 60; x <= 580; ++x) {
        for (int y : {78, 79, 80, 300, 448, 449, 450}) {
            // Frame (colour 0) and the filled inside (colour 0) replace the blue.
            const bool outside = x < 63 || x > 576 || y < 79 || y > 449;
            EXPECT_EQ(screen->pixel(x, y), outside ? 1 : 0) << x << "," << y;
        }
    }
    screen->clear();
    screen->set_viewport(64, 80, 575, 448, ViewportCoords::screen, 7);
    const Pixels p = lit(*screen);
    EXPECT_EQ(p.size(), 2u * 514u + 2u * 369u);
    for (const auto& [x, y] : p) EXPECT_TRUE(x == 63 || x == 576 || y == 79 || y == 449);
    EXPECT_TRUE(p.count({63, 79}) && p.count({576, 449}) && p.count({63, 449}) && p.count({576, 79}));
    // A viewport on the whole screen has its frame off screen: nothing drawn, nothing broken.
    screen->clear();
    screen->set_viewport(0, 0, 639, 479, ViewportCoords::screen, 7);
    EXPECT_TRUE(lit(*screen).empty());
}

TEST(Screen16Viewport, ClearViewportTouchesOnlyTheViewport) {
    auto screen = fresh();
    screen->box_filled(0, 0, 639, 479, 3);
    screen->set_viewport(64, 80, 575, 448, ViewportCoords::screen);
    screen->clear_viewport();
    EXPECT_EQ(screen->pixel(63, 80), 3);
    EXPECT_EQ(screen->pixel(64, 80), 0);
    EXPECT_EQ(screen->pixel(575, 448), 0);
    EXPECT_EQ(screen->pixel(576, 448), 3);
    EXPECT_EQ(screen->pixel(575, 449), 3);
    screen->reset_viewport();
    screen->clear_viewport();
    EXPECT_TRUE(lit(*screen).empty());
}

TEST(Screen16Window, LogicalWindowHasYUpwardsOnTheViewport) {
    auto screen = fresh();
    const double n = 1024;
    for (ViewportCoords form : {ViewportCoords::screen, ViewportCoords::relative}) {
        screen->set_viewport(64, 80, 575, 447, form);
        screen->set_logical_window(0, 0, n, 32 * n);
        int px = 0, py = 0;
        screen->to_physical(0, 0, px, py);
        EXPECT_EQ(std::make_pair(px, py), std::make_pair(64, 447));
        screen->to_physical(n, 32 * n, px, py);
        EXPECT_EQ(std::make_pair(px, py), std::make_pair(575, 80));
        screen->to_physical(0, 32 * n, px, py);
        EXPECT_EQ(std::make_pair(px, py), std::make_pair(64, 80));
        // The centre falls on halves: 319.5 -> 320 and 263.5 -> 264 (to even).
        screen->to_physical(n / 2, 16 * n, px, py);
        EXPECT_EQ(std::make_pair(px, py), std::make_pair(320, 264));
        // One logical unit is 511/1024 of a pixel: x = 1 lands on 64.499 -> 64, x = 2 on 65.
        screen->to_physical(1, 0, px, py);
        EXPECT_EQ(px, 64);
        screen->to_physical(2, 0, px, py);
        EXPECT_EQ(px, 65);
    }
    screen->line(1, 0, 1, 64 * n, 7);  // up the left side, clipped at the top edge
    for (int y = 0; y < 480; ++y) EXPECT_EQ(screen->pixel(64, y), y >= 80 && y <= 447 ? 7 : 0) << y;
    EXPECT_EQ(screen->point(0, 0), 7);
    EXPECT_EQ(screen->point(0, -100), -1);
    screen->reset_logical_window();
    screen->reset_viewport();
    int px = 0, py = 0;
    screen->to_physical(10, 20, px, py);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(10, 20));
}

TEST(Screen16Window, WindowWithoutExtentIsRefused) {
    auto screen = fresh();
    EXPECT_ANY_THROW(screen->set_logical_window(0, 0, 0, 10));
    EXPECT_ANY_THROW(screen->set_logical_window(0, 5, 10, 5));
}

TEST(Screen16Rounding, PositionsRoundToTheNearestPixelHalvesToEven) {
    struct Case {
        double x, y;
        int px, py;
    };
    for (const Case& c : {Case{10.5, 20.5, 10, 20}, Case{11.5, 21.5, 12, 22}, Case{10.49, 20.51, 10, 21},
                          Case{-0.5, 0.5, 0, 0}, Case{3.5000001, 2.4999, 4, 2}}) {
        auto screen = fresh();
        screen->pset(c.x, c.y, 2);
        EXPECT_EQ(lit(*screen), (Pixels{{c.px, c.py}})) << c.x << "," << c.y;
    }
    auto screen = fresh();
    screen->line(0.5, 4.5, 2.5, 4.5, 1);  // endpoints 0 and 2 on row 4
    EXPECT_EQ(row_text(*screen, 4, 0, 3), "111.");
}

TEST(Screen16Boxes, FilledBoxIncludesBothCornersInEitherOrder) {
    auto screen = fresh();
    screen->box_filled(12, 7, 10, 5, 11);
    EXPECT_EQ(lit(*screen).size(), 9u);
    EXPECT_EQ(row_text(*screen, 5, 9, 13), ".bbb.");
    EXPECT_EQ(row_text(*screen, 8, 9, 13), ".....");
    screen->set_viewport(64, 80, 575, 448, ViewportCoords::screen);
    screen->clear_viewport();
    screen->box_filled(-1e12, -1e12, 1e12, 1e12, 6);  // fills the viewport exactly
    EXPECT_EQ(lit(*screen).size(), std::size_t(512 * 369) + 9u);
    EXPECT_EQ(screen->pixel(63, 100), 0);
    EXPECT_EQ(screen->pixel(64, 100), 6);
    screen->box_filled(0, 0, 50, 50, 2);  // wholly outside: nothing
    EXPECT_EQ(row_text(*screen, 5, 9, 13), ".bbb.");
}

TEST(Screen16Pixels, ColoursKeepFourBitsAndChangesAreCounted) {
    auto screen = fresh();
    const auto g0 = screen->generation();
    screen->pset(1, 1, 16 + 5);
    EXPECT_EQ(screen->pixel(1, 1), 5);
    EXPECT_GT(screen->generation(), g0);
    screen->set_pixel(-1, 0, 3);  // off screen: ignored
    screen->set_pixel(640, 479, 3);
    EXPECT_EQ(lit(*screen).size(), 1u);
}

// Glyphs at random places, partly off every edge: the glyph's bits in ink, the other pixels
// of the cell in 0, nothing outside the screen, and a change counted when a pixel was drawn.
TEST(Screen16Pixels, GlyphsDrawTheirCellOpaqueAndClippedToTheScreen) {
    std::mt19937 random(8 * 16);
    auto screen = fresh();
    std::vector<std::uint8_t> expected(std::size_t(Screen16::width * Screen16::height), 0);
    for (int k = 0; k < 3000; ++k) {
        const int left = int(random() % 660) - 10, top = int(random() % 510) - 20;
        std::uint8_t glyph[16];
        for (auto& row : glyph) row = std::uint8_t(random());
        const int ink = int(random() % 20);
        bool drew = false;
        for (int line = 0; line < 16; ++line)
            for (int bit = 0; bit < 8; ++bit) {
                const int x = left + bit, y = top + line;
                if (x < 0 || x >= Screen16::width || y < 0 || y >= Screen16::height) continue;
                expected[std::size_t(y * Screen16::width + x)] = (glyph[line] << bit) & 0x80 ? std::uint8_t(ink & 15) : 0;
                drew = true;
            }
        const auto before = screen->generation();
        const std::vector<std::uint8_t> previous(screen->pixels(), screen->pixels() + expected.size());
        screen->put_glyph_8x16(left, top, glyph, ink);
        SCOPED_TRACE(std::to_string(left) + "," + std::to_string(top));
        // The window looks again only when the screen says it moved on: at a change, at most once.
        const bool changed = std::memcmp(previous.data(), expected.data(), expected.size()) != 0;
        if (changed) {
            EXPECT_EQ(screen->generation() - before, 1u);
        }
        EXPECT_LE(screen->generation() - before, drew ? 1u : 0u);
        ASSERT_EQ(std::memcmp(screen->pixels(), expected.data(), expected.size()), 0);
        // The same text drawn again, as readouts are at every line: nothing new to show.
        if (left >= 0 && left + 8 <= Screen16::width) {
            const auto again = screen->generation();
            screen->put_glyph_8x16(left, top, glyph, ink);
            EXPECT_EQ(screen->generation(), again);
        }
    }
}

TEST(Screen16Pixels, ScrollUpMovesRowsAndBringsInBlackRows) {
    auto screen = fresh();
    screen->set_pixel(7, 16, 4);
    screen->set_pixel(8, 479, 9);
    screen->set_pixel(9, 3, 2);  // scrolled off the top
    screen->scroll_up(16);
    EXPECT_EQ(lit(*screen), (Pixels{{7, 0}, {8, 463}}));
    EXPECT_EQ(screen->pixel(8, 463), 9);
    screen->scroll_up(1000);
    EXPECT_TRUE(lit(*screen).empty());
}

}  // namespace
}  // namespace dsp
