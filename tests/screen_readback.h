// Reading back what a program of the suite showed: snapshot and capture bitmaps (the standard
// colours of the 16-colour screen as a window shows them), text at a position of a
// snapshot's text grid, and the pty converter tool running in the background.
//
//   const Picture p = read_bmp(dir.file("a.bmp"));
//   EXPECT_EQ(p.at(64, 300), light_grey);
//   EXPECT_EQ(text_at(test::read_file(dir.file("a.txt")), 1, 60, 21), "Sample rate  10000 Hz");
//   PtyConverter converter({"--silent"});   // converter.device() is /dev/pts/N
//   RunResult r = run_across_a_replugged_converter("linev", "{Enter}{Enter}{wait 6}{Esc}", cwd, link);
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace dsp::test {

struct Rgb {
    int red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The standard colours of the 16-colour screen as a window shows them.
constexpr Rgb black{0, 0, 0}, magenta{170, 0, 170}, light_grey{170, 170, 170},
    light_green{85, 255, 85}, light_cyan{85, 255, 255}, light_red{255, 85, 85},
    yellow{255, 255, 85};

inline std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

// An uncompressed 24-bit (snapshot) or 4-bit (capture) bitmap, top row first. The colours
// of a 4-bit table (6-bit levels times 4) are widened to 0 .. 255 as a window shows them.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    std::vector<int> indices;  // 4-bit pictures: the colour number of each pixel

    Rgb at(int x, int y) const { return pixels[std::size_t(y * width + x)]; }
    int count(Rgb colour, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += at(x, y) == colour;
        return n;
    }
};

inline Picture read_bmp(const std::string& path) {
    const std::string bytes = read_file(path);
    Picture picture;
    if (bytes.size() < 54 || bytes.substr(0, 2) != "BM") return picture;
    const std::size_t data = little_endian(bytes, 10, 4);
    picture.width = int(little_endian(bytes, 18, 4));
    picture.height = int(little_endian(bytes, 22, 4));
    const int bits = int(little_endian(bytes, 28, 2));
    const std::size_t row_bytes = (std::size_t(picture.width) * std::size_t(bits) + 31) / 32 * 4;
    if (bytes.size() < data + row_bytes * std::size_t(picture.height)) return Picture{};
    const auto widen = [](std::uint8_t level) { return int(std::lround(level * 255.0 / 252.0)); };
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = data + row_bytes * std::size_t(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            if (bits == 24) {
                const std::size_t p = row + 3 * std::size_t(x);
                picture.pixels.push_back({std::uint8_t(bytes[p + 2]), std::uint8_t(bytes[p + 1]),
                                          std::uint8_t(bytes[p])});
            } else {
                const auto byte = std::uint8_t(bytes[row + std::size_t(x / 2)]);
                const int index = x % 2 == 0 ? byte >> 4 : byte & 15;
                const std::size_t entry = 54 + 4 * std::size_t(index);
                picture.indices.push_back(index);
                picture.pixels.push_back({widen(std::uint8_t(bytes[entry + 2])),
                                          widen(std::uint8_t(bytes[entry + 1])),
                                          widen(std::uint8_t(bytes[entry]))});
            }
        }
    }
    return picture;
}

// The topmost pixel of a colour in the plot area: {x, y}, or {-1, -1}.
inline std::array<int, 2> topmost(const Picture& p, Rgb colour) {
    for (int y = 80; y <= 448; ++y)
        for (int x = 64; x <= 575; ++x)
            if (p.at(x, y) == colour) return {x, y};
    return {-1, -1};
}

// The lowest pixel of a colour in one column of the plot area, or -1.
inline int lowest_in_column(const Picture& p, Rgb colour, int x) {
    for (int y = 448; y >= 80; --y)
        if (p.at(x, y) == colour) return y;
    return -1;
}

// Text at row, column of a snapshot's text grid, `length` characters.
inline std::string text_at(const std::string& txt, int row, int column, std::size_t length) {
    const std::string line = text_row(txt, row);
    return line.size() >= std::size_t(column) ? line.substr(std::size_t(column - 1), length) : "";
}

// dsp-converter in the background: the device it made, and its end when the test lets go.
class PtyConverter {
public:
    explicit PtyConverter(const std::vector<std::string>& options) {
        const std::string path = program_path("dsp-converter");
        std::vector<std::string> args{path};
        args.insert(args.end(), options.begin(), options.end());
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') device_.push_back(c);
        close(fds[0]);
    }
    ~PtyConverter() { stop(); }
    PtyConverter(const PtyConverter&) = delete;
    PtyConverter& operator=(const PtyConverter&) = delete;
    const std::string& device() const { return device_; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string device_;
};

// Runs a program quick with the keys against a pty converter that is unplugged 2.5 s after
// the start and replaced by a new one 2 s later. The program opens the converter through
// `link`, a symbolic link the test points at the new device.
inline RunResult run_across_a_replugged_converter(const std::string& program, const std::string& keys,
                                                  const std::string& cwd, const std::string& link) {
    auto first = std::make_unique<PtyConverter>(std::vector<std::string>{});
    std::filesystem::create_symlink(first->device(), link);
    RunResult result;
    std::thread run_thread([&] {
        result = run(program, {"quick"}, {{"DSPCOM", link}, {"DSP_KEYS", keys}}, cwd, "", 30);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Unplugged: the name goes first, as a USB adapter's does, so that the program never
    // opens the pseudo-terminal of another test that is given the freed number.
    std::filesystem::remove(link);
    first->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    PtyConverter second({});
    std::filesystem::create_symlink(second.device(), link);
    run_thread.join();
    return result;
}

inline bool have_converter_tool() { return std::filesystem::exists(program_path("dsp-converter")); }

}  // namespace dsp::test
