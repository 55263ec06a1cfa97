// Screen captures: the numbering of the files, the 4-bit and 8-bit files read back by an
// independent reader (Pillow) pixel for pixel against the screen, what the programs show
// while a capture is written, and a file that cannot be written or is a device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap_capture.h"
#include "fault.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "link/startup.h"
#include "test_support.h"

namespace dsp {
namespace {

// Capture names carry no directory, so a test works with the temporary directory as current
// directory and finds its files by bare name. The trace file lies in there too.
class CaptureInTempDir : public ::testing::Test {
protected:
    // DSP_TRACE is set before the machine starts, so that the machine under test starts with it in
    // place.
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        setenv("DSP_TRACE", trace_.c_str(), 1);
        start_test_machine();
    }
    // Goes back to the old directory while dir_ still exists, then starts the machine again
    // without DSP_TRACE, so later tests do not inherit this test's trace or screen.
    void TearDown() override {
        std::filesystem::current_path(old_);
        unsetenv("DSP_TRACE");
        start_test_machine();
    }
    std::string trace() const { return test::read_file(trace_); }
    // Rows and columns count from 1 but the string from 0: column 27 of the screen is at offset 26
    // of the result.
    static std::string row_text(int row) {
        std::string text;
        for (int column = 1; column <= 80; ++column)
            text += char(text_grid().cell(row, column).character);
        return text;
    }
    // Runs the independent reader over a capture; "ok" when it matches the screen.
    std::string read_back(const std::string& bmp, const std::vector<std::uint8_t>& indices,
                          const std::vector<std::uint8_t>& palette_rgb) {
        // The expected picture goes to the reader as raw bytes: one per pixel, top row first, and
        // three per palette colour in the order red, green, blue.
        const std::string indices_path = dir_.file("indices.raw");
        const std::string palette_path = dir_.file("palette.raw");
        test::write_file(indices_path, std::string(indices.begin(), indices.end()));
        test::write_file(palette_path, std::string(palette_rgb.begin(), palette_rgb.end()));
        // Standard error joins the output, so a Python error appears in the failed comparison with
        // "ok". If the command cannot be started the result is empty, which fails as well.
        const std::string command = "/usr/bin/python3 " + std::string(DSP_SOURCE_DIR) +
                                    "/tests/bmp_reader.py " + bmp + " " + indices_path + " " +
                                    palette_path + " 2>&1";
        std::string output;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[512];
            while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
            pclose(pipe);
        }
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }
    test::TempDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string trace_ = dir_.file("trace.txt");
    std::filesystem::path old_;
};

TEST_F(CaptureInTempDir, NumberFollowsTheHighestCaptureOfThePrefix) {
    struct Case {
        std::vector<const char*> files;
        const char* prefix;
        int number;
    };
    // The number is one above the highest found, not the first gap: 1, 2 and 7 give 8. It stops at
    // 999, the last that fits three digits, so a full series gives 999 again.
    for (const Case& c : {Case{{}, "LINEV", 1},
                          Case{{"LINEV001.BMP", "LINEV002.BMP", "LINEV007.BMP"}, "LINEV", 8},
                          Case{{"BROOK005.BMP"}, "LINEV", 1},
                          Case{{"LINEVABC.BMP", "LINEV003.BMP"}, "LINEV", 4},
                          Case{{"LINEVABC.BMP"}, "LINEV", 1},
                          Case{{"linev004.bmp"}, "LINEV", 5},       // any letter case
                          Case{{"LINEV12.BMP"}, "LINEV", 13},       // fewer digits
                          Case{{"LINEV5X.BMP"}, "LINEV", 6},        // digits up to a non-digit
                          Case{{"LINEV0009.BMP"}, "LINEV", 1},      // not of the pattern
                          Case{{"LINEV998.BMP"}, "LINEV", 999},
                          Case{{"LINEV999.BMP", "LINEV001.BMP"}, "LINEV", 999},
                          Case{{"LINEV009.BMP", "RIVER001.BMP", "RIVER004.BMP"}, "RIVER", 5}}) {
        // Empties the directory between cases but spares the .txt files, since the running trace
        // is one of them.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().extension() != ".txt") std::filesystem::remove_all(entry.path());
        for (const char* name : c.files) test::write_file(name, "x");
        EXPECT_EQ(next_capture_number(c.prefix), c.number)
            << c.prefix << " after " << c.files.size() << " files, first "
            << (c.files.empty() ? "-" : c.files[0]);
    }
    std::filesystem::create_directory("LINEV050.BMP");  // not a normal file: LINEV009 counts
    // LINEV009 is left over from the last case above. Were the directory counted, the result would
    // be 51.
    EXPECT_EQ(next_capture_number("LINEV"), 10);
    EXPECT_EQ(capture_file_name("LINEV", 1), "LINEV001.BMP");
    EXPECT_EQ(capture_file_name("BROOK", 42), "BROOK042.BMP");
    EXPECT_EQ(capture_file_name("RIVER", 999), "RIVER999.BMP");
}

