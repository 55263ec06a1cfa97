// The window screen seen from outside: the real dsp-demo in an SDL window on a private Xvfb
// display, screenshots of the window compared with the program's own snapshots (through the
// palette, scaled to 4:3 and letterboxed), keys typed into the window with xdotool, and the
// window's close button; linev's markers, hold trace and measurement panel.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "screen_readback.h"
#include "test_support.h"
#include "xvfb_server.h"

extern char** environ;

namespace dsp::test {
namespace {

// Asks the window manager's way for the window to close (WM_DELETE_WINDOW); defined at the end
// of the file, where the X headers cannot reach the rest.
bool send_close_request(const std::string& display, unsigned long window_id);

struct Pixel {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

struct Image {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;
    const Pixel& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// An uncompressed BMP of 4, 8 or 24 bits per pixel, bottom-up or top-down.
Image read_bmp(const std::string& path) {
    const std::string bytes = read_file(path);
    Image image;
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return image;
    const std::uint32_t data_offset = little_endian(bytes, 10, 4);
    const std::uint32_t header_size = little_endian(bytes, 14, 4);
    const auto width = std::int32_t(little_endian(bytes, 18, 4));
    const auto height_field = std::int32_t(little_endian(bytes, 22, 4));
    const int bits = int(little_endian(bytes, 28, 2));
    const bool top_down = height_field < 0;
    const int height = top_down ? -height_field : height_field;
    const std::size_t row_bytes = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    const std::size_t palette_at = 14 + header_size;
    if (data_offset + row_bytes * std::size_t(height) > bytes.size()) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    const auto palette_entry = [&](unsigned index) {
        const std::size_t at = palette_at + 4 * index;
        return Pixel{std::uint8_t(bytes[at + 2]), std::uint8_t(bytes[at + 1]), std::uint8_t(bytes[at])};
    };
    for (int y = 0; y < height; ++y) {
        const std::size_t row = data_offset + row_bytes * std::size_t(top_down ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            Pixel& out = image.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            if (bits == 24) {
                const std::size_t at = row + 3 * std::size_t(x);
                out = Pixel{std::uint8_t(bytes[at + 2]), std::uint8_t(bytes[at + 1]), std::uint8_t(bytes[at])};
            } else if (bits == 8) {
                out = palette_entry(std::uint8_t(bytes[row + std::size_t(x)]));
            } else if (bits == 4) {
                const auto pair = std::uint8_t(bytes[row + std::size_t(x) / 2]);
                out = palette_entry(x % 2 == 0 ? pair >> 4 : pair & 15u);
            }
        }
    }
    return image;
}

// A binary PPM (P6, 8 or 16 bits a level) as ImageMagick's import writes it.
Image read_ppm(const std::string& path) {
    const std::string bytes = read_file(path);
    Image image;
    std::size_t at = 0;
    std::vector<long> fields;
    if (bytes.compare(0, 2, "P6") != 0) return image;
    at = 2;
    while (fields.size() < 3 && at < bytes.size()) {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n') ++at;
            continue;
        }
        std::size_t end = at;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
        fields.push_back(std::stol(bytes.substr(at, end - at)));
        at = end;
    }
    ++at;  // the single blank after maxval
    if (fields.size() < 3 || (fields[2] != 255 && fields[2] != 65535)) return image;
    const std::size_t level_bytes = fields[2] == 255 ? 1 : 2;  // 16-bit levels: the high byte first
    image.width = int(fields[0]);
    image.height = int(fields[1]);
    if (at + std::size_t(image.width * image.height) * 3 * level_bytes > bytes.size()) return {};
    image.pixels.resize(std::size_t(image.width * image.height));
    const auto level = [&](std::size_t i) { return std::uint8_t(bytes[at + i * level_bytes]); };
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = Pixel{level(3 * i), level(3 * i + 1), level(3 * i + 2)};
    }
    return image;
}

// Runs a tool to its end and returns its standard output ("" when it failed).
std::string tool_output(const std::vector<std::string>& args, const std::string& display) {
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) env_strings.emplace_back(*e);
    }
    env_strings.push_back("DISPLAY=" + display);
    std::vector<char*> envp, argv;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings = args;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    std::string out;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t got; (got = read(out_pipe[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            out.append(buffer, std::size_t(got));
        }
    }
    close(out_pipe[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool wait_for_file(const std::string& path, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(path)) return true;
        sleep_ms(20);
    }
    return false;
}

// One Xvfb for the whole suite, on a display number it picks itself.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import")) return;
        display = start_xvfb(xvfb_pid);
    }

    static void TearDownTestSuite() {
        stop_xvfb(xvfb_pid);
        display.clear();
    }

