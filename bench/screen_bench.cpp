// The drawing and snapshot costs of the 640 x 480 screen: one spectrum frame as linev draws
// it at N = 8192 (clear the plot area, about 90 dashed or solid grid lines, 4097 trace
// segments clipped to the plot area), its parts alone (the graticule, the steep and the
// quiet trace of N = 1024, lines that cross the viewport's edges), a line from far outside the screen, the
// text cells of the readouts, the readouts' number templates, and a whole-screen snapshot
// (BMP and text file).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "number_template.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/text_font.h"

namespace {

// linev's graticule with the start values: 24 level and 50 upright lines, most dashed.
void draw_graticule(dsp::Screen16& screen) {
    for (int k = 0; k <= 46; k += 2) screen.line(64, 448 - 8 * k, 575, 448 - 8 * k, 7, k % 10 ? 0xF0F0 : 0xFFFF);
    for (int f = 1; f <= 50; ++f) screen.line(64 + f * 10.24, 448, 64 + f * 10.24, 80, 7, f % 10 ? 0xF0F0 : 0xFFFF);
}

// The 513 segments of a trace of N = 1024, one pixel wide, from (64, first_y) to the points
// (64 + i, y_of(i)).
template <class TraceY>
void draw_trace_1024(dsp::Screen16& screen, int first_y, TraceY y_of) {
    int px = 64, py = first_y;
    for (int i = 0; i <= 512; ++i) {
        const int x = i + 64, y = y_of(i);
        screen.line(px, py, x, y, 14);
        px = x;
        py = y;
    }
}

void BM_SpectrumFrame(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    screen->set_viewport(64, 80, 575, 448, dsp::ViewportCoords::screen, 0);
    const int n = 8192;
    for (auto _ : state) {
        screen->clear_viewport();
        draw_graticule(*screen);
        double px = 64, py = 448;
        for (int i = 0; i <= n / 2; ++i) {
            const double x = i * 1024.0 / n + 64;
            const double y = 448 - 80 * std::log10(1 + 1000 * (1 + std::sin(i * 0.01)));
            screen->line(px, py, x, y, 14);
            px = x;
            py = y;
        }
        benchmark::DoNotOptimize(screen->pixels());
    }
}
BENCHMARK(BM_SpectrumFrame)->Unit(benchmark::kMicrosecond);

// linev's graticule with the start values: 50 upright and 24 level lines, most dashed.
void BM_GraticuleLines(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    screen->set_viewport(64, 80, 575, 448, dsp::ViewportCoords::screen, 0);
    for (auto _ : state) {
        draw_graticule(*screen);
        benchmark::DoNotOptimize(screen->pixels());
    }
}
BENCHMARK(BM_GraticuleLines)->Unit(benchmark::kMicrosecond);

// The trace of N = 1024: 513 segments one pixel wide and mostly steep, some clipped.
void BM_TraceLines1024(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    screen->set_viewport(64, 80, 575, 448, dsp::ViewportCoords::screen, 0);
    for (auto _ : state) {
        draw_trace_1024(*screen, 448,
                        [](int i) { return int(std::lround(470 - 60 * std::log10(1 + 1000 * (1 + std::sin(i * 0.7))))); });
        benchmark::DoNotOptimize(screen->pixels());
    }
}
BENCHMARK(BM_TraceLines1024)->Unit(benchmark::kMicrosecond);

// Short steps of a quiet trace: 513 segments of one to three pixels (the cost of a line
// itself rather than of its pixels).
void BM_QuietTraceLines1024(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    screen->set_viewport(64, 80, 575, 448, dsp::ViewportCoords::screen, 0);
    for (auto _ : state) {
        draw_trace_1024(*screen, 400, [](int i) { return 400 + (i * 7) % 3 - 1; });
        benchmark::DoNotOptimize(screen->pixels());
    }
}
BENCHMARK(BM_QuietTraceLines1024)->Unit(benchmark::kMicrosecond);

// Sloped lines through the whole viewport, both ends outside it, solid and dashed.
void BM_ClippedSlopedLines(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    screen->set_viewport(64, 80, 575, 448, dsp::ViewportCoords::screen, 0);
    for (auto _ : state) {
        for (int k = 0; k < 32; ++k) {
            screen->line(0, k * 15, 639, 479 - k * 15, 14, k % 2 ? 0xF0F0 : 0xFFFF);
            screen->line(k * 20, 0, 639 - k * 20, 479, 12, k % 2 ? 0xFFFF : 0xCCCC);
        }
        benchmark::DoNotOptimize(screen->pixels());
    }
}
BENCHMARK(BM_ClippedSlopedLines)->Unit(benchmark::kMicrosecond);

void BM_FarLine(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    screen->set_viewport(64, 80, 575, 447, dsp::ViewportCoords::relative);
    screen->set_logical_window(0, 0, 8192, 32 * 8192);
    for (auto _ : state) {
        screen->line(3, 0, 5, 1e9, 14, 0xF0F0);
        benchmark::DoNotOptimize(screen->pixels());
    }
}
BENCHMARK(BM_FarLine);

// The whole 80 x 30 text grid drawn as 8 x 16 glyphs.
void BM_GlyphScreen(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    for (auto _ : state) {
        for (int row = 0; row < 30; ++row)
            for (int column = 0; column < 80; ++column)
                screen->put_glyph_8x16(8 * column, 16 * row,
                                       dsp::glyph_8x16(std::uint8_t(32 + (row * 80 + column) % 95)),
                                       15);
        benchmark::DoNotOptimize(screen->pixels());
    }
}
BENCHMARK(BM_GlyphScreen)->Unit(benchmark::kMicrosecond);

// The number templates of linev's readouts in one frame.
void BM_ReadoutTemplates(benchmark::State& state) {
    double rate = 10000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dsp::format_template("Sample rate  ##### Hz", {rate}));
        benchmark::DoNotOptimize(dsp::format_template("#### Bins   ###.## Hz", {512.0, rate / 1024}));
        benchmark::DoNotOptimize(dsp::format_template("Average over ###", {2.0}));
        benchmark::DoNotOptimize(dsp::format_template("Bandwidth ###.#Hz", {48.828125}));
        benchmark::DoNotOptimize(dsp::format_template("##### Hz", {rate / 2}));
        benchmark::DoNotOptimize(dsp::format_template("#### Hz     SNR = ###.# dB", {1503.90625, 37.25}));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadoutTemplates)->Unit(benchmark::kMicrosecond);

void BM_Snapshot640(benchmark::State& state) {
    dsp::reset_machine();
    dsp::set_screen_mode(dsp::ScreenMode::graphics_640x480x16);
    dsp::graphics().box_filled(0, 0, 639, 479, 9);
    const std::string dir = std::filesystem::temp_directory_path() / "dsp_screen_bench";
    std::filesystem::create_directories(dir);
    for (auto _ : state) dsp::write_snapshot(dir + "/shot.bmp", dir + "/shot.txt");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Snapshot640)->Unit(benchmark::kMillisecond);

}  // namespace
