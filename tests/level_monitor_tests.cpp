// The input-level monitor's drawing: the bar's geometry and colours and the limit marks. Its
// runs on the port and its keys are in capture_tests.cpp, with the other uses of the link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fault.h"
#include "link/level_monitor.h"
#include "live/live_state.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "link/startup.h"
#include "test_support.h"

namespace dsp {
namespace {

// The colours of one screen row from x1 to x2, run-length coded: "0x192 11x257 0x..."
std::string row_runs(int y, int x1, int x2) {
    std::string runs;
    int start = x1;
    for (int x = x1; x <= x2 + 1; ++x) {
        if (x == x2 + 1 || graphics().pixel(x, y) != graphics().pixel(start, y)) {
            if (!runs.empty()) runs += ' ';
            runs += std::to_string(graphics().pixel(start, y)) + "x" + std::to_string(x - start);
            start = x;
        }
    }
    return runs;
}

class MonitorScreen : public ::testing::Test {
protected:
    void SetUp() override {
        start_test_machine();
        set_screen_mode(ScreenMode::graphics_640x480x16);
    }
};

TEST_F(MonitorScreen, BarIsCentredTwoVPlusOneWideAndRedAtTheEndsOfTheRange) {
    struct Case {
        int byte;
        std::string runs;  // x 190 to 450 on each bar row
    };
    for (const Case& c : {Case{128, "10x2 0x128 11x1 0x128 10x2"},
                          Case{0, "10x2 12x257 10x2"},
                          Case{1, "10x2 0x1 12x255 0x1 10x2"},
                          Case{255, "10x2 0x1 12x255 0x1 10x2"},
                          Case{2, "10x2 0x2 11x253 0x2 10x2"},
                          Case{254, "10x2 0x2 11x253 0x2 10x2"},
                          Case{138, "10x2 0x118 11x21 0x118 10x2"}}) {
        SCOPED_TRACE(c.byte);
        graphics().clear();
        graphics().line(190, 230, 190, 254, 10);  // neighbours the bar field must not touch
        graphics().line(450, 230, 450, 254, 10);
        draw_level_limit_marks_640();
        draw_level_bar_640(0 + 128);  // a full bar first: the next one must clear it
        draw_level_bar_640(std::abs(c.byte - 128));
        for (int y = 240; y <= 243; ++y) EXPECT_EQ(row_runs(y, 190, 450), c.runs) << "y " << y;
        EXPECT_EQ(row_runs(239, 190, 450), "10x2 0x257 10x2");
        EXPECT_EQ(row_runs(244, 190, 450), "10x2 0x257 10x2");
    }
}

TEST_F(MonitorScreen, LimitMarksStandOnePixelOutsideTheField) {
    draw_level_limit_marks_640();
    for (int y = 225; y <= 260; ++y) {
        const int expected = y >= 230 && y <= 254 ? 10 : 0;
        EXPECT_EQ(graphics().pixel(191, y), expected) << y;
        EXPECT_EQ(graphics().pixel(449, y), expected) << y;
    }
    EXPECT_EQ(row_runs(242, 0, 639), "0x191 10x1 0x257 10x1 0x190");
}

TEST_F(MonitorScreen, DrawsRelativeToAViewportThatIsSet) {
    // logvu's K runs the monitor with its plot viewport still set.
    graphics().set_viewport(64, 80, 575, 447, ViewportCoords::relative);
    draw_level_limit_marks_640();
    draw_level_bar_640(128);
    graphics().reset_viewport();
    EXPECT_EQ(graphics().pixel(191 + 64, 230 + 80), 10);
    EXPECT_EQ(row_runs(240 + 80, 192 + 64, 448 + 64), "12x257");
}

}  // namespace
}  // namespace dsp