    void SetUp() override {
        if (display.empty()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
        if (!std::filesystem::exists(program_path("dsp-demo"))) GTEST_SKIP() << "dsp-demo is not built";
    }

    // Starts dsp-demo in a window with the key script; its result arrives when it ends.
    std::future<RunResult> start_demo(const std::string& keys) { return start_program("dsp-demo", {}, keys, {}); }

    std::future<RunResult> start_program(const std::string& name, const std::vector<std::string>& args,
                                         const std::string& keys, const std::map<std::string, std::string>& more_env,
                                         const std::string& on_display = display) {
        std::map<std::string, std::string> env{{"DSP_VIDEO", ""},         {"DISPLAY", on_display},
                                               {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
                                               {"DSP_SNAPSHOT", dir.file("final")}};
        if (!keys.empty()) env["DSP_KEYS"] = keys;
        for (const auto& [key, value] : more_env) env[key] = value;
        // D-Bus and the GL driver behind SDL keep allocations to the end of the process; under
        // the sanitizers the leak check would count them as the program's. (Headless runs of
        // the same code still have it.)
        const char* asan = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
        const std::string cwd = dir.path();
        return std::async(std::launch::async, [name, args, env, cwd] { return run(name, args, env, cwd, "", 60); });
    }

    // The program's window id, once its window is mapped.
    std::string find_window(double seconds = 15, const std::string& name = "dsp-demo", const std::string& on_display = display) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::string found = tool_output({"xdotool", "search", "--onlyvisible", "--name", "^" + name}, on_display);
            if (const auto line_end = found.find('\n'); line_end != std::string::npos) {
                window_id = found.substr(0, line_end);
                return window_id;
            }
            sleep_ms(50);
        }
        return {};
    }

    Image screenshot(const std::string& name, const std::string& on_display = display) {
        const std::string path = dir.file(name + "-window.ppm");
        tool_output({"import", "-window", window_id, "-depth", "8", "ppm:" + path}, on_display);
        return read_ppm(path);
    }

    // Ends a demo still running after a failed check, so the test does not sit out its timeout.
    void end_demo_if_running(std::future<RunResult>& demo) {
        if (demo.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready || window_id.empty()) return;
        const std::string pid = tool_output({"xdotool", "getwindowpid", window_id}, display);
        if (!pid.empty()) kill(pid_t(std::stol(pid)), SIGTERM);
    }

    static inline std::string display;
    static inline pid_t xvfb_pid = -1;
    TempDir dir;
    std::string window_id;
};

// The window's picture: the top 4:3 part of the largest area of 640 x 512 shape, centred,
// with the band of two text rows (32 of 512) below it; the rest black bars.
struct Area {
    int x, y, width, height;
};
Area content_area(int window_width, int window_height) {
    if (window_width * 512 > window_height * 640) {
        const int width = window_height * 640 / 512;
        return {(window_width - width) / 2, 0, width, window_height};
    }
    const int height = window_width * 512 / 640;
    return {0, (window_height - height) / 2, window_width, height};
}
Area picture_area(int window_width, int window_height) {
    const Area content = content_area(window_width, window_height);
    return {content.x, content.y, content.width, content.height * 480 / 512};
}
Area band_area(int window_width, int window_height) {
    const Area content = content_area(window_width, window_height);
    const Area picture = picture_area(window_width, window_height);
    return {content.x, picture.y + picture.height, content.width, content.height - picture.height};
}

// Every sampled snapshot pixel must appear at its nearest-neighbour place in the window
// (an exact match, or a neighbour's colour where the scaling rounds across a pixel edge), and
// the letterbox bars must be black. In the text mode the two bottom pixel rows of each cell
// are left out: the window shows the cursor there as the PC did, the snapshot does not.
// band_text: the band below the picture may hold a line (recap's waiting line), not counted as a bar.
// moving_samples: how many samples may differ because something on the screen moves between the
// snapshot and the screenshot.
void expect_window_shows(const Image& window, const Image& snapshot, bool text_mode, const std::string& what,
                         bool band_text = false, int moving_samples = 0) {
    ASSERT_GT(window.width, 0) << what << ": no screenshot";
    ASSERT_GT(snapshot.width, 0) << what << ": no snapshot";
    const Area area = picture_area(window.width, window.height);
    int samples = 0, exact = 0, wrong = 0;
    std::string first_wrong;
    for (int sy = 1; sy < snapshot.height; sy += 3) {
        if (text_mode && sy % 16 >= 14) continue;
        for (int sx = 2; sx < snapshot.width; sx += 5) {
            const int wx = area.x + int((sx + 0.5) * area.width / snapshot.width);
            const int wy = area.y + int((sy + 0.5) * area.height / snapshot.height);
            const Pixel shown = window.at(wx, wy);
            ++samples;
            if (shown == snapshot.at(sx, sy)) {
                ++exact;
                continue;
            }
            bool neighbour = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = sx + dx, ny = sy + dy;
                    if (nx >= 0 && ny >= 0 && nx < snapshot.width && ny < snapshot.height && shown == snapshot.at(nx, ny))
                        neighbour = true;
                }
            if (!neighbour && wrong++ == 0) {
                first_wrong = "snapshot (" + std::to_string(sx) + "," + std::to_string(sy) + ") = " +
                              std::to_string(snapshot.at(sx, sy).red) + "," + std::to_string(snapshot.at(sx, sy).green) +
                              "," + std::to_string(snapshot.at(sx, sy).blue) + " but window (" + std::to_string(wx) +
                              "," + std::to_string(wy) + ") = " + std::to_string(shown.red) + "," +
                              std::to_string(shown.green) + "," + std::to_string(shown.blue);
            }
        }
    }
    EXPECT_LE(wrong, moving_samples) << what << ": " << wrong << " of " << samples << " samples differ, first: " << first_wrong;
    EXPECT_GE(exact, samples * 95 / 100) << what;
    // The bars.
    int bar_samples = 0, lit_bar_samples = 0;
    for (int wy = 0; wy < window.height; wy += 7) {
        for (int wx = 0; wx < window.width; wx += 7) {
            const bool inside = wx >= area.x && wx < area.x + area.width && wy >= area.y && wy < area.y + area.height;
            if (inside) continue;
            const Area band = band_area(window.width, window.height);
            if (band_text && wx >= band.x && wx < band.x + band.width && wy >= band.y && wy < band.y + band.height)
                continue;
            ++bar_samples;
            if (!(window.at(wx, wy) == Pixel{})) ++lit_bar_samples;
        }
    }
    EXPECT_EQ(lit_bar_samples, 0) << what << ": " << lit_bar_samples << " of " << bar_samples << " bar samples not black";
}

