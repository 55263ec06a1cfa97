// The window's frame shared with the X server, on a private Xvfb: the rectangles sent show in
// the window exactly as the frame holds them and nothing else changes, a frame of a new size
// starts black, and a server without shared memory is told apart so the window takes SDL's way.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include "host/x11_shared_frame.h"
#include "xvfb_server.h"

namespace dsp::test {
namespace {

// A mapped window of width x height on the display, black.
Window mapped_window(Display* display, int width, int height) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width),
                                              unsigned(height), 0, 0, BlackPixel(display, DefaultScreen(display)));
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event{}; XWindowEvent(display, window, StructureNotifyMask, &event), event.type != MapNotify;) {
    }
    return window;
}

// The window's pixels as the server has them, 0x00RRGGBB.
std::vector<std::uint32_t> window_pixels(Display* display, Window window, int width, int height) {
    XSync(display, False);  // every request sent before is done
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    if (!image) return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

// A private Xvfb and a connection to it, by its local socket or, with over_tcp, through the
// loopback network as a display on another machine is reached.
struct Server {
    pid_t pid = -1;
    Display* display = nullptr;
    explicit Server(const std::vector<std::string>& args, bool over_tcp = false) {
        if (!on_path("Xvfb")) return;
        const std::string name = start_xvfb(pid, "640x480x24", args);
        if (!name.empty()) display = XOpenDisplay(((over_tcp ? "localhost" : "") + name).c_str());
    }
    ~Server() {
        if (display) XCloseDisplay(display);
        stop_xvfb(pid);
    }
};

TEST(X11SharedFrame, TheRectanglesSentShowAsTheFrameHoldsThemAndNothingElseChanges) {
    Server server({});
    if (!server.display) GTEST_SKIP() << "Xvfb is not installed or did not start";
    constexpr int width = 200, height = 120;
    const Window window = mapped_window(server.display, width, height);
    X11SharedFrame frame(server.display, window);
    bool anew = false;
    std::uint32_t* pixels = frame.pixels(width, height, anew);
    ASSERT_NE(pixels, nullptr) << "Xvfb shares memory with its local clients";
    EXPECT_TRUE(anew);
    const int pitch = frame.pitch_bytes() / 4;
    ASSERT_GE(pitch, width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) EXPECT_EQ(pixels[y * pitch + x], 0u) << "made black";
    const auto pattern = [](int x, int y, int round) {
        return std::uint32_t((x * 7 + y * 131 + round * 40503) & 0xFFFFFF) | 1u;  // never black
    };
    std::vector<std::uint32_t> expected(std::size_t(width) * height, 0);
    // Rectangles at the edges and in the middle, back to back without a pause, as the window
    // sends what it changed: each round changes the pixels of its rectangle only. The server
    // may read a rectangle after the next round wrote into it, but that round sends those
    // pixels again: the window ends showing the frame.
    struct Rect {
        int x, y, w, h;
    };
    const Rect rects[] = {{0, 0, width, 1},  {0, 0, 1, height},  {width - 33, height - 7, 33, 7},
                          {50, 40, 64, 32},  {60, 50, 20, 20},   {13, 90, 100, 30}};
    int round = 0;
    for (const Rect& r : rects) {
        ++round;
        ASSERT_EQ(frame.pixels(width, height, anew), pixels);
        EXPECT_FALSE(anew);
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                pixels[y * pitch + x] = expected[std::size_t(y) * width + std::size_t(x)] = pattern(x, y, round);
        frame.send(r.x, r.y, r.w, r.h);
    }
    // Rectangles reaching out of the frame are not sent: these pixels, in no rectangle sent
    // before, never show.
    pixels[20 * pitch + 150] = pixels[5 * pitch + 195] = 0xFFFFFF;
    frame.send(140, 15, 20, height);
    frame.send(190, 0, 11, 10);
    frame.send(-1, 0, 10, 10);
    EXPECT_EQ(window_pixels(server.display, window, width, height), expected);

    // A new size: a new frame, black, and the rectangles sent from it show.
    std::uint32_t* larger = frame.pixels(width + 40, height + 40, anew);
    ASSERT_NE(larger, nullptr);
    EXPECT_TRUE(anew);
    EXPECT_EQ(larger[0], 0u);
    larger[frame.pitch_bytes() / 4 * 3 + 5] = 0x123456;
    frame.send(5, 3, 1, 1);
    EXPECT_EQ(window_pixels(server.display, window, width, height)[3 * width + 5], 0x123456u);
}

TEST(X11SharedFrame, AServerWithoutSharedMemoryOrOverTheNetworkGivesNoFrame) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool over_tcp;
    };
    for (const Case& c : {Case{"without MIT-SHM", {"-extension", "MIT-SHM"}, false},
                          Case{"over the network", {"-listen", "tcp"}, true}}) {
        SCOPED_TRACE(c.what);
        Server server(c.args, c.over_tcp);
        if (!server.display) GTEST_SKIP() << "Xvfb is not installed or did not start";
        const Window window = mapped_window(server.display, 64, 64);
        X11SharedFrame frame(server.display, window);
        bool anew = true;
        EXPECT_EQ(frame.pixels(64, 64, anew), nullptr);
        EXPECT_FALSE(anew);
        frame.send(0, 0, 8, 8);  // harmless
    }
}

}  // namespace
}  // namespace dsp::test
