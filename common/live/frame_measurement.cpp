// Measuring a frame of the live spectrum programs.
#include "live/frame_measurement.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/measure_writer.h"
#include "host/program.h"
#include "machine/measured_frame.h"

namespace dsp {

namespace {

// DSP_FULL_SCALE_V, read at the first frame; a value that is no voltage is said once.
const LevelUnit& level_unit() {
    static const LevelUnit unit = [] {
        std::string why;
        const LevelUnit found = level_unit_of(std::getenv("DSP_FULL_SCALE_V"), why);
        if (!why.empty()) {
            std::fprintf(stderr, "%s: %s\n", std::string(running_program_name()).c_str(), why.c_str());
            std::fflush(stderr);
        }
        return found;
    }();
    return unit;
}

}  // namespace

void measure_frame(int bins, double bin_width_hz, int window_kind, const std::function<float(int k)>& power_of_bin,
                   const TracePlace& place) {
    static MeasuredFrame frame;  // kept, so that a frame allocates nothing once the size stands
    frame.power.resize(bins > 0 ? std::size_t(bins) : 0);
    for (int k = 0; k < bins; ++k) frame.power[std::size_t(k)] = power_of_bin(k);
    frame.bin_width_hz = bin_width_hz;
    frame.unit = level_unit();
    frame.tone = measure_tone(frame.power, bin_width_hz, window_kind);
    frame.plot_left = place.left;
    frame.plot_top = place.top;
    frame.plot_right = place.right;
    frame.plot_bottom = place.bottom;
    frame.x_of_bin = place.x_of_bin;
    frame.y_of_power = place.y_of_power;
    write_measure_row(frame.tone, frame.unit);
    show_measured_frame(frame);
}

}  // namespace dsp