TEST_F(CaptureInTempDir, SixteenColourFileMatchesTheScreenAsDisplayed) {
    set_screen_mode(ScreenMode::graphics_640x480x16);
    Screen16& screen = graphics();
    std::vector<std::uint8_t> indices(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Varies along both axes, so a flipped, shifted or skewed picture differs from it; x =
            // 10, y = 3 gives (3 + 21 + 0) % 16 = 8.
            const int value = (x / 3 + y * 7 + (x * y) % 5) % 16;
            screen.set_pixel(x, y, value);
            indices[std::size_t(y) * 640 + x] = std::uint8_t(value);
        }
    // Two known, different values in the bottom-left corner show which half of a byte holds the
    // left pixel.
    screen.set_pixel(0, 479, 3);
    screen.set_pixel(1, 479, 10);
    indices[479 * 640] = 3;
    indices[479 * 640 + 1] = 10;
    // The colour palette shows pixel values through other DAC registers than 0-15; pixel
    // value 5 shows DAC 5, which is given a colour of its own.
    set_colour_palette();
    set_dac_register(5, DacColour{63, 0, 21});
    std::vector<std::uint8_t> palette_rgb;
    for (int i = 0; i < 16; ++i) {
        // Asks for the colour as displayed, through the palette's mapping, because register i need
        // not be the one that pixel value i shows.
        const DacColour shown = palette().displayed_16(i);
        // DAC levels run from 0 to 63 and the file holds them times 4, so full intensity is 252,
        // not 255.
        palette_rgb.insert(palette_rgb.end(), {std::uint8_t(shown.red * 4),
                                               std::uint8_t(shown.green * 4),
                                               std::uint8_t(shown.blue * 4)});
    }
    test::write_file("RECAP007.BMP", "old");
    save_screen_bitmap("RECAP");

    const std::string file = test::read_file("RECAP008.BMP");
    // 54 bytes of headers, 16 palette entries of 4 bytes and 480 rows of 320 bytes: 118 + 153600.
    ASSERT_EQ(file.size(), 153718u);
    EXPECT_EQ(std::uint8_t(file[118]), 0x3A);           // bottom-left pixels 3 and 10
    // Rows are stored bottom first, so the top one starts at 118 + 479 * 320 = 153398; the high
    // half is the left pixel.
    EXPECT_EQ(std::uint8_t(file[153398]) >> 4, indices[0]);  // top-left pixel
    // Entries are stored blue, green, red, zero: 21 * 4 = 0x54, 0 and 63 * 4 = 0xfc. The length is
    // given because the string contains zero bytes.
    EXPECT_EQ(file.substr(54 + 4 * 5, 4), std::string("\x54\x00\xfc\x00", 4));
    EXPECT_EQ(read_back("RECAP008.BMP", indices, palette_rgb), "ok");
    EXPECT_NE(trace().find("tone 1750 2"), std::string::npos);
    EXPECT_EQ(row_text(1), std::string(80, ' '));  // recap shows nothing
}

TEST_F(CaptureInTempDir, TwoHundredFiftySixColourFileMatchesTheFrameBuffer) {
    set_screen_mode(ScreenMode::graphics_320x200x256);
    std::vector<std::uint8_t> indices(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const auto value = std::uint8_t((x + 3 * y + x * y) & 0xFF);
            frame_buffer().set_pixel(x, y, value);
            indices[std::size_t(y) * 320 + x] = value;
        }
    // The formula gives 0 here; 0x80 can be told from blank data and checks a value with the top
    // bit set.
    frame_buffer().set_pixel(0, 0, 0x80);
    indices[0] = 0x80;
    // No two registers get the same colour, so a palette entry out of place shows.
    for (int i = 0; i < 256; ++i)
        set_dac_register(i, DacColour{std::uint8_t(i % 64), std::uint8_t((i / 4) % 64),
                                      std::uint8_t(63 - i % 64)});
    std::vector<std::uint8_t> palette_rgb;
    for (int i = 0; i < 256; ++i) {
        const DacColour c = palette().dac(i);
        palette_rgb.insert(palette_rgb.end(),
                           {std::uint8_t(c.red * 4), std::uint8_t(c.green * 4), std::uint8_t(c.blue * 4)});
    }
    // With 999 taken the number stays 999 and this file is written over. Its 70000 bytes exceed
    // the new 65086, so a tail left behind would show in the size.
    test::write_file("RIVER999.BMP", std::string(70000, 'z'));  // replaced, whatever it held
    save_screen_bitmap_256();

    const std::string file = test::read_file("RIVER999.BMP");
    // 1086 + 320 * 200. The pixels start 8 bytes after the headers and the 256 palette entries,
    // which end at 54 + 1024 = 1078.
    ASSERT_EQ(file.size(), 65086u);
    EXPECT_EQ(file.substr(10, 4), std::string("\x3e\x04\x00\x00", 4));  // data offset 1086
    // The last stored row is the top one: 1086 + 199 * 320 = 64766.
    EXPECT_EQ(std::uint8_t(file[64766]), 0x80);  // top-left pixel
    EXPECT_EQ(std::uint8_t(file[1086]), indices[199 * 320]);
    EXPECT_EQ(read_back("RIVER999.BMP", indices, palette_rgb), "ok");
    EXPECT_NE(trace().find("tone 1750 2"), std::string::npos);
}

