// The measurements of one frame, as linev and logvu take them after drawing it: the tone
// measurements of N/2 bins (peak, harmonics, noise, the median for the floor), and the
// window's drawing of a max-hold trace and the panel over a 640 x 512 frame buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/window_measure.h"
#include "spectrum/spectrum.h"
#include "spectrum/tone_measurements.h"

namespace {

// A tone at bin 105.3 with a few harmonics over noise: N/2 bins of v(k).
std::vector<float> tone_spectrum(int bins) {
    std::mt19937 generator(42);
    std::exponential_distribution<float> noise(1.0f);
    std::vector<float> v(static_cast<std::size_t>(bins));
    for (float& bin : v) bin = 1e-3f * noise(generator);
    for (int h = 1; h <= 4; ++h) {
        const double at = 105.3 * h * bins / 4096.0;
        for (int k = int(at) - 2; k <= int(at) + 2; ++k)
            if (k >= 0 && k < bins) v[std::size_t(k)] += float(2500.0 / (h * h) * std::exp(-(k - at) * (k - at)));
    }
    return v;
}

void BM_ToneMeasurements(benchmark::State& state) {
    const int bins = int(state.range(0));
    const std::vector<float> v = tone_spectrum(bins);
    for (auto _ : state) {
        dsp::ToneMeasurements tone = dsp::measure_tone(v, 10000.0 / (2 * bins), dsp::window_hamming);
        benchmark::DoNotOptimize(tone);
    }
}
BENCHMARK(BM_ToneMeasurements)->Arg(256)->Arg(512)->Arg(4096);

void BM_WindowHoldAndPanel(benchmark::State& state) {
    // linev's plot area and trace at 1024 points.
    dsp::MeasuredFrame frame{tone_spectrum(512), 10000.0 / 1024, {}, {}, 64, 80, 575, 448,
                             [](int k) { return k + 64.0; },
                             [](float v) { return 448.0 - 80.0 * std::log10(1.0f + v); }};
    frame.tone = dsp::measure_tone(frame.power, frame.bin_width_hz, dsp::window_hamming);
    dsp::WindowMeasure measure;
    measure.take_frame(frame);
    measure.toggle_max_hold();
    measure.click(1, 169, 300);
    std::vector<std::uint32_t> pixels(640 * 576);
    const dsp::PixelFrame buffer{reinterpret_cast<std::uint8_t*>(pixels.data()), 640 * 4, 640, 576};
    for (auto _ : state) {
        measure.take_frame(frame);
        measure.draw_over_picture(buffer, {0, 0, 640, 480}, {1, 2, 3});
        dsp::TextPixels panel = measure.render_panel();
        benchmark::DoNotOptimize(panel.pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_WindowHoldAndPanel);

}  // namespace