TEST_F(WindowTest, EveryModeIsShownAsTheSnapshotAndTypedKeysArrive) {
    // Each mode waits for a key; the script snaps it and gives the test two seconds to look.
    auto demo = start_demo("{snap text}{wait 2} {snap colour}{wait 2} {snap grey}{wait 2} {snap wide}");
    ASSERT_FALSE(find_window().empty()) << "no dsp-demo window appeared";
    struct Step {
        std::string name;
        bool text_mode;
    };
    for (const Step& step : {Step{"text", true}, Step{"colour", false}, Step{"grey", false}, Step{"wide", false}}) {
        ASSERT_TRUE(wait_for_file(dir.file(step.name + ".txt"), 20)) << "no snapshot " << step.name;
        sleep_ms(250);  // the next frame is presented within a few milliseconds
        const Image window = screenshot(step.name);
        EXPECT_EQ(window.width, 640) << step.name;
        EXPECT_EQ(window.height, 512) << step.name;  // the picture and the band below it
        expect_window_shows(window, read_bmp(dir.file(step.name + ".bmp")), step.text_mode, step.name);
        if (HasFatalFailure()) return end_demo_if_running(demo);
    }

    // A window of another shape: the 320 x 200 picture keeps 4:3 between black bars.
    // (At the screen's corner, so that the whole window is on the screen to be captured.)
    tool_output({"xdotool", "windowmove", window_id, "0", "0"}, display);
    tool_output({"xdotool", "windowsize", window_id, "1000", "500"}, display);
    sleep_ms(400);
    const Image wide = screenshot("wide-resized");
    EXPECT_EQ(wide.width, 1000);
    EXPECT_EQ(wide.height, 500);
    expect_window_shows(wide, read_bmp(dir.file("wide.bmp")), false, "resized");

    // A letter typed into the window leaves the 256-colour screen for the input level, and
    // Esc typed there ends the demo.
    tool_output({"xdotool", "mousemove", "--window", window_id, "20", "20"}, display);
    tool_output({"xdotool", "windowfocus", window_id}, display);
    tool_output({"xdotool", "key", "x"}, display);
    sleep_ms(500);
    tool_output({"xdotool", "key", "Escape"}, display);
    if (demo.wait_for(std::chrono::seconds(15)) != std::future_status::ready) end_demo_if_running(demo);
    const RunResult result = demo.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(read_file(dir.file("final.txt")).find("Input level of the converter"), std::string::npos)
        << read_file(dir.file("final.txt"));
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgram) {
    auto demo = start_demo("");
    ASSERT_FALSE(find_window().empty()) << "no dsp-demo window appeared";
    // SDL may replace its first X window while it sets up rendering, so the request is sent
    // again to the window found anew until the program has gone.
    bool sent = false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        sleep_ms(200);
        if (!find_window(2).empty() && send_close_request(display, std::stoul(window_id))) sent = true;
        if (demo.wait_for(std::chrono::seconds(1)) == std::future_status::ready) break;
    }
    EXPECT_TRUE(sent);
    if (demo.wait_for(std::chrono::seconds(10)) != std::future_status::ready) end_demo_if_running(demo);
    const RunResult result = demo.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // It ended where it was, on the text screen, which the final snapshot still shows.
    EXPECT_NE(read_file(dir.file("final.txt")).find("The 80 x 25 text screen"), std::string::npos);
}

// Closing the window ends every program at once, also in the middle of a frame that takes
// half an hour (32767 spectra per frame in logvu, 32767 blocks per line in river, a 3D pass
// of 8-point blocks over a long recording in recap), where Esc waits for the frame's end,
// and on a device that sends faster than the program takes its bytes, so that it never
// waits for one.
TEST_F(WindowTest, ClosingTheWindowEndsEveryProgramAtOnceEvenInALongFrame) {
    write_file(dir.file("long.dat"), std::string(4000000, char(128)));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string flooded = ptsname(master);
    // Never blocked in a write once the program has gone and nobody reads the bytes.
    ASSERT_EQ(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK), 0);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const std::string bytes(4096, char(128));
        while (flooding) {
            pollfd out{master, POLLOUT, 0};
            if (poll(&out, 1, 50) > 0 && (out.revents & POLLOUT)) {
                if (::write(master, bytes.data(), bytes.size()) < 0) sleep_ms(10);
            }
        }
    });
    struct Case {
        std::string program, keys, dspcom;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"linev", "{Enter}{Enter}", "sim", {"quick"}},
        {"linev", "", "sim", {}},  // the input-level monitor, waiting for a key
        {"logvu", "{Enter}{Enter}32767{Enter}y", "file:long.dat", {"quick"}},
        {"logvu", "{Enter}{Enter}32767{Enter}y", flooded, {"quick"}},
        {"river", "{Enter}{Enter}nv32767{Enter}{Enter}y", "sim", {"quick"}},
        {"brook", "{Enter}{Enter}NPG", "sim", {"quick"}},
        {"recap", "c{Enter}8{Enter}n3", "", {"long"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " on " + c.dspcom);
        if (!std::filesystem::exists(program_path(c.program))) continue;
        window_id.clear();
        auto run = start_program(c.program, c.args, c.keys, {{"DSPCOM", c.dspcom}, {"DSP_SNAPSHOT", ""}});
        EXPECT_FALSE(find_window(15, c.program).empty()) << "no window appeared";
        sleep_ms(1500);  // well into the frame
        bool ended = false;
        for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
            if (!find_window(2, c.program).empty()) send_close_request(display, std::stoul(window_id));
            ended = run.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        }
        EXPECT_TRUE(ended) << "still running 10 s after the close";
        if (!ended) end_demo_if_running(run);
        const RunResult result = run.get();
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    flooding = false;
    flood.join();
    close(master);
}

