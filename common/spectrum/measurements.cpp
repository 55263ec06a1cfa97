// Peak search along the trace pass and the per-frame signal, noise and SNR readings, each
// reading set by one statement under the fault rule so that a reading that cannot be
// formed keeps the previous frame's value.
#include "spectrum/measurements.h"

#include "fault.h"
#include "numbers.h"
#include "spectrum/spectrum.h"

namespace dsp {

void PeakSearch::step(int i, float v) {
    if (i == 0) best = 0;
    const int slope = v > previous_value ? 1 : (v < previous_value ? -1 : 0);
    // The point before was a strict local maximum: risen into, now fallen from.
    if (slope == -1 && previous_slope == 1 && best < previous_value) {
        peak_bin = static_cast<std::int16_t>(i - 1);
        best = previous_value;
    }
    previous_value = v;
    previous_slope = slope;
}

void measure_signal(SignalMeasurements& readings, const float* sums, int n, int averages,
                    std::int16_t peak_bin, std::int16_t half_width, float rate_hz) {
    const auto v = [&](int k) { return normalised_power(sums, k, n, averages); };
    const int p = peak_bin;
    const int w = half_width;

    float signal = 0.0f;
    for (int j = -w; j <= w; ++j) signal = signal + v(p + j);
    readings.signal_sum = signal;

    float noise = 0.0f;
    for (int j = 4 * w; j <= 10 * w; ++j) noise = noise + v(p + j) + v(p - j);
    readings.noise_sum = noise;
    // Divided by 12 whatever the number of bins in the two bands.
    readings.noise_reference = noise / 12.0f;

    // No noise power: the ratio of the previous frame stands.
    attempt([&] { readings.ratio = checked_divide(readings.signal_sum, readings.noise_reference); });

    const float n_points = static_cast<float>(n);
    attempt([&] {
        readings.signal_marker_db =
            10.0f * checked_log10(checked_divide(1.0f + readings.signal_sum, float(w)));
    });
    attempt([&] {
        readings.noise_marker_db =
            10.0f * checked_log10(checked_divide(1.0f + readings.noise_reference, float(w)));
    });
    readings.peak_frequency_hz = rate_hz * static_cast<float>(p) / n_points;
    readings.signal_bandwidth_hz = rate_hz * static_cast<float>(2 * w + 1) / n_points;
    // No signal power: the SNR on screen is not updated.
    attempt([&] { readings.snr_db = 10.0f * checked_log10(readings.ratio); });
}

}  // namespace dsp
