// What a lab user reads off one displayed spectrum: the strongest tone (its frequency
// refined between bins by a parabola through the dB values of its bin and the two beside it,
// and its level), and of that tone as the fundamental the harmonic distortion (harmonics 2 to
// 10 below half the rate), THD+N, SINAD, the SNR without the harmonics and the noise floor
// (the median of the bins in dB). Levels are in dB against full scale: a sine from byte 0 to
// byte 255 (amplitude 127.5), whose bin holds v = 127.5^2 / 4 without a window (the windows
// have a mean of 1, so a sine keeps its level under each).
//
//   std::vector<float> v(n / 2);  // v(k) as normalised_power gives it
//   const ToneMeasurements tone = measure_tone(v, rate_hz / n, window_kind);
//   if (tone.found) ... tone.peak_hz, tone.thd_percent, tone.sinad_db ...
//
// The power of a tone is the sum of the bins of the window's main lobe around its peak bin
// (1 bin either side without a window, 2 with Hamming, 3 with Blackman-Harris), so a tone
// between two bins is counted whole. The bins of the main lobe around 0 Hz (the converter's
// offset) belong to no tone and to no noise.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dsp {

// v of a full-scale sine on its bin: 127.5^2 / 4.
constexpr double full_scale_bin_power = 127.5 * 127.5 / 4.0;

// Bins either side of a tone's peak bin that its main lobe covers under the window.
int main_lobe_half_width(int window_kind);

// The level of a bin power in dB against full scale (-infinity for 0).
double dbfs_of_power(double v);

// The peak of bin k refined by the parabola through the dB values of bins k - 1, k, k + 1:
// the offset d = (a - c) / (2 (a - 2b + c)) in bins (within +-0.5) and the level b - (a - c) d / 4
// at the vertex. A bin at an edge, or a flat or upward neighbourhood, is taken as it stands.
struct RefinedPeak {
    double bin = 0;       // k + d
    double level_db = 0;  // dBFS at the vertex
};
RefinedPeak refine_peak(std::span<const float> v, int k);

struct ToneMeasurements {
    bool found = false;             // a tone above -100 dBFS stands outside the bins around 0 Hz
    int peak_bin = 0;               // the strongest bin
    double peak_hz = 0;             // refined
    double peak_db = 0;             // dBFS, refined
    double fundamental_power = 0;   // P_1, the main lobe's sum
    double harmonic_power = 0;      // the sum of P_h, h = 2 .. 10 below half the rate
    double total_power = 0;         // every bin but those around 0 Hz
    int harmonics = 0;              // how many harmonics lay below half the rate
    double thd_percent = 0;         // 100 sqrt(sum P_h / P_1)
    double thd_db = 0;              // 10 log10(sum P_h / P_1)
    double thd_n_percent = 0;       // 100 sqrt((P_total - P_1) / P_1)
    double thd_n_db = 0;            // 10 log10((P_total - P_1) / P_1)
    double sinad_db = 0;            // 10 log10(P_total / (P_total - P_1))
    double snr_db = 0;              // 10 log10(P_1 / (P_total - P_1 - sum P_h))
    double noise_floor_db = 0;      // dBFS of the median bin
};

// The measurements of the spectrum v (bins 0 .. v.size() - 1, bin_width_hz apart, bin 0 at
// 0 Hz) taken under window_kind (0 none, 1 Hamming, 2 Blackman-Harris). Quantities whose
// power is 0 come out infinite (a pure tone has no noise: SINAD +infinity).
ToneMeasurements measure_tone(std::span<const float> v, double bin_width_hz, int window_kind);

// Levels in dBV and volts rms, for a converter whose full scale (byte 0 to 255) is
// +-full_scale_v at its input: a dBFS level plus 20 log10(full_scale_v / sqrt 2).
struct LevelUnit {
    double full_scale_v = 0;  // 0: levels stay in dBFS
    bool volts() const { return full_scale_v > 0; }
    double offset_db() const;                   // added to a dBFS level
    double level_db(double dbfs) const { return dbfs + offset_db(); }
    double rms_volts(double dbfs) const;        // the rms voltage of a sine at that level
    const char* name() const { return volts() ? "dBV" : "dBFS"; }
};

// DSP_FULL_SCALE_V as given: a positive number of volts, or unit 0 with why set ("" when
// text is empty).
LevelUnit level_unit_of(const char* text, std::string& why);

}  // namespace dsp
