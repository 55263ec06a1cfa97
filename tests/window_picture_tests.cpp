// The window's pixels: the changed pieces of a row are exactly those a byte-by-byte
// comparison finds, and the shown row becomes the new one; a picture drawn frame by frame in
// changed pieces shows in the window exactly what drawing it whole shows, at every scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/window_picture.h"

namespace dsp {
namespace {

TEST(WindowPicture, ChangedPiecesAreThoseThatDifferAndTheShownRowBecomesTheNewOne) {
    std::mt19937 random(1224);
    for (int width : {0, 1, 31, 32, 33, 100, 320, 640, 1000}) {
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint8_t> row(std::size_t(width) + 1), shown(std::size_t(width) + 1);
            for (int i = 0; i < width; ++i) row[std::size_t(i)] = shown[std::size_t(i)] = std::uint8_t(random());
            // A few single bytes changed, at the pieces' edges too, or none.
            const int changes = int(random() % 4);
            for (int k = 0; k < changes && width > 0; ++k)
                row[std::size_t(random() % unsigned(width))] ^= std::uint8_t(1 + random() % 255);
            shown[std::size_t(width)] = 0x5A;  // one past the row: never touched
            RowPieces expected = 0;
            for (int i = 0; i < width; ++i)
                if (row[std::size_t(i)] != shown[std::size_t(i)]) expected |= RowPieces(1) << (i / row_piece_width);
            ASSERT_EQ(take_changed_pieces(row.data(), shown.data(), width), expected) << width << " columns";
            for (int i = 0; i < width; ++i) ASSERT_EQ(shown[std::size_t(i)], row[std::size_t(i)]) << "column " << i;
            ASSERT_EQ(shown[std::size_t(width)], 0x5A);
        }
    }
}

// A window frame buffer with a border of pixels that no drawing may touch.
struct TestFrame {
    static constexpr int border = 3;
    int width, height;
    std::vector<std::uint32_t> memory;
    TestFrame(int w, int h) : width(w), height(h), memory(std::size_t((w + 2 * border) * (h + 2 * border)), 0xDEADBEEF) {}
    PixelFrame frame() {
        const int pitch = width + 2 * border;
        return PixelFrame{reinterpret_cast<std::uint8_t*>(memory.data() + border * pitch + border), pitch * 4, width,
                          height};
    }
};

TEST(WindowPicture, AFrameDrawnInChangedPiecesShowsWhatOneDrawnWholeShows) {
    std::mt19937 random(640);
    std::vector<std::uint32_t> colours(256);
    for (auto& colour : colours) colour = 0xFF000000u | (random() & 0xFFFFFFu);
    struct Case {
        int width, height;
        WindowRect area;
        int frame_width, frame_height;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}, 640, 512},      // one to one
        {320, 200, {0, 0, 1280, 800}, 1280, 853},    // every pixel four by four
        {640, 480, {187, 0, 625, 468}, 1000, 500},   // letterboxed, smaller
        {320, 200, {13, 7, 997, 683}, 1024, 700},    // no whole multiple
        {640, 400, {0, 0, 320, 240}, 320, 256},      // halved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " + std::to_string(c.area.width) +
                     "x" + std::to_string(c.area.height));
        std::vector<std::uint8_t> screen(std::size_t(c.width * c.height));
        for (auto& value : screen) value = std::uint8_t(random());
        TestFrame parts(c.frame_width, c.frame_height);
        ShownPicture shown;
        shown.take(screen.data(), c.width, c.height, colours.data(), true);
        shown.draw(parts.frame(), c.area, true);
        for (int step = 0; step < 20; ++step) {
            // A few rows, a short run of a row, or single pixels change.
            for (int k = int(random() % 40); k > 0; --k) screen[random() % screen.size()] = std::uint8_t(random());
            const int row = int(random() % unsigned(c.height));
            for (int x = int(random() % unsigned(c.width)); x < c.width && random() % 50 != 0; ++x)
                screen[std::size_t(row * c.width + x)] = std::uint8_t(random());
            shown.take(screen.data(), c.width, c.height, colours.data(), false);
            const std::vector<WindowRect> written = shown.draw(parts.frame(), c.area, false);
            for (const WindowRect& r : written) {
                ASSERT_GE(r.x, c.area.x);
                ASSERT_LE(r.x + r.width, c.area.x + c.area.width);
                ASSERT_GE(r.y, c.area.y);
                ASSERT_LE(r.y + r.height, c.area.y + c.area.height);
            }
        }
        TestFrame whole(c.frame_width, c.frame_height);
        ShownPicture fresh;
        fresh.take(screen.data(), c.width, c.height, colours.data(), true);
        fresh.draw(whole.frame(), c.area, true);
        ASSERT_EQ(parts.memory, whole.memory);
        // Each window pixel is its nearest screen pixel's colour.
        const PixelFrame frame = whole.frame();
        for (int y = 0; y < c.area.height; y += 7)
            for (int x = 0; x < c.area.width; x += 5) {
                const int sx = int((x + 0.5) * c.width / c.area.width), sy = int((y + 0.5) * c.height / c.area.height);
                ASSERT_EQ(frame.row(c.area.y + y)[c.area.x + x], colours[screen[std::size_t(sy * c.width + sx)]])
                    << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace dsp
