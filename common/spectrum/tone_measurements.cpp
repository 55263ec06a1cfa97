// The tone measurements of one spectrum: peak, harmonics, noise, and the level units.
#include "spectrum/tone_measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "spectrum/spectrum.h"

namespace dsp {

namespace {

constexpr int last_harmonic = 10;
// The bins of 8-bit samples hold their rounding noise some -86 dBFS down at the largest
// transform; a peak far below that is the transform's own rounding (of a constant, say).
constexpr double no_tone_below_dbfs = -100;

double ratio_db(double numerator, double denominator) {
    if (denominator <= 0) return numerator > 0 ? std::numeric_limits<double>::infinity() : std::nan("");
    if (numerator <= 0) return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(numerator / denominator);
}

double ratio_percent(double power_ratio_db) { return 100.0 * std::pow(10.0, power_ratio_db / 20.0); }

// The sum of the main lobe around bin centre, bins first .. size - 1 only, each bin counted
// for one tone at most.
double lobe_power(std::span<const float> v, int centre, int half_width, int first, std::vector<bool>& taken) {
    double sum = 0;
    const int last = int(v.size()) - 1;
    for (int k = std::max(first, centre - half_width); k <= std::min(last, centre + half_width); ++k) {
        if (taken[std::size_t(k)]) continue;
        taken[std::size_t(k)] = true;
        sum += double(v[std::size_t(k)]);
    }
    return sum;
}

}  // namespace

int main_lobe_half_width(int window_kind) {
    if (window_kind == window_hamming) return 2;
    if (window_kind == window_blackman_harris) return 3;
    return 1;
}

double dbfs_of_power(double v) {
    return v > 0 ? 10.0 * std::log10(v / full_scale_bin_power) : -std::numeric_limits<double>::infinity();
}

RefinedPeak refine_peak(std::span<const float> v, int k) {
    RefinedPeak peak{double(k), dbfs_of_power(double(v[std::size_t(k)]))};
    if (k < 1 || k + 1 >= int(v.size())) return peak;
    const double a = dbfs_of_power(double(v[std::size_t(k - 1)])), b = peak.level_db,
                 c = dbfs_of_power(double(v[std::size_t(k + 1)]));
    if (!std::isfinite(a) || !std::isfinite(c)) return peak;  // a neighbour without power
    const double curvature = a - 2.0 * b + c;
    if (!(curvature < 0)) return peak;
    const double d = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
    peak.bin = k + d;
    peak.level_db = b - 0.25 * (a - c) * d;
    return peak;
}

ToneMeasurements measure_tone(std::span<const float> v, double bin_width_hz, int window_kind) {
    ToneMeasurements tone;
    const int size = int(v.size());
    const int lobe = main_lobe_half_width(window_kind);
    const int first = lobe + 1;  // the bins around 0 Hz belong to the converter's offset
    if (size <= first) return tone;

    int peak = first;
    for (int k = first; k < size; ++k)
        if (v[std::size_t(k)] > v[std::size_t(peak)]) peak = k;
    double total = 0;
    for (int k = first; k < size; ++k) total += double(v[std::size_t(k)]);
    std::vector<float> levels(v.begin() + first, v.end());
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
    tone.noise_floor_db = dbfs_of_power(double(levels[levels.size() / 2]));
    tone.total_power = total;
    if (!(dbfs_of_power(double(v[std::size_t(peak)])) > no_tone_below_dbfs)) return tone;

    tone.found = true;
    tone.peak_bin = peak;
    const RefinedPeak refined = refine_peak(v, peak);
    tone.peak_hz = refined.bin * bin_width_hz;
    tone.peak_db = refined.level_db;

    std::vector<bool> taken(std::size_t(size), false);
    tone.fundamental_power = lobe_power(v, peak, lobe, first, taken);
    for (int h = 2; h <= last_harmonic; ++h) {
        const double expected = h * refined.bin;
        if (expected + 0.5 >= size) break;  // at or above half the rate
        // The harmonic's peak bin: the strongest of the bins around where it is due, as the
        // refined fundamental is known to a fraction of a bin only.
        const int due = int(std::lround(expected));
        int at = std::min(due, size - 1);
        for (int k = std::max(first, due - 1); k <= std::min(size - 1, due + 1); ++k)
            if (v[std::size_t(k)] > v[std::size_t(at)]) at = k;
        tone.harmonic_power += lobe_power(v, at, lobe, first, taken);
        ++tone.harmonics;
    }

    const double p1 = tone.fundamental_power, rest = total - p1;
    tone.thd_db = ratio_db(tone.harmonic_power, p1);
    tone.thd_percent = ratio_percent(tone.thd_db);
    tone.thd_n_db = ratio_db(rest, p1);
    tone.thd_n_percent = ratio_percent(tone.thd_n_db);
    tone.sinad_db = ratio_db(total, rest);
    tone.snr_db = ratio_db(p1, rest - tone.harmonic_power);
    return tone;
}

double LevelUnit::offset_db() const { return volts() ? 20.0 * std::log10(full_scale_v / std::sqrt(2.0)) : 0.0; }

double LevelUnit::rms_volts(double dbfs) const { return full_scale_v / std::sqrt(2.0) * std::pow(10.0, dbfs / 20.0); }

LevelUnit level_unit_of(const char* text, std::string& why) {
    why.clear();
    LevelUnit unit;
    if (!text || !*text) return unit;
    char* end = nullptr;
    const double volts = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(volts) || volts <= 0) {
        why = std::string("DSP_FULL_SCALE_V=") + text + " is not a positive number of volts; levels are in dBFS";
        return unit;
    }
    unit.full_scale_v = volts;
    return unit;
}

}  // namespace dsp