// A window made larger shows what the program drew: recap's pass draws its lines into a
// window resized before it starts, at twice the size (each pixel two by two) and at a size
// that is no whole multiple.
TEST_F(WindowTest, AWindowMadeLargerShowsThePassAsTheSnapshot) {
    if (!std::filesystem::exists(program_path("recap"))) GTEST_SKIP() << "recap is not built";
    // Noise: a speckled waterfall, where a pixel shown one place off is seen.
    std::string recording;
    std::uint32_t noise = 12345;
    for (int i = 0; i < 400000; ++i) {
        noise = noise * 1103515245u + 12345u;
        recording += char(noise >> 24);
    }
    write_file(dir.file("data.dat"), recording);
    pid_t large_pid = -1;
    const std::string large_display = start_xvfb(large_pid, "1400x1100x24");
    ASSERT_FALSE(large_display.empty()) << "a larger Xvfb did not start";
    struct Case {
        std::string name, on_display, width, height;
    };
    for (const Case& c : {Case{"twice", large_display, "1280", "1024"}, Case{"uneven", display, "1000", "700"}}) {
        SCOPED_TRACE(c.name);
        window_id.clear();
        std::filesystem::remove(dir.file(c.name + ".txt"));
        auto recap = start_program("recap", {"data"}, "c{Enter}{Enter}H{wait 3}W{idle}{snap " + c.name + "}{wait 2}n", {},
                                   c.on_display);
        ASSERT_FALSE(find_window(15, "recap", c.on_display).empty()) << "no recap window appeared";
        tool_output({"xdotool", "windowmove", window_id, "0", "0"}, c.on_display);
        tool_output({"xdotool", "windowsize", window_id, c.width, c.height}, c.on_display);
        const bool snapped = wait_for_file(dir.file(c.name + ".txt"), 20);
        sleep_ms(300);
        const Image window = screenshot(c.name, c.on_display);
        if (recap.wait_for(std::chrono::seconds(15)) != std::future_status::ready) end_demo_if_running(recap);
        const RunResult result = recap.get();
        ASSERT_TRUE(snapped) << result.err;
        EXPECT_EQ(window.width, std::stoi(c.width));
        EXPECT_EQ(window.height, std::stoi(c.height));
        expect_window_shows(window, read_bmp(dir.file(c.name + ".bmp")), false, c.name, true);
    }
    stop_xvfb(large_pid);
}

// The display going away under a running program (the X server ends, a forwarded display's
// link breaks) ends it at once with the reason, instead of leaving it spinning a core in its
// window's teardown.
TEST_F(WindowTest, ALostDisplayEndsTheProgramWithTheReason) {
    if (!std::filesystem::exists(program_path("linev"))) GTEST_SKIP() << "linev is not built";
    pid_t own_pid = -1;
    const std::string own_display = start_xvfb(own_pid);
    ASSERT_FALSE(own_display.empty()) << "a second Xvfb did not start";
    auto run = start_program("linev", {"quick"}, "{Enter}{Enter}{wait 50}{Esc}", {{"DSPCOM", "sim"}, {"DSP_SNAPSHOT", ""}},
                             own_display);
    EXPECT_FALSE(find_window(15, "linev", own_display).empty()) << "no window appeared";
    sleep_ms(1000);  // drawing frames
    kill(own_pid, SIGKILL);
    waitpid(own_pid, nullptr, 0);
    const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "still running 10 s after its display went away";
    const RunResult result = run.get();  // the run's own time limit ends it otherwise
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find("linev: Error 25: the connection to the display " + own_display + " was lost"),
              std::string::npos)
        << result.err;
}

