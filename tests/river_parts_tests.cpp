// river's pieces on the machine of the test executable: the colour registers of the palette
// schemes, the three colour maps, text from the font file, and the waterfall line (its row
// with scrolling on and off, the indicator, the columns its bins reach, what scrolls).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fault.h"
#include "live/live_state.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "river_font.h"
#include "river_state.h"
#include "test_support.h"
#include "waterfall.h"
#include "waterfall_palette.h"

namespace dsp {
namespace {

using namespace dsp::river;

DacColour rgb(int r, int g, int b) { return DacColour{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}; }

TEST(RiverPalette, StartSettingsGiveTheRegistersOfTheTable) {
    struct Case {
        int index;
        DacColour colour;
    };
    for (const Case& c : {Case{0, rgb(0, 0, 0)}, Case{1, rgb(0, 0, 3)}, Case{10, rgb(0, 0, 30)},
                          Case{21, rgb(0, 0, 63)}, Case{42, rgb(0, 63, 63)}, Case{43, rgb(0, 63, 54)},
                          Case{61, rgb(0, 63, 0)}, Case{64, rgb(2, 63, 0)}, Case{80, rgb(50, 63, 0)},
                          Case{85, rgb(63, 63, 0)}, Case{128, rgb(63, 63, 63)},
                          Case{255, rgb(63, 63, 63)}})
        EXPECT_EQ(waterfall_colour(0, 2.0f, 0, c.index), c.colour) << c.index;
}

TEST(RiverPalette, GreySchemeOffsetAndGain) {
    // Scheme 1: grey i/2 rounded, halves to even (register 1 black), white from 126 on.
    for (int i = 0; i < 256; ++i) {
        const int grey = std::min(63, int(std::nearbyint(i / 2.0)));
        EXPECT_EQ(waterfall_colour(1, 2.0f, 0, i), rgb(grey, grey, grey)) << i;
    }
    EXPECT_EQ(waterfall_colour(1, 2.0f, 0, 1), rgb(0, 0, 0));
    EXPECT_EQ(waterfall_colour(1, 0.5f, 0, 255), rgb(32, 32, 32));  // not white
    for (int scheme = 0; scheme < 5; ++scheme) {
        // Offset 10: 0 to 10 black, 11 as 1 was; offset -20: 0 as 20 was.
        for (int i = 0; i <= 10; ++i) EXPECT_EQ(waterfall_colour(scheme, 2.0f, 10, i), rgb(0, 0, 0));
        EXPECT_EQ(waterfall_colour(scheme, 2.0f, 10, 11), waterfall_colour(scheme, 2.0f, 0, 1));
        EXPECT_EQ(waterfall_colour(scheme, 2.0f, -20, 0), waterfall_colour(scheme, 2.0f, 0, 20));
    }
    // The other ramps at full gain: 255 x 2 / 8, / 2, / 4 limited to 63.
    EXPECT_EQ(waterfall_colour(2, 0.5f, 0, 255), rgb(16, 63, 32));
    EXPECT_EQ(waterfall_colour(3, 0.5f, 0, 255), rgb(63, 32, 16));
    EXPECT_EQ(waterfall_colour(4, 0.5f, 0, 255), rgb(32, 63, 16));
}

TEST(RiverColourMaps, IndexOfANormalisedPower) {
    struct Case {
        std::int16_t map;
        float p;
        int index;
    };
    for (const Case& c : {Case{map_power, 300, 255}, Case{map_power, 0.4f, 0}, Case{map_power, 2.5f, 2},
                          Case{map_power, 3.5f, 4}, Case{map_voltage, 1, 8}, Case{map_voltage, 0, 0},
                          Case{map_voltage, 1024, 255}, Case{map_voltage, 100, 80},
                          Case{map_log, 0, 0}, Case{map_log, 0.5f, 0}, Case{map_log, 1, 0},
                          Case{map_log, 10, 50}, Case{map_log, 1e6f, 255}})
        EXPECT_EQ(colour_index(c.p, c.map), c.index) << "map " << c.map << " p " << c.p;
}

// A 320 x 200 screen on the test machine, river's settings at their start values.
class RiverScreen : public ::testing::Test {
protected:
    void SetUp() override {
        start_test_machine();
        set_screen_mode(ScreenMode::graphics_320x200x256);
        load_fonts_from(std::string(DSP_SOURCE_DIR) + "/data/allfonts");
        line_counter = 0;
        indicator_row = indicator_column = 0;
        tick_column = -1;
        pan_offset = 0;
        scrolling = true;
        colour_map = map_power;
        power_sum.fill(0);
    }
    void TearDown() override {
        power_sum.fill(0);
        start_test_machine();
    }
    static int pixel(int x, int y) { return frame_buffer().pixel(x, y); }
    // One line as the main loop draws it, every bin at index `value` under the Power map.
    static void line(std::int16_t n, int value, std::int16_t m = 1) {
        for (int k = 0; k < n / 2; ++k)
            power_sum[std::size_t(k)] = float(value) * float(m) * float(m) * float(n) * float(n);
        paint_waterfall_line(n, m);
        count_waterfall_line();
    }
    static std::vector<int> column_rows(int x, int value) {
        std::vector<int> rows;
        for (int y = 0; y < 200; ++y)
            if (pixel(x, y) == value) rows.push_back(y);
        return rows;
    }
};

TEST_F(RiverScreen, TextFromTheFontFile) {
    const std::string font = test::read_file(std::string(DSP_SOURCE_DIR) + "/data/allfonts");
    // "A" in font code 1 is file bytes 520 to 527, in font code 4 bytes 8720 to 8735;
    // baseline 8 with the 8-row font covers rows 0 to 7, baseline 20 with 16 rows 4 to 19.
    struct Case {
        int code;
        std::size_t offset;
        int height, baseline;
    };
    for (const Case& c : {Case{1, 520, 8, 8}, Case{5, 520, 8, 8}, Case{2, 2048 + 520, 8, 8},
                          Case{3, 4096 + 14 * 65, 14, 30}, Case{4, 8720, 16, 20}}) {
        frame_buffer().clear();
        draw_text("A", 100, c.baseline, 128, c.code);
        for (int y = 0; y < 200; ++y)
            for (int x = 96; x < 112; ++x) {
                const int r = y - (c.baseline - c.height);
                const bool ink = x >= 100 && x < 108 && r >= 0 && r < c.height &&
                                 (std::uint8_t(font[c.offset + std::size_t(r)]) & (0x80 >> (x - 100)));
                ASSERT_EQ(pixel(x, y), ink ? 128 : 0) << "code " << c.code << " at " << x << "," << y;
            }
    }
    // Codes outside the table draw nothing.
    frame_buffer().clear();
    for (int code : {0, 6, 9, 17, -1}) draw_text("AB", 100, 50, 128, code);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, y), 0);
}

