// linev's measurements of one displayed spectrum: the peak search that runs along the trace
// pass, then once per frame the signal band of 2w + 1 bins around the peak, the two noise
// bands 4w .. 10w bins either side, their ratio as an SNR and the marker levels. A quantity
// that cannot be computed (w = 0, no noise power, no signal power) keeps its value from the
// previous frame, so the state lives as long as the program.
//
//   PeakSearch peak;                 // program-wide
//   SignalMeasurements readings;     // program-wide
//   for (int i = 0; i <= n / 2; ++i) { float v = normalised_power(i, n, averages);
//                                      peak.step(i, v); /* draw the trace */ }
//   measure_signal(readings, power_sum.data(), n, averages, peak.peak_bin,
//                  signal_half_width, effective_rate);
#pragma once

#include <cstdint>

namespace dsp {

// The strongest strict local maximum of a pass: bin j is a candidate when the trace rises
// strictly into it and falls strictly after it; the greatest candidate wins, the lower bin
// between equals; with no candidate above 0 the peak stays where it was.
struct PeakSearch {
    std::int16_t peak_bin = 0;     // p, kept from pass to pass
    float best = 0;                // value of the best candidate of this pass
    float previous_value = 0;      // v of the point before, carried across passes
    int previous_slope = 0;        // -1, 0 or +1, carried across passes

    // One trace point, called for i = 0 .. N/2 in increasing order; i = 0 starts a pass
    // (best = 0).
    void step(int i, float v);
};

// The readings of the last frames. Each field keeps its previous value when the statement
// that sets it faults.
struct SignalMeasurements {
    float signal_sum = 0;          // S = sum of v(p + j), j = -w .. w
    float noise_sum = 0;           // sum of v(p + j) + v(p - j), j = 4w .. 10w
    float noise_reference = 0;     // Nn = noise sum / 12
    float ratio = 0;               // R = S / Nn
    float peak_frequency_hz = 0;   // effective rate * p / N
    float signal_bandwidth_hz = 0; // effective rate * (2w + 1) / N
    float snr_db = 0;              // 10 log10 R
    float signal_marker_db = 0;    // 10 log10((1 + S) / w), on the trace's dB scale
    float noise_marker_db = 0;     // 10 log10((1 + Nn) / w)
};

// Takes the measurements of one frame from the power sums of n-point blocks averaged over
// `averages` blocks (v(k) as normalised_power gives it: bins outside 0 .. n/2 - 1 are 0).
// Each statement runs under the fault rule: a division by w = 0, by Nn = 0 or the
// logarithm of R = 0 leaves the values it would have set as they were.
void measure_signal(SignalMeasurements& readings, const float* sums, int n, int averages,
                    std::int16_t peak_bin, std::int16_t half_width, float rate_hz);

}  // namespace dsp