// A silent converter: the notice is in both title properties alike and in the band below the
// picture, which the program's own snapshot does not have; the picture shows every pixel
// the program drew, nothing hidden under the notice.
TEST_F(WindowTest, TheMachinesNoticeIsInTheTitleAndInTheBandBelowThePicture) {
    if (!std::filesystem::exists(program_path("linev"))) GTEST_SKIP() << "linev is not built";
    if (!on_path("xprop")) GTEST_SKIP() << "xprop is not installed";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    // The snapshot is taken while linev waits for data; the test looks once the notice is up
    // (2 s after the port opened) and then types the Esc that ends the wait.
    auto linev = start_program("linev", {"quick"}, "{Enter}{Enter}{wait 3}{snap silent}", {{"DSPCOM", device}});
    const std::string title = "\"linev (F2: keys) - no data arriving from " + device + "\"";
    std::string legacy_title, utf8_title;
    const bool found = !find_window(15, "linev").empty();
    for (int look = 0; found && look < 100 && legacy_title.find(title) == std::string::npos; ++look) {
        sleep_ms(100);
        legacy_title = tool_output({"xprop", "-id", window_id, "WM_NAME"}, display);
    }
    utf8_title = tool_output({"xprop", "-id", window_id, "_NET_WM_NAME"}, display);
    const bool snapped = found && wait_for_file(dir.file("silent.txt"), 20);
    sleep_ms(250);  // the band is presented within a frame of the notice
    const Image window = screenshot("silent");
    tool_output({"xdotool", "windowfocus", window_id}, display);
    tool_output({"xdotool", "key", "Escape"}, display);
    if (linev.wait_for(std::chrono::seconds(15)) != std::future_status::ready) end_demo_if_running(linev);
    const RunResult result = linev.get();
    close(master);
    ASSERT_TRUE(found) << "no linev window appeared";
    ASSERT_TRUE(snapped) << result.err;
    EXPECT_NE(legacy_title.find(title), std::string::npos) << legacy_title;
    EXPECT_NE(utf8_title.find(title), std::string::npos) << utf8_title;

    const Image snapshot = read_bmp(dir.file("silent.bmp"));
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 512);
    ASSERT_EQ(snapshot.width, 640);
    const Pixel notice_red{0xAA, 0, 0};
    int red_in_band = 0, red_in_snapshot = 0, differ_in_picture = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            differ_in_picture += !(window.at(x, y) == snapshot.at(x, y));
            red_in_snapshot += snapshot.at(x, y) == notice_red;
        }
    for (int y = 480; y < 496; ++y)
        for (int x = 0; x < 640; ++x) red_in_band += window.at(x, y) == notice_red;
    EXPECT_GT(red_in_band, 640 * 16 / 2);  // red behind white letters, on the band's first row
    EXPECT_EQ(red_in_snapshot, 0);
    EXPECT_EQ(differ_in_picture, 0);  // the whole picture is the program's screen
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

// recap waiting after a pass: the band says what the keys do there. F2 lays the key list over
// the window (never into the screen memory) until the next key; neither key reaches recap,
// which still waits: F1 then saves a capture and N ends it. The title names the key.
TEST_F(WindowTest, F2ShowsTheKeysOverTheWindowAndTheBandSaysWhatRecapWaitsFor) {
    if (!std::filesystem::exists(program_path("recap"))) GTEST_SKIP() << "recap is not built";
    write_file(dir.file("data.dat"), std::string(2048, char(200)) + std::string(2049, char(128)));
    auto recap = start_program("recap", {"data"}, "c{Enter}{Enter}HW{idle}{snap waiting}", {});
    ASSERT_FALSE(find_window(15, "recap").empty()) << "no recap window appeared";
    tool_output({"xdotool", "windowmove", window_id, "0", "0"}, display);
    const bool snapped = wait_for_file(dir.file("waiting.txt"), 20);
    sleep_ms(300);
    const std::string title = tool_output({"xprop", "-id", window_id, "WM_NAME"}, display);
    const Image waiting = screenshot("waiting");
    tool_output({"xdotool", "windowfocus", window_id}, display);
    tool_output({"xdotool", "key", "F2"}, display);
    sleep_ms(500);
    const Image keys = screenshot("keys");
    tool_output({"xdotool", "key", "w"}, display);  // closes the list, and only that
    sleep_ms(500);
    const Image closed = screenshot("closed");
    tool_output({"xdotool", "key", "F1"}, display);
    sleep_ms(500);
    tool_output({"xdotool", "key", "n"}, display);
    if (recap.wait_for(std::chrono::seconds(15)) != std::future_status::ready) end_demo_if_running(recap);
    const RunResult result = recap.get();
    ASSERT_TRUE(snapped) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(title.find("\"recap (F2: keys)\""), std::string::npos) << title;

    const Image snapshot = read_bmp(dir.file("waiting.bmp"));
    ASSERT_EQ(waiting.width, 640);
    ASSERT_EQ(waiting.height, 512);
    const Area band = band_area(waiting.width, waiting.height);
    ASSERT_EQ(band.y, 480);
    const auto count = [](const Image& image, int top, int bottom, const Pixel& colour) {
        int found = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width; ++x) found += image.at(x, y) == colour;
        return found;
    };
    const auto picture_differs = [&](const Image& image) {
        int differ = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) differ += !(image.at(x, y) == snapshot.at(x, y));
        return differ;
    };
    const Pixel hint_grey{0xAA, 0xAA, 0xAA}, panel_blue{0x18, 0x18, 0x50};
    EXPECT_EQ(picture_differs(waiting), 0);
    EXPECT_EQ(count(waiting, 480, 496, Pixel{}), 640 * 16);   // no notice: the first row is black
    EXPECT_GT(count(waiting, 496, 512, hint_grey), 500);      // the line of what recap waits for
    EXPECT_GT(count(keys, 0, 512, panel_blue), 100000);       // the list over the window
    EXPECT_EQ(picture_differs(closed), 0);                    // and gone with the next key
    EXPECT_EQ(count(closed, 0, 512, panel_blue), 0);
    // The keys went to the window alone: recap was still waiting for F1 and N.
    EXPECT_TRUE(std::filesystem::exists(dir.file("RECAP001.BMP")));
    const std::string final_text = read_file(dir.file("final.txt"));
    EXPECT_NE(final_text.find("Repeat FFT   Y / n"), std::string::npos) << final_text;
    EXPECT_EQ(final_text.find("FFT Size"), std::string::npos) << final_text;
    EXPECT_EQ(final_text.find("Keys"), std::string::npos);
}