TEST_F(RiverScreen, GlyphsAreTransparentAndSixPixelsApart) {
    // A font whose "A" rows are all 81h: exactly the left and the eighth pixel of each row.
    test::TempDir dir;
    std::string font(font_file_bytes, '\0');
    for (int r = 0; r < 8; ++r) font[std::size_t(8 * 65 + r)] = char(0x81);
    test::write_file(dir.file("allfonts"), font);
    load_fonts_from(dir.file("allfonts"));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame_buffer().set_pixel(x, y, 7);
    draw_text("AA", 258, 155, 128, 1);
    draw_text("AA", 258, 155, 128, 1);  // twice gives what once gives
    for (int y = 146; y <= 155; ++y)
        for (int x = 255; x <= 274; ++x) {
            const bool ink = y >= 147 && y <= 154 && (x == 258 || x == 265 || x == 264 || x == 271);
            ASSERT_EQ(pixel(x, y), ink ? 128 : 7) << x << "," << y;
        }
}

TEST_F(RiverScreen, LinesFillTheRowsThenScrollOrWrap) {
    // Line L drawn in index L; after 197, 198 and 199 lines, which line each row shows.
    struct Case {
        bool scrolling;
        int lines;
        int first_row_line, second_row_line, last_row_line;  // rows 0, 1, 196
        int indicator_row;
    };
    for (const Case& c : {Case{true, 197, 1, 2, 197, 196}, Case{true, 198, 2, 3, 198, 196},
                          Case{true, 199, 3, 4, 199, 196}, Case{false, 197, 1, 2, 197, 196},
                          Case{false, 198, 198, 2, 197, 0}, Case{false, 199, 198, 199, 197, 1}}) {
        SetUp();
        scrolling = c.scrolling;
        for (int l = 1; l <= c.lines; ++l) line(512, l);
        const std::string what = std::string(c.scrolling ? "scrolling, " : "wrapping, ") +
                                 std::to_string(c.lines) + " lines";
        EXPECT_EQ(pixel(1, 0), c.first_row_line) << what;
        EXPECT_EQ(pixel(255, 1), c.second_row_line) << what;
        EXPECT_EQ(pixel(100, 196), c.last_row_line) << what;
        EXPECT_EQ(column_rows(257, 255), std::vector<int>{c.indicator_row}) << what;
        EXPECT_EQ(column_rows(256, 0).size(), 200u) << what;  // column 256 never written
        EXPECT_EQ(column_rows(0, 0).size(), 200u) << what;    // nor column 0
    }
}