TEST_F(CaptureInTempDir, ProgramsShowTheNameWhileWritingAndTidyAfterwards) {
    set_screen_mode(ScreenMode::graphics_640x480x16);
    set_text_colour(14);
    locate(4, 27);
    print("F1  .BMP File");
    save_screen_bitmap("LINEV");
    EXPECT_EQ(row_text(4).substr(26, 19), "F1  .BMP File      ");
    // The test printed the label in colour 14, so 11 proves that the capture wrote it anew after
    // showing the file name there.
    EXPECT_EQ(text_grid().cell(4, 27).colour, 11);
    EXPECT_EQ(test::read_file("LINEV001.BMP").size(), 153718u);

    save_screen_bitmap("LOGVU");
    EXPECT_EQ(row_text(5).substr(0, 20), "LOGVU001.BMP" + std::string(8, ' '));  // 15 + 5 wide

    locate(29, 1);
    print("row 29 stays");
    save_screen_bitmap("BROOK");
    // Columns 60 to 77, where the name stood during the capture, are blank again.
    EXPECT_EQ(row_text(30).substr(59, 18), std::string(17, ' ') + " ");
    EXPECT_EQ(row_text(29).substr(0, 12), "row 29 stays");  // the bottom row did not scroll
    EXPECT_EQ(cursor_row(), 30);
    EXPECT_TRUE(std::filesystem::exists("BROOK001.BMP"));
}

TEST_F(CaptureInTempDir, FileThatCannotBeWrittenEndsBrookButNotLinev) {
    set_screen_mode(ScreenMode::graphics_640x480x16);
    // A directory in the way of the file name: it cannot be created, whoever runs the test.
    std::filesystem::create_directory("LINEV001.BMP");
    // Directories do not count for the numbering, so the next number is still 1 and the capture
    // runs into these names.
    std::filesystem::create_directory("BROOK001.BMP");
    std::vector<std::string> abandoned;
    // Static, so the lambda can use it without a capture. It is set again on the next line because
    // the vector it points to lives for one run of the test.
    static std::vector<std::string>* seen = nullptr;
    seen = &abandoned;
    set_fault_observer([](const Fault& fault) { seen->push_back(std::string(fault.words())); });
    EXPECT_NO_THROW(save_screen_bitmap("LINEV"));
    // Removed before the vector goes out of scope, as the observer writes into it.
    set_fault_observer(nullptr);
    ASSERT_EQ(abandoned.size(), 1u);
    EXPECT_NE(abandoned[0].find("LINEV001.BMP"), std::string::npos) << abandoned[0];
    EXPECT_NE(trace().find("tone 1750 2"), std::string::npos);  // the capture still ends
    // The label returns even when the file was not written.
    EXPECT_EQ(row_text(4).substr(26, 13), "F1  .BMP File");

    try {
        // Unlike LINEV, which reports the fault to the observer and carries on, BROOK lets it
        // reach the caller.
        save_screen_bitmap("BROOK");
        FAIL() << "no fault";
    } catch (const Fault& fault) {
        EXPECT_NE(std::string(fault.words()).find("BROOK001.BMP"), std::string::npos) << fault.words();
    }
}

// A capture whose name is a device (a private null node) is refused: before, the picture
// went into the device and the capture reported success.
TEST_F(CaptureInTempDir, ANameThatIsADeviceIsRefusedAndTheDeviceKept) {
    // Making a device node usually needs privileges, so without them the test is skipped rather
    // than failed.
    if (!test::make_device_node(dir_.file("RIVER001.BMP"), 1, 3)) GTEST_SKIP() << "cannot make a device node";
    set_screen_mode(ScreenMode::graphics_320x200x256);
    try {
        save_screen_bitmap_256();
        FAIL() << "no fault";
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.words(), "cannot write RIVER001.BMP: it is not a regular file (a device), so it is left as it is");
    }
    EXPECT_TRUE(std::filesystem::is_character_file("RIVER001.BMP"));
    // The refusal ends the capture before its closing tone, which the abandoned LINEV capture
    // still gives.
    EXPECT_EQ(trace().find("tone 1750"), std::string::npos);
}

}  // namespace
}  // namespace dsp