TEST_F(WindowTest, NoDisplayIsReportedWithTheWayOut) {
    const RunResult result = run("dsp-demo", {}, {{"DSP_VIDEO", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
                                 dir.path(), "", 20);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Error 68: no display available; set DSP_VIDEO=headless to run without a window"),
              std::string::npos)
        << result.err;
}

// "KEY=value" lines of xdotool's --shell output as numbers.
std::map<std::string, long> shell_values(const std::string& text) {
    std::map<std::string, long> values;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            values[line.substr(0, equals)] = std::strtol(line.c_str() + equals + 1, nullptr, 10);
        }
        at = end + 1;
    }
    return values;
}

// brook's cursor is the pointer the user moves: the screen pixel under it, through the scaling
// and the letterbox, within the horizontal range brook sets; and where brook sets the position,
// the pointer the user sees goes there.
TEST_F(WindowTest, BrooksCursorIsThePointerThroughTheLetterboxAndBrookMovesIt) {
    write_file(dir.file("signal.dat"), std::string(512, char(128)));
    // The first wait lets the test put the pointer over the window before brook sets it up.
    auto brook = start_program("brook", {"quick"},
                               "{wait 3}{Enter}{Enter}NPG{wait 0.5}{snap ready}{wait 1.5}{snap at100}{wait 1.5}{snap at110}"
                               "{wait 1.5}{snap letterbox}{wait 1.5}{snap bar}{wait 1.5}{snap home}{wait 0.5}{Esc}",
                               {{"DSPCOM", "file:signal.dat"}});
    ASSERT_FALSE(find_window(15, "brook").empty()) << "no brook window appeared";
    tool_output({"xdotool", "windowmove", window_id, "0", "0"}, display);
    tool_output({"xdotool", "mousemove", "--window", window_id, "20", "20"}, display);
    const auto pointer_in_window = [&] {
        const auto pointer = shell_values(tool_output({"xdotool", "getmouselocation", "--shell"}, display));
        const auto window = shell_values(tool_output({"xdotool", "getwindowgeometry", "--shell", window_id}, display));
        return std::pair<long, long>{pointer.at("X") - window.at("X"), pointer.at("Y") - window.at("Y")};
    };
    const auto cursor_readout = [&](const std::string& snap) {
        EXPECT_TRUE(wait_for_file(dir.file(snap + ".txt"), 20)) << "no snapshot " << snap;
        const std::string row = text_row(read_file(dir.file(snap + ".txt")), 30);
        return row.size() >= 54 ? row.substr(30, 24) : row;
    };
    struct Step {
        const char* snap;
        std::vector<std::vector<std::string>> before;  // xdotool commands before the snapshot
        const char* readout;                          // row 30 from column 31
    };
    const std::string id = window_id;
    const Step steps[] = {
        // Set up: the pointer to (630, 0), inside the range 0 .. 256.
        {"ready", {}, "Cursor 5000.0  [+5000.0]"},
        {"at100", {{"mousemove", "--window", id, "100", "5"}}, "Cursor 1953.1  [+1953.1]"},
        {"at110",
         {{"mousedown", "1"}, {"sleep", "0.3"}, {"mouseup", "1"}, {"mousemove", "--window", id, "110", "5"}},
         "Cursor 2148.4  [ +195.3]"},
        // 1000 x 500: the picture (and the band below it) 625 wide from x = 187; screen x = 100
        // is at window x = 285.
        {"letterbox", {{"windowsize", id, "1000", "500"}, {"sleep", "0.4"}, {"mousemove", "--window", id, "285", "5"}},
         "Cursor 1953.1  [   +0.0]"},
        {"bar", {{"mousemove", "--window", id, "20", "5"}}, "Cursor    0.0  [-1953.1]"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.snap);
        for (std::vector<std::string> command : step.before) {
            command.insert(command.begin(), "xdotool");
            tool_output(command, display);
        }
        EXPECT_EQ(cursor_readout(step.snap), step.readout);
        // Only the readout changed since the frame before (silence draws the same waterfall
        // lines): the window, sent those rows alone, shows the snapshot. Only brook's mark of
        // the cursor moves, down with the waterfall's line: its old and new places, two samples
        // each at most, may differ.
        sleep_ms(250);
        expect_window_shows(screenshot(step.snap), read_bmp(dir.file(std::string(step.snap) + ".bmp")), false,
                            step.snap, true, 4);
        if (std::string(step.snap) == "ready") {
            EXPECT_EQ(pointer_in_window(), (std::pair<long, long>{256, 0}));
        }
        if (HasFatalFailure()) return end_demo_if_running(brook);
    }
    // R puts the pointer at (630, 0), kept to 256: window x = 187 + 250.
    tool_output({"xdotool", "windowfocus", id}, display);
    tool_output({"xdotool", "key", "r"}, display);
    sleep_ms(600);
    EXPECT_EQ(pointer_in_window(), (std::pair<long, long>{437, 0}));
    EXPECT_EQ(cursor_readout("home"), "Cursor 5000.0  [+3046.9]");

    if (brook.wait_for(std::chrono::seconds(15)) != std::future_status::ready) end_demo_if_running(brook);
    const RunResult result = brook.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
}


