// The drawing and snapshot costs of the 640 x 480 screen: one spectrum frame as linev draws
// it at N = 8192 (clear the plot area, about 90 dashed or solid grid lines, 4097 trace
// segments clipped to the plot area), a line from far outside the screen, and a whole-screen
// snapshot (BMP and text file).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/machine.h"

namespace {

void BM_SpectrumFrame(benchmark::State& state) {
    auto screen = std::make_unique<dsp::Screen16>();
    screen->set_viewport(64, 80, 575, 448, dsp::ViewportCoords::screen, 0);
    const int n = 8192;
    for (auto _ : state) {
        screen->clear_viewport();
        for (int k = 0; k <= 46; k += 2)
            screen->line(64, 448 - 8 * k, 575, 448 - 8 * k, 7, k % 10 ? 0xF0F0 : 0xFFFF);
        for (int f = 1; f <= 50; ++f)
            screen->line(64 + f * 10.24, 448, 64 + f * 10.24, 80, 7, f % 10 ? 0xF0F0 : 0xFFFF);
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
