// What a measuring program (linev, logvu) hands the display with each frame besides its
// screen: the frame's bin powers, where its trace stands on the screen, the level unit and
// the measurements. A window draws the measurement panel, the hold traces and the markers
// from it in places of its own, never into the screen memory; the headless and terminal
// screens take no notice of it.
//
//   MeasuredFrame frame{power, rate_hz / n, unit, tone, {64, 80, 575, 448}, x_of_bin, y_of_power};
//   show_measured_frame(frame);
#pragma once

#include <functional>
#include <vector>

#include "spectrum/tone_measurements.h"

namespace dsp {

struct MeasuredFrame {
    std::vector<float> power;     // v(k) of bins 0 .. N/2 - 1
    double bin_width_hz = 0;
    LevelUnit unit;
    ToneMeasurements tone;
    // The plot area in 640 x 480 screen pixels, both corners included: clicks inside it set
    // markers, and the hold traces are clipped to it.
    int plot_left = 0, plot_top = 0, plot_right = 0, plot_bottom = 0;
    // Where the trace stands: the screen x of bin k and the screen y of a bin power, as the
    // program draws them with its settings now.
    std::function<double(int k)> x_of_bin;
    std::function<double(float v)> y_of_power;
};

// Hands the frame to the screen in use (machine.cpp).
void show_measured_frame(const MeasuredFrame& frame);

}  // namespace dsp