// ---- the measurement panel, the hold traces and the markers of linev ----

// A looping stored file of sines at bin centres of 1024 points: every frame the same spectrum.
std::string bin_centred_sines(const std::vector<std::pair<int, double>>& bins_and_amplitudes) {
    std::string bytes;
    for (int m = 0; m < 1024; ++m) {
        double value = 0;
        for (const auto& [bin, amplitude] : bins_and_amplitudes) value += amplitude * std::sin(2 * M_PI * bin * m / 1024);
        bytes.push_back(char(128 + int(std::lround(value))));
    }
    return bytes;
}

// The window pixel showing the middle of screen pixel (x, y) in a window without the panel.
std::pair<int, int> window_point(const Image& window, int x, int y) {
    const Area area = picture_area(window.width, window.height);
    return {area.x + int((x + 0.5) * area.width / 640), area.y + int((y + 0.5) * area.height / 480)};
}

// Clicks in the plot set markers on linev's trace: DSP_TRACE names each with the level of its
// bin, which is the level DSP_SPECTRA holds there; a click beside the plot clears them.
TEST_F(WindowTest, MarkersSetByClicksReadTheLevelsOfTheSpectraAtTheirBins) {
    if (!std::filesystem::exists(program_path("linev"))) GTEST_SKIP() << "linev is not built";
    write_file(dir.file("tone.dat"), bin_centred_sines({{100, 100}, {150, 30}, {200, 10}}));
    auto linev = start_program("linev", {"quick"}, "{Enter}{Enter}{wait 7}{Esc}",
                               {{"DSPCOM", "file:tone.dat"}, {"DSP_TRACE", dir.file("trace.txt")},
                                {"DSP_SPECTRA", dir.file("spectra.csv")}});
    ASSERT_FALSE(find_window(15, "linev").empty()) << "no linev window appeared";
    tool_output({"xdotool", "windowmove", window_id, "0", "0"}, display);
    sleep_ms(2000);  // the second of the start-up and the first frames measured
    const Image before = screenshot("before");
    ASSERT_GT(before.width, 0);
    // linev's bin k stands at screen x = 64 + k at 1024 points.
    const struct {
        const char* button;
        int bin;
        char marker;
    } clicks[] = {{"1", 100, 'A'}, {"3", 200, 'B'}, {"1", 150, 'A'}};
    for (const auto& click : clicks) {
        const auto [x, y] = window_point(before, 64 + click.bin, 300);
        tool_output({"xdotool", "mousemove", "--window", window_id, std::to_string(x), std::to_string(y)}, display);
        tool_output({"xdotool", "click", click.button}, display);
        sleep_ms(200);
    }
    const auto [out_x, out_y] = window_point(before, 600, 40);  // beside the plot area
    tool_output({"xdotool", "mousemove", "--window", window_id, std::to_string(out_x), std::to_string(out_y)}, display);
    tool_output({"xdotool", "click", "1"}, display);
    if (linev.wait_for(std::chrono::seconds(20)) != std::future_status::ready) end_demo_if_running(linev);
    const RunResult result = linev.get();
    ASSERT_EQ(result.exit_code, 0) << result.err;

    // The bins' powers from DSP_SPECTRA's last row (every row the same but for rounding).
    const std::string spectra = read_file(dir.file("spectra.csv"));
    const std::size_t last_row = spectra.rfind('\n', spectra.size() - 2) + 1;
    std::vector<double> row;
    for (std::size_t at = last_row; at < spectra.size();) {
        const std::size_t end = std::min(spectra.find(',', at), spectra.find('\n', at));
        row.push_back(std::stod(spectra.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(row.size(), 513u);  // the time, then 512 bins
    const std::string trace = read_file(dir.file("trace.txt"));
    std::size_t at = 0;
    for (const auto& click : clicks) {
        SCOPED_TRACE("bin " + std::to_string(click.bin));
        at = trace.find(std::string("marker ") + click.marker + " ", at);
        ASSERT_NE(at, std::string::npos) << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
        const std::string line = trace.substr(at, trace.find('\n', at) - at);
        char hz[32] = {}, level[32] = {}, unit[16] = {};
        int bin = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + 9, "%31s Hz %31s %15[^,], bin %d", hz, level, unit, &bin), 4) << line;
        EXPECT_EQ(bin, click.bin);
        EXPECT_NEAR(std::stod(hz), click.bin * 10000.0 / 1024, 0.01);
        EXPECT_STREQ(unit, "dBFS");
        const double v = row[std::size_t(click.bin) + 1];
        EXPECT_NEAR(std::stod(level), 10 * std::log10(v / (127.5 * 127.5 / 4)), 0.02) << line;
        at += line.size();
    }
    EXPECT_NE(trace.find("markers cleared", at), std::string::npos);
}

// F4 holds the maxima of a tone swept from 1000 to 3000 Hz over the whole sweep, in a colour of
// its own over the picture; F3 adds the panel below the band, the window growing by its rows.
TEST_F(WindowTest, MaxHoldOfASweptToneCoversTheSweepAndThePanelGrowsTheWindow) {
    if (!std::filesystem::exists(program_path("linev"))) GTEST_SKIP() << "linev is not built";
    std::string sweep;  // 2 s from 1000 to 3000 Hz, the phase running on
    double phase = 0;
    for (int i = 0; i < 20000; ++i) {
        phase += 2 * M_PI * (1000 + 2000.0 * i / 20000) / 10000;
        sweep.push_back(char(128 + int(std::lround(100 * std::sin(phase)))));
    }
    write_file(dir.file("sweep.dat"), sweep);
    auto linev = start_program("linev", {"quick"}, "{Enter}{Enter}{wait 15}{Esc}", {{"DSPCOM", "file:sweep.dat"}});
    ASSERT_FALSE(find_window(15, "linev").empty()) << "no linev window appeared";
    tool_output({"xdotool", "windowmove", window_id, "0", "0"}, display);
    sleep_ms(2000);  // the second of the start-up and the first frames measured
    const Image plain = screenshot("plain");
    tool_output({"xdotool", "windowfocus", window_id}, display);
    tool_output({"xdotool", "key", "F4"}, display);
    // Blocks start where the file's pacing has got to, so the frequencies at the edges of one
    // sweep's blocks are taken in the middle of a later sweep's: a few sweeps cover it.
    sleep_ms(6500);
    const Image held = screenshot("held");
    tool_output({"xdotool", "key", "F3"}, display);
    sleep_ms(600);
    const Image panel = screenshot("panel");
    tool_output({"xdotool", "key", "Escape"}, display);
    if (linev.wait_for(std::chrono::seconds(20)) != std::future_status::ready) end_demo_if_running(linev);
    EXPECT_EQ(linev.get().exit_code, 0);
    ASSERT_GT(held.width, 0);

    const Pixel hold_colour{0xFF, 0x8C, 0x00};
    // A column holds the tone when the hold colour stands high in it: the tone's level of
    // 34 dB is drawn at y = 448 - 34 * 8 = 176; the noise beside the sweep stays at the bottom.
    const auto held_high = [&](const Image& image, int screen_x) {
        for (int y = 120; y < 300; ++y) {
            const auto [wx, wy] = window_point(image, screen_x, y);
            if (image.at(wx, wy) == hold_colour) return true;
        }
        return false;
    };
    // A frequency only ever met near the edges of blocks may still be low after a few sweeps:
    // a column of three at most, here and there.
    int sweep_columns = 0, held_columns = 0, gap = 0, widest_gap = 0;
    for (int bin = 105; bin <= 305; ++bin) {  // 1025 to 2979 Hz
        ++sweep_columns;
        const bool high = held_high(held, 64 + bin);
        held_columns += high;
        gap = high ? 0 : gap + 1;
        widest_gap = std::max(widest_gap, gap);
        EXPECT_FALSE(held_high(plain, 64 + bin)) << "bin " << bin << " held before F4";
    }
    EXPECT_GE(held_columns, sweep_columns * 97 / 100);
    EXPECT_LE(widest_gap, 3);
    for (int bin : {60, 80, 330, 400, 500}) EXPECT_FALSE(held_high(held, 64 + bin)) << "bin " << bin;

    // The panel: 4 rows of 16 more at the picture's scale, below the band.
    EXPECT_EQ(panel.width, held.width);
    EXPECT_EQ(panel.height, held.height + 4 * 16 * held.width / 640);
    const Pixel panel_paper{0x10, 0x20, 0x30};
    int paper = 0;
    for (int x = 0; x < panel.width; x += 3) paper += panel.at(x, panel.height - 2) == panel_paper;
    EXPECT_GT(paper, panel.width / 3 / 2);
}

}  // namespace
}  // namespace dsp::test

