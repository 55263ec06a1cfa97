// The resampler of a sound input: 48000 Hz (and 44100 Hz) made into the converter's 10000
// samples/s by SDL's own audio stream and by libsamplerate (the suite's SoundToBytes uses
// its medium sinc). Besides the time per second of sound, two counters:
//   spur_db   a 4 kHz tone (inside the band): the largest other product, dB below the tone;
//   alias_db  a 6 kHz tone (above half the new rate, which must go): what folds back to
//             4 kHz, dB below the tone's own level (0 dB: not diminished at all).
// Measured on the floats before they become bytes, with a 4-term Blackman-Harris window
// over 32768 samples (FFTW); about 100 dB is that measurement's own floor.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int out_rate_hz = 10000;
constexpr std::size_t analysed = 32768;

std::vector<float> tone(double frequency_hz, int rate_hz, double seconds) {
    std::vector<float> samples(std::size_t(rate_hz * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * frequency_hz * double(i) / rate_hz));
    return samples;
}

std::vector<float> through_sdl(const std::vector<float>& in, int in_rate_hz) {
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32, 1, in_rate_hz, AUDIO_F32, 1, out_rate_hz);
    SDL_AudioStreamPut(stream, in.data(), int(in.size() * sizeof(float)));
    SDL_AudioStreamFlush(stream);
    std::vector<float> out(std::size_t(SDL_AudioStreamAvailable(stream)) / sizeof(float));
    SDL_AudioStreamGet(stream, out.data(), int(out.size() * sizeof(float)));
    SDL_FreeAudioStream(stream);
    return out;
}

std::vector<float> through_libsamplerate(const std::vector<float>& in, int in_rate_hz, int quality) {
    std::vector<float> out(in.size() * out_rate_hz / std::size_t(in_rate_hz) + 64);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = double(out_rate_hz) / in_rate_hz;
    data.end_of_input = 1;
    src_simple(&data, quality, 1);
    out.resize(std::size_t(data.output_frames_gen));
    return out;
}

// Power of each bin of the middle 32768 samples, Blackman-Harris windowed.
std::vector<double> powers(const std::vector<float>& samples) {
    std::vector<double> in(analysed);
    const std::size_t start = samples.size() / 2 - analysed / 2;
    for (std::size_t i = 0; i < analysed; ++i) {
        const double t = 2 * M_PI * double(i) / double(analysed - 1);
        in[i] = samples[start + i] * (0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t));
    }
    std::vector<fftw_complex> out(analysed / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(analysed), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> power(analysed / 2);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    return power;
}

std::size_t bin_of(double frequency_hz) { return std::size_t(std::lround(frequency_hz / out_rate_hz * analysed)); }

double peak_near(const std::vector<double>& power, std::size_t bin) {
    return *std::max_element(power.begin() + long(bin - 8), power.begin() + long(bin + 9));
}

// dB from the 4 kHz tone's peak to the largest product elsewhere (away from 0 Hz).
double spur_db(const std::vector<float>& out) {
    const std::vector<double> power = powers(out);
    const std::size_t tone_bin = bin_of(4000);
    double worst = 0;
    for (std::size_t k = 16; k < power.size(); ++k)
        if (k + 16 < tone_bin || k > tone_bin + 16) worst = std::max(worst, power[k]);
    return 10 * std::log10(peak_near(power, tone_bin) / worst);
}

// dB from a tone's own level to what a 6 kHz tone leaves at 4 kHz.
double alias_db(const std::vector<float>& out, const std::vector<float>& reference) {
    return 10 * std::log10(peak_near(powers(reference), bin_of(4000)) / peak_near(powers(out), bin_of(4000)));
}

template <typename Resample>
void measure(benchmark::State& state, Resample resample) {
    const int in_rate_hz = int(state.range(0));
    const std::vector<float> inside = tone(4000, in_rate_hz, 4), above = tone(6000, in_rate_hz, 4);
    const std::vector<float> reference = tone(4000, out_rate_hz, 4);
    const std::vector<float> second = tone(4000, in_rate_hz, 1);
    for (auto _ : state) benchmark::DoNotOptimize(resample(second, in_rate_hz).data());
    state.counters["spur_db"] = spur_db(resample(inside, in_rate_hz));
    state.counters["alias_db"] = alias_db(resample(above, in_rate_hz), reference);
}

void BM_ResampleSdl(benchmark::State& state) { measure(state, through_sdl); }
void BM_ResampleLibsamplerateMedium(benchmark::State& state) {
    measure(state, [](const std::vector<float>& in, int rate) {
        return through_libsamplerate(in, rate, SRC_SINC_MEDIUM_QUALITY);
    });
}
void BM_ResampleLibsamplerateFastest(benchmark::State& state) {
    measure(state, [](const std::vector<float>& in, int rate) {
        return through_libsamplerate(in, rate, SRC_SINC_FASTEST);
    });
}

BENCHMARK(BM_ResampleSdl)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleLibsamplerateMedium)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleLibsamplerateFastest)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace
