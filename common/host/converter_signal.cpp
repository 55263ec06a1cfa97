// The simulated converter's test signal: something to see on every display. At 10000 samples
// per second: a 1 kHz carrier, amplitude-modulated at 3 Hz; steady tones at 2 kHz, 3 kHz and
// 400 Hz of falling strength; a sweep from 100 Hz to 4.5 kHz every 20 s; a few units of noise.
// Slower rates scale every frequency with the rate, so all of it stays below half the rate.
#include "host/converter_signal.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double reference_rate_hz = 10000;

struct Tone {
    double frequency_hz;  // at the reference rate
    double amplitude;     // in sample units (the byte's distance from 128)
};
constexpr Tone steady_tones[] = {{2000, 20}, {3000, 10}, {400, 5}};

constexpr double carrier_hz = 1000, carrier_amplitude = 40, modulation_hz = 3, modulation_depth = 0.5;
constexpr double sweep_start_hz = 100, sweep_end_hz = 4500, sweep_seconds = 20, sweep_amplitude = 12;
constexpr double noise_amplitude = 3;
// Peak sum: 60 + 20 + 10 + 5 + 12 + 3 = 110 of 127: headroom left at both ends.

}  // namespace

ConverterSignal::ConverterSignal(double rate_hz) : rate_hz_(rate_hz > 0 ? rate_hz : reference_rate_hz) {}

std::uint8_t ConverterSignal::next_byte() {
    const double scale = std::min(1.0, rate_hz_ / reference_rate_hz);
    const double t = double(sample_index_) / rate_hz_;
    ++sample_index_;

    const double envelope = 1.0 + modulation_depth * std::sin(two_pi * modulation_hz * scale * t);
    double value = carrier_amplitude * envelope * std::sin(two_pi * carrier_hz * scale * t);
    for (const Tone& tone : steady_tones)
        value += tone.amplitude * std::sin(two_pi * tone.frequency_hz * scale * t);

    // A linear sweep: the phase is the integral of the frequency over the sweep's time.
    const double ts = std::fmod(t, sweep_seconds);
    const double f0 = sweep_start_hz * scale, f1 = sweep_end_hz * scale;
    value += sweep_amplitude * std::sin(two_pi * (f0 * ts + (f1 - f0) * ts * ts / (2 * sweep_seconds)));

    // Noise from a fixed linear congruential sequence: the same bytes every run.
    noise_state_ = noise_state_ * 1664525u + 1013904223u;
    const double uniform = double(noise_state_ >> 8) / double(1u << 24);  // 0 to 1
    value += noise_amplitude * (2 * uniform - 1);

    const double byte = std::clamp(std::nearbyint(128 + value), 0.0, 255.0);
    return static_cast<std::uint8_t>(byte);
}

}  // namespace dsp
