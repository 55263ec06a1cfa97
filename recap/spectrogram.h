// recap's spectrogram arithmetic: the FFT size an entry asks for, the strip width, the number
// of blocks in a stored file, the window weights (kept in a table per size), the power and
// colour of a bin, and where a bin lands in the waterfall and in the 3D time/frequency plot.
// Everything is double precision; the file is built without FMA contraction, so the table
// holds the very bits the expressions give point by point.
//
//   const int n = fft_size_for_entry(724);              // 512
//   WindowTable table;  table.prepare(n);
//   apply_weights(table.weights(window_hamming), samples, n);
//   fft(samples, n, 1);
//   const int c = colour_of_power(bin_power(samples, b, n, window_gain(window_hamming)), s);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dsp::recap {

// The sample array holds 8192 complex points after its unused position 0.
constexpr int largest_fft_size = 8192;
constexpr int sample_array_size = 2 * largest_fft_size + 1;
// The waterfall's rows 0 .. 459; block 460 is drawn on row 0 again.
constexpr int waterfall_rows = 460;
constexpr int screen_width = 640;

// The window types as the dialogue numbers them (N, H, B) and the W key cycles them.
constexpr int window_none = 1;
constexpr int window_hamming = 2;
constexpr int window_blackman_harris = 3;
constexpr int next_window_type(int type) { return type % 3 + 1; }
// "No window  ", "Hamming    ", "Bla. Harris" (11 characters each).
std::string_view window_type_name(int type);
// The gain the power is multiplied by, the weights being used as they stand:
// 1, 1 / 0.54, 1 / 0.42.
double window_gain(int type);

// The power of two nearest to the entry on a log scale: 2 ^ int(log2(entry) + 0.5)
// (724 gives 512, 725 gives 1024). The entry must be 1 to 8192.
int fft_size_for_entry(double entry);
// A sampling rate recap can work with: a finite number above 0 Hz (the dialogue's entry 0,
// which stands for 10000, is taken before this check).
bool sampling_rate_acceptable(double rate_hz);

// round(1.25 n), ties to even, for n < 256 (the waterfall's strips); 0 from 256 on.
int strip_width_for(int n);

// The weights of point j of an n-point block: 0.54 - 0.46 cos(2 pi j / n) and
// 0.42323 - 0.49755 cos(2 pi j / n) + 0.07922 cos(4 pi j / n), pi = 3.141592653589793.
double hamming_weight(int j, int n);
double blackman_harris_weight(int j, int n);

// Both windows' weights for one size, computed once by the expressions above.
class WindowTable {
public:
    WindowTable();  // room for the largest size, so a pass allocates nothing
    void prepare(int n);
    int size() const { return n_; }
    // The weights of points 0 .. n-1, or nullptr for no window.
    const double* weights(int type) const;

private:
    int n_ = 0;
    std::vector<double> hamming_, blackman_harris_;
};

// Multiplies the real part of points 0 .. n-1 (positions 2j + 1) by the weights; the
// imaginary parts stay 0. Does nothing for weights == nullptr.
void apply_weights(const double* weights, double* samples, int n);

// P = (Re^2 + Im^2) / n^2 * gain of point b of the transformed block.
inline double bin_power(const double* samples, int b, int n, double gain) {
    const double re = samples[2 * b + 1], im = samples[2 * b + 2];
    return (re * re + im * im) / (double(n) * double(n)) * gain;
}

// The smaller of 15 and round(max(scale * P, 1)), ties to even: 1 to 15. Inline, without
// a library call or a branch: it runs for every bin of every block. Adding and taking away
// 2^52 rounds a value of 1 to 15 to the nearest integer, ties to even, in the default
// rounding mode.
inline int colour_of_power(double power, double scale) {
    const double level = scale * power;
    double limited = level < 15 ? level : 15;  // NaN gives 15
    limited = limited > 1 ? limited : 1;
    constexpr double two_to_52 = 4503599627370496.0;
    return int((limited + two_to_52) - two_to_52);
}
// The colours of bins 0 .. bins - 1 (bins at most n/2) of a transformed block of n points,
// in one loop with no call in it.
void bin_colours(const double* samples, int n, int bins, double gain, double scale, std::uint8_t* colours);

// The colour scale when recap starts: 0.1 in single precision, widened.
constexpr double initial_colour_scale = double(0.1f);

// Waterfall: the row of block t and the first of the pixels of bin b (n >= 256: one pixel
// at b + 1; n < 256: two pixels from strip * W + 2b + 2, strip = t div 460). Pixels at
// x > 639 are not drawn.
int waterfall_row(std::int64_t t);
std::int64_t waterfall_x(std::int64_t t, int b, int n, int strip_width);

// 3D plot: the point of bin b of block t with power P: X = round(c30 (t + b + 1)),
// Y = round(s30 (200 - (b + 1) + t) - min(P / 10, 20)), c30 and s30 of 30 degrees.
struct PlotPoint {
    std::int64_t x = 0, y = 0;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};
PlotPoint plot_point(std::int64_t t, int b, double power);

}  // namespace dsp::recap
