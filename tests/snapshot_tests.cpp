// Snapshots of the screen, read back with Pillow: each mode at its own resolution in the
// colours displayed (through the attribute registers, the pixel mask, the text glyphs), the
// text grid of the mode as rows of 80 characters, a file that cannot be written, and
// targets that are devices or links, which a snapshot never removes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fault.h"
#include "machine/bmp_writer.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "test_support.h"

namespace dsp {
namespace {

const char* python = "/usr/bin/python3";

// "W H" and then "R G B" of each point, as Pillow reads the file.
std::string read_with_pillow(const std::string& bmp, const std::vector<std::pair<int, int>>& points) {
    std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "assert im.format == 'BMP'\nrgb = im.convert('RGB')\nprint(*im.size)\n"
        "for a in sys.argv[2:]:\n    x, y = map(int, a.split(','))\n    print(*rgb.getpixel((x, y)))\n";
    std::string command = std::string(python) + " -c \"" + script + "\" " + bmp;
    for (const auto& [x, y] : points) command += " " + std::to_string(x) + "," + std::to_string(y);
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

bool have_pillow() {
    return std::filesystem::exists(python) &&
           std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

std::size_t characters(const std::string& line) {
    std::size_t n = 0;
    for (const char c : line)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void expect_text_rows(const std::string& txt, int rows) {
    int count = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = txt.find('\n', start)) != std::string::npos; start = end + 1, ++count)
        EXPECT_EQ(characters(txt.substr(start, end - start)), 80u) << "row " << count + 1;
    EXPECT_EQ(start, txt.size());
    EXPECT_EQ(count, rows);
}

class ScreenSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_pillow()) GTEST_SKIP() << "needs /usr/bin/python3 with Pillow (python3-pil)";
        start_test_machine();
    }
    test::TempDir dir;
};

TEST_F(ScreenSnapshot, SixteenColourScreenInTheColoursTheAttributesSelect) {
    set_screen_mode(ScreenMode::graphics_640x480x16);
    graphics().set_pixel(0, 479, 9);
    graphics().set_pixel(639, 0, 6);
    set_attribute_register(9, 36);  // pixel value 9 now shows EGA red
    locate(30, 75);
    set_text_colour(14);
    print("Hz");
    write_snapshot(dir.file("s.bmp"), dir.file("s.txt"));
    EXPECT_EQ(read_with_pillow(dir.file("s.bmp"), {{0, 479}, {639, 0}, {1, 1}}),
              "640 480\n255 0 0\n170 85 0\n0 0 0\n");
    const std::string txt = test::read_file(dir.file("s.txt"));
    expect_text_rows(txt, 30);
    EXPECT_EQ(test::text_row(txt, 30).substr(74), "Hz    ");
}

TEST_F(ScreenSnapshot, TwoFiftySixColourScreenThroughThePixelMask) {
    set_screen_mode(ScreenMode::graphics_320x200x256);
    frame_buffer().set_pixel(5, 7, 200);
    frame_buffer().set_pixel(319, 199, 140);
    set_dac_register(200, DacColour{63, 0, 0});
    set_dac_register(12, DacColour{0, 63, 0});
    write_snapshot(dir.file("a.bmp"), dir.file("a.txt"));
    EXPECT_EQ(read_with_pillow(dir.file("a.bmp"), {{5, 7}, {0, 0}}), "320 200\n255 0 0\n0 0 0\n");
    set_dac_pixel_mask(0x0F);  // 140 & 15 = 12
    write_snapshot(dir.file("b.bmp"), dir.file("b.txt"));
    EXPECT_EQ(read_with_pillow(dir.file("b.bmp"), {{319, 199}}), "320 200\n0 255 0\n");
    expect_text_rows(test::read_file(dir.file("b.txt")), 25);
}

TEST_F(ScreenSnapshot, TextScreenIsDrawnWithTheGlyphs) {
    set_screen_mode(ScreenMode::text_80x25);
    locate(1, 1);
    set_text_colour(14);
    print(std::string{'A', char(205), char(219)});
    write_snapshot(dir.file("t.bmp"), dir.file("t.txt"));
    // The full block fills its cell (column 3); the cell beside it stays black.
    EXPECT_EQ(read_with_pillow(dir.file("t.bmp"), {{16, 0}, {23, 15}, {24, 8}}),
              "640 400\n255 255 85\n255 255 85\n0 0 0\n");
    const std::string txt = test::read_file(dir.file("t.txt"));
    expect_text_rows(txt, 25);
    EXPECT_EQ(test::text_row(txt, 1).substr(0, 7), "A\u2550\u2588");
}

TEST_F(ScreenSnapshot, FileThatCannotBeCreatedIsAFaultNamingIt) {
    const std::string bad = dir.file("no-such-directory/shot.bmp");
    try {
        write_snapshot(bad, dir.file("shot.txt"));
        FAIL() << "no fault";
    } catch (const Fault& fault) {
        EXPECT_NE(std::string(fault.words()).find(bad), std::string::npos) << fault.words();
    }
    try {
        write_bmp_24(dir.file("x.bmp"), 0, 10, [](int, int) { return Rgb8{}; });
        FAIL() << "no fault";
    } catch (const Fault& fault) {
        EXPECT_NE(std::string(fault.words()).find("x.bmp"), std::string::npos) << fault.words();
    }
}

// DSP_SNAPSHOT and {snap NAME} aimed at what is not a regular file: a device node (a
// private node of the always-full device) or a link to one is refused and left as it was;
// a link to a regular file stays a link, and the file it names receives the picture.
TEST(SnapshotTarget, ADeviceOrALinkIsNeverRemoved) {
    struct Case {
        std::string snapshot, keys, target;  // target: the node, or the link that must stay one
        int exit_code;
    };
    const Case cases[] = {
        {"node", "", "node", 2},
        {"link", "", "link", 2},
        {"", "{snap DIR/shot}", "shot.bmp", 2},
        {"link_to_file", "", "link_to_file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        test::TempDir dir;
        if (!test::make_device_node(dir.file("node"), 1, 7)) GTEST_SKIP() << "cannot make a device node";
        std::filesystem::create_symlink("node", dir.file("link"));
        std::filesystem::create_symlink("node", dir.file("shot.bmp"));
        test::write_file(dir.file("file.bmp"), "old");
        std::filesystem::create_symlink("file.bmp", dir.file("link_to_file"));
        std::string keys = c.keys;
        if (const auto at = keys.find("DIR"); at != std::string::npos) keys.replace(at, 3, dir.path());
        std::map<std::string, std::string> env{{"DSPCOM", "sim"}, {"DSP_KEYS", keys + "{Enter}5{Enter}"}};
        if (!c.snapshot.empty()) env["DSP_SNAPSHOT"] = dir.file(c.snapshot);
        const test::RunResult result = test::run("recorder", {"rec"}, env, dir.path());
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        if (c.exit_code != 0) {
            EXPECT_NE(result.err.find("is not a regular file (a device), so it is left as it is"), std::string::npos)
                << result.err;
        }
        EXPECT_TRUE(std::filesystem::is_character_file(dir.file("node")));
        EXPECT_TRUE(c.target == "node" || std::filesystem::is_symlink(dir.file(c.target)));
        if (c.exit_code == 0) {
            EXPECT_EQ(test::read_file(dir.file("file.bmp")).substr(0, 2), "BM");
        }
    }
}

}  // namespace
}  // namespace dsp
