// recap's spectrogram arithmetic: sizes, block counts, window weights, colours, positions.
#include "spectrogram.h"

#include <algorithm>
#include <cmath>

#include "fault.h"
#include "numbers.h"

namespace dsp::recap {

namespace {
constexpr double pi = 3.141592653589793;
constexpr std::string_view window_names = "No window  Hamming    Bla. Harris";
const double c30 = std::cos(30 * pi / 180);
const double s30 = std::sin(30 * pi / 180);  // a hair below 0.5
}  // namespace

// An unknown type is named as no window. Each name fills 11 characters, so type 2 starts at offset
// 11; changing a name's length would shift those after it.
std::string_view window_type_name(int type) {
    if (type < window_none || type > window_blackman_harris) type = window_none;
    return window_names.substr(std::size_t(11 * (type - 1)), 11);
}

double window_gain(int type) {
    if (type == window_hamming) return 1 / 0.54;
    if (type == window_blackman_harris) return 1 / 0.42;
    return 1;
}

int fft_size_for_entry(double entry) {
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(entry >= 1 && entry <= largest_fft_size))
        raise_fault(error_illegal_function_call, "an FFT size must be 1 to 8192");
    // Adding 0.5 before truncation rounds the exponent: 6000 has log2 of about 12.55, giving 13
    // and 8192. The largest entry also stops at 13, so the result stays within the sample array.
    return 1 << int(std::log2(entry) + 0.5);
}

bool sampling_rate_acceptable(double rate_hz) { return std::isfinite(rate_hz) && rate_hz > 0; }

int strip_width_for(int n) { return n < 256 ? round_to_int(1.25 * n) : 0; }

double hamming_weight(int j, int n) { return 0.54 - 0.46 * std::cos(2 * pi * j / n); }

// The weights run from 0.0049 at j = 0 to 1 at j = n / 2.
double blackman_harris_weight(int j, int n) {
    return 0.42323 - 0.49755 * std::cos(2 * pi * j / n) + 0.07922 * std::cos(4 * pi * j / n);
}

WindowTable::WindowTable() {
    hamming_.reserve(largest_fft_size);
    blackman_harris_.reserve(largest_fft_size);
}

// A refused size leaves the previous table intact, because the check precedes the resizing. A new
// size overwrites the weights in place, so pointers taken earlier from weights() no longer see the
// old ones.
void WindowTable::prepare(int n) {
    if (n == n_) return;
    if (n < 1 || n > largest_fft_size)
        raise_fault(error_illegal_function_call, "an FFT size must be 1 to 8192");
    hamming_.resize(std::size_t(n));
    blackman_harris_.resize(std::size_t(n));
    for (int j = 0; j < n; ++j) {
        hamming_[std::size_t(j)] = hamming_weight(j, n);
        blackman_harris_[std::size_t(j)] = blackman_harris_weight(j, n);
    }
    n_ = n;
}

const double* WindowTable::weights(int type) const {
    if (type == window_hamming) return hamming_.data();
    if (type == window_blackman_harris) return blackman_harris_.data();
    return nullptr;
}

// The table must have been prepared for at least n points, since its length is not checked here.
void apply_weights(const double* weights, double* samples, int n) {
    if (!weights) return;
    for (int j = 0; j < n; ++j) samples[2 * j + 1] *= weights[j];
}

int waterfall_row(std::int64_t t) { return int(t % waterfall_rows); }

std::int64_t waterfall_x(std::int64_t t, int b, int n, int strip_width) {
    if (n >= 256) return b + 1;
    // The integer division must come first, to give a whole strip number: t = 1000, b = 3, n = 128
    // and width 160 give strip 2 and x = 320 + 6 + 2 = 328.
    return t / waterfall_rows * strip_width + 2 * b + 2;
}

// Height stops growing at power 200. For t = 10, b = 4 and power 50, x is 13 (12.99) and y is just
// under 102.5 - 5, so 97; an exact 0.5 in place of s30 would make a tie and give 98.
PlotPoint plot_point(std::int64_t t, int b, double power) {
    const int b1 = b + 1;
    const double height = std::min(power / 10, 20.0);
    return {std::int64_t(round_half_even(c30 * double(t + b1))),
            std::int64_t(round_half_even(s30 * double(200 - b1 + t) - height))};
}

}  // namespace dsp::recap