#include <X11/Xlib.h>

namespace dsp::test {
namespace {

// libX11 is loaded at run time: the test executable links no X library of its own.
bool send_close_request(const std::string& display, unsigned long window_id) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    const auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    const auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(x11, "XInternAtom"));
    const auto send_event = reinterpret_cast<int (*)(Display*, Window, int, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    const auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    const auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    const auto set_error_handler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    const auto sync = reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XSync"));
    // A window that has just gone away is no reason to end the test process, as Xlib's
    // default handler would.
    static bool failed;
    failed = false;
    ErrorHandler previous = set_error_handler ? set_error_handler([](Display*, XErrorEvent*) {
        failed = true;
        return 0;
    })
                                              : nullptr;
    bool sent = false;
    if (open_display && intern_atom && send_event && flush && close_display && sync) {
        if (Display* connection = open_display(display.c_str())) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window_id;
            event.xclient.message_type = intern_atom(connection, "WM_PROTOCOLS", 0);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(intern_atom(connection, "WM_DELETE_WINDOW", 0));
            event.xclient.data.l[1] = CurrentTime;
            sent = send_event(connection, window_id, 0, NoEventMask, &event) != 0;
            flush(connection);
            sync(connection, 0);
            sent = sent && !failed;
            close_display(connection);
        }
    }
    if (set_error_handler) set_error_handler(previous);
    dlclose(x11);
    return sent;
}

}  // namespace
}  // namespace dsp::test
