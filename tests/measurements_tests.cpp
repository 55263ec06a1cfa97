// The peak search over a trace pass and the per-frame readings: which bin wins, the bands
// summed, bands that run off the spectrum, and readings that keep their previous values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "spectrum/measurements.h"

namespace dsp {
namespace {

constexpr int n = 1024;
constexpr float n_squared = float(n) * float(n);

// One trace pass over v(0) .. v(N/2); v(N/2) is 0 as in every displayed spectrum.
void run_pass(PeakSearch& peak, std::vector<float> v) {
    v.resize(n / 2 + 1, 0.0f);
    v[n / 2] = 0.0f;
    for (int i = 0; i <= n / 2; ++i) peak.step(i, v[i]);
}

TEST(PeakSearch, StrongestStrictLocalMaximumWins) {
    struct Case {
        const char* name;
        std::function<void(std::vector<float>&)> shape;  // on a flat spectrum of 1
        int expected;
    };
    const Case cases[] = {
        {"bump at 100 beats a lower one at 300",
         [](auto& v) { v[99] = 2; v[100] = 50; v[101] = 3; v[300] = 20; }, 100},
        {"equal maxima at 40 and 90: the lower bin",
         [](auto& v) { v[40] = 30; v[90] = 30; }, 40},
        {"flat top at 50 and 51 is no candidate",
         [](auto& v) { v[49] = 5; v[50] = 60; v[51] = 60; v[52] = 5; v[200] = 10; }, 200},
        {"bin 0 falling into bin 1", [](auto& v) { v[0] = 9; v[1] = 4; }, 0},
        {"rising into the last bin", [](auto& v) { v[511] = 7; }, 511},
    };
    for (const Case& c : cases) {
        PeakSearch peak;
        peak.peak_bin = 333;
        run_pass(peak, std::vector<float>(n / 2, 1.0f));  // a pass with no candidate first
        EXPECT_EQ(peak.peak_bin, 333) << c.name;
        std::vector<float> v(n / 2, 1.0f);
        c.shape(v);
        run_pass(peak, v);
        EXPECT_EQ(peak.peak_bin, c.expected) << c.name;
    }
}

TEST(PeakSearch, AnEmptySpectrumKeepsTheLastPeakAndEachPassStartsAfresh) {
    PeakSearch peak;
    std::vector<float> v(n / 2, 0.0f);
    v[100] = 50;
    run_pass(peak, v);
    EXPECT_EQ(peak.peak_bin, 100);
    run_pass(peak, std::vector<float>(n / 2, 0.0f));
    EXPECT_EQ(peak.peak_bin, 100);
    // A weaker peak in a later pass still wins: best does not carry over.
    v.assign(n / 2, 0.0f);
    v[250] = 1;
    run_pass(peak, v);
    EXPECT_EQ(peak.peak_bin, 250);
}

// Power sums of an N = 1024 frame of one block whose normalised powers are v; positions
// from N/2 on hold left-overs of a larger N that must not count.
std::vector<float> sums_of(const std::vector<float>& v) {
    std::vector<float> sums(16384, 999.0f * n_squared);
    for (std::size_t k = 0; k < v.size(); ++k) sums[k] = v[k] * n_squared;
    return sums;
}

SignalMeasurements measured(const std::vector<float>& v, int p, int w,
                            SignalMeasurements before = {}) {
    const std::vector<float> sums = sums_of(v);
    measure_signal(before, sums.data(), n, 1, std::int16_t(p), std::int16_t(w), 10000.0f);
    return before;
}

TEST(Measurements, ReadingsOfTheStartSettings) {
    std::vector<float> v(n / 2, 1.0f);
    v[200] = 41.0f;
    const SignalMeasurements r = measured(v, 200, 2);
    EXPECT_FLOAT_EQ(r.signal_sum, 45.0f);
    EXPECT_FLOAT_EQ(r.noise_sum, 26.0f);  // bins 188 .. 192 and 208 .. 220, 13 each side
    EXPECT_FLOAT_EQ(r.noise_reference, 26.0f / 12);
    EXPECT_FLOAT_EQ(r.ratio, 45.0f * 12 / 26);
    EXPECT_NEAR(r.snr_db, 10 * std::log10(45.0 * 12 / 26), 1e-5);
    EXPECT_NEAR(r.signal_marker_db, 10 * std::log10(46.0 / 2), 1e-5);  // divided by w
    EXPECT_NEAR(r.noise_marker_db, 10 * std::log10((1 + 26.0 / 12) / 2), 1e-5);
    EXPECT_FLOAT_EQ(r.peak_frequency_hz, 1953.125f);
    EXPECT_NEAR(r.signal_bandwidth_hz, 48.8, 0.05);
    EXPECT_FLOAT_EQ(measured(v, 100, 2).peak_frequency_hz, 976.5625f);  // shown as 977
}

TEST(Measurements, BandsCoverTheirBinsAndNothingOutsideTheSpectrum) {
    struct Case { int p; int w; float signal; float noise; };
    // A flat spectrum of 1, except 1000 just outside the noise bands of w = 11 at p = 200.
    std::vector<float> v(n / 2, 1.0f);
    for (int bin : {200 - 111, 200 - 43, 200 + 43, 200 + 111}) v[bin] = 1000.0f;
    const Case cases[] = {
        {200, 11, 23, 2 * 67},  // G from 10 to 11: noise bands 44 .. 110 bins from the peak
        {5, 2, 5, 13},          // lower noise band below bin 0
        {505, 2, 5, 13},        // upper noise band above N/2
        {511, 2, 3, 13},        // signal band reaching N/2 and beyond
        {0, 0, 1, 2},           // w = 0: the peak bin alone, twice in the noise sum
    };
    for (const Case& c : cases) {
        const SignalMeasurements r = measured(v, c.p, c.w);
        EXPECT_FLOAT_EQ(r.signal_sum, c.signal) << c.p << ", " << c.w;
        EXPECT_FLOAT_EQ(r.noise_sum, c.noise) << c.p << ", " << c.w;
    }
}

TEST(Measurements, ReadingsThatCannotBeFormedKeepThePreviousFrames) {
    SignalMeasurements before;
    before.ratio = 123.0f;
    before.snr_db = -55.0f;
    before.signal_marker_db = -66.0f;
    before.noise_marker_db = -77.0f;

    // w = 0: the ratio is 6 for any peak; the marker levels divide by w and stay.
    std::vector<float> v(n / 2, 1.0f);
    v[300] = 8.0f;
    SignalMeasurements r = measured(v, 300, 0, before);
    EXPECT_FLOAT_EQ(r.ratio, 6.0f);
    EXPECT_NEAR(r.snr_db, 7.78, 0.005);
    EXPECT_EQ(r.signal_marker_db, -66.0f);
    EXPECT_EQ(r.noise_marker_db, -77.0f);
    EXPECT_FLOAT_EQ(r.signal_bandwidth_hz, 10000.0f / 1024);

    // No power in the noise bands: the ratio stands, so the SNR is the previous frame's.
    v.assign(n / 2, 0.0f);
    for (int bin = 298; bin <= 302; ++bin) v[bin] = 4.0f;
    r = measured(v, 300, 2, before);
    EXPECT_EQ(r.noise_reference, 0.0f);
    EXPECT_EQ(r.ratio, 123.0f);
    EXPECT_NEAR(r.snr_db, 10 * std::log10(123.0), 1e-4);
    EXPECT_NEAR(r.signal_marker_db, 10 * std::log10(21.0 / 2), 1e-5);

    // No power in the signal band: the ratio is 0 and the SNR is not updated.
    v.assign(n / 2, 0.0f);
    v[290] = 12.0f;
    r = measured(v, 300, 2, before);
    EXPECT_EQ(r.ratio, 0.0f);
    EXPECT_EQ(r.snr_db, -55.0f);
    EXPECT_NEAR(r.noise_marker_db, 10 * std::log10(2.0 / 2), 1e-6);
}

}  // namespace
}  // namespace dsp