TEST_F(RiverScreen, IndicatorColumnAndWhatScrolls) {
    struct Case {
        std::int16_t n;
        int indicator, last_bin_column;
    };
    for (const Case& c : {Case{32, 17, 15}, Case{512, 257, 255}, Case{1024, 257, 256}}) {
        SetUp();
        // Marks left and right of the scrolled columns 0 .. min(N/2 + 1, 257) - 1.
        frame_buffer().set_pixel(0, 100, 9);
        frame_buffer().set_pixel(c.indicator - 1, 100, 9);
        frame_buffer().set_pixel(c.indicator + 1, 100, 9);
        frame_buffer().set_pixel(300, 100, 9);
        for (int l = 1; l <= 198; ++l) line(c.n, l);
        const std::string what = "N = " + std::to_string(c.n);
        EXPECT_EQ(column_rows(c.indicator, 255), std::vector<int>{196}) << what;
        EXPECT_EQ(pixel(c.last_bin_column, 196), 198) << what;
        EXPECT_EQ(pixel(c.last_bin_column, 0), 2) << what;
        EXPECT_EQ(pixel(c.last_bin_column + 1, 196), c.n == 1024 ? 255 : 0) << what;
        EXPECT_EQ(pixel(0, 99), 9) << what;  // column 0 moved up with the rest
        if (c.n <= 512) {
            EXPECT_EQ(pixel(c.indicator - 1, 99), 9) << what;  // no bin reaches it
        }
        EXPECT_EQ(pixel(c.indicator + 1, 100), 9) << what;  // the right of the indicator stays
        EXPECT_EQ(pixel(300, 100), 9) << what;
    }
}

TEST_F(RiverScreen, PanOffsetChoosesTheBinsOnScreen) {
    // N = 8192, o = 3840: bin k in column k - 3840, bins 3841 to 4095 in columns 1 to 255.
    pan_offset = 3840;
    for (int k = 0; k < 4096; ++k) power_sum[std::size_t(k)] = float(k % 200) * 8192.0f * 8192.0f;
    paint_waterfall_line(8192, 1);
    for (int x = 1; x <= 255; ++x) ASSERT_EQ(pixel(x, 0), (3840 + x) % 200) << x;
    EXPECT_EQ(pixel(256, 0), 0);
    EXPECT_EQ(pixel(257, 0), 255);
    // The sums read are cleared for the next line.
    for (int k = 0; k < 4096; ++k) ASSERT_EQ(power_sum[std::size_t(k)], 0.0f) << k;
}

TEST_F(RiverScreen, PowersOfTwoBlocksAreDividedByTheSquareOfM) {
    // Bin powers 1000 and 3000 of two blocks at N = 512: p = 4000 / (4 x 262144), index 0.
    for (std::int16_t map : {map_voltage, map_power, map_log}) {
        colour_map = map;
        power_sum[10] = 4000;
        frame_buffer().set_pixel(10, 0, 77);
        line_counter = 0;
        paint_waterfall_line(512, 2);
        EXPECT_EQ(pixel(10, 0), 0) << "map " << map;
    }
    // Three blocks summing 1200 N^2 in bin 20: Voltage index 8 sqrt(133.3).
    colour_map = map_voltage;
    power_sum[20] = 3 * 400.0f * 512 * 512;
    line_counter = 0;
    paint_waterfall_line(512, 3);
    EXPECT_EQ(pixel(20, 0), 92);  // p = 1200 / 9 = 133.3 (divided by M^2, not M)
}

}  // namespace
}  // namespace dsp
