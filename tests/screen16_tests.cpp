// The 640 x 480 screen's primitives: clipping to the viewport at every edge, the dash pattern
// and its phase, both viewport forms and the border, the logical window with y upwards,
// rounding of positions, far-away coordinates, boxes, points and scrolling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/screen16.h"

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
