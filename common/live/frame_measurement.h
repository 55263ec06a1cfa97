// The measurements of each frame of linev and logvu, after its drawing: the tone
// measurements of its spectrum (spectrum/tone_measurements.h), a row of DSP_MEASURE, and the
// frame handed to the window for its measurement panel, hold traces and markers. Nothing of
// it is drawn into the screen: snapshots, captures and DSP_SPECTRA stay as they were.
//
//   measure_frame(n / 2, effective_rate / n, window_kind,
//                 [&](int k) { return normalised_power(k, n, blocks); },
//                 {{64, 80, 575, 448}, x_of_bin, y_of_power});
#pragma once

#include <functional>

namespace dsp {

// Where a program's trace stands on the 640 x 480 screen.
struct TracePlace {
    int left = 0, top = 0, right = 0, bottom = 0;  // the plot area, corners included
    std::function<double(int k)> x_of_bin;
    std::function<double(float v)> y_of_power;
};

void measure_frame(int bins, double bin_width_hz, int window_kind, const std::function<float(int k)>& power_of_bin,
                   const TracePlace& place);

}  // namespace dsp
