// Windows, power accumulation, normalisation and clearing of the bin powers. Everything is
// single precision and evaluated left to right as written, without FMA contraction, so a
// spectrum is the same bit for bit on every machine.
#include "spectrum/spectrum.h"

#include <array>
#include <cmath>

#include "spectrum/fft.h"
#include "live/live_state.h"

namespace dsp {
namespace {

// The window argument (pi * 2 * m) / N, in single precision.
float window_angle(int m, int n) {
    return (transform_pi * 2.0f * static_cast<float>(m)) / static_cast<float>(n);
}

float single_cos(float theta) { return static_cast<float>(std::cos(double(theta))); }

// A window's coefficients for the last N it was applied at: every block of a run is weighted
// alike, so the cosines are worked out once per N, not once per block.
struct CoefficientTable {
    static constexpr int largest_n = 8192;
    int n = 0;
    std::array<float, largest_n> values{};
};

template <class Coefficient>
void apply_coefficients(float* buffer, int n, Coefficient coefficient, CoefficientTable& table) {
    if (n < 1 || n > CoefficientTable::largest_n) {
        for (int m = 0; m < n; ++m) {
            const float w = coefficient(m, n);
            buffer[2 * m + 1] *= w;
            buffer[2 * m + 2] *= w;
        }
        return;
    }
    if (table.n != n) {
        for (int m = 0; m < n; ++m) table.values[std::size_t(m)] = coefficient(m, n);
        table.n = n;
    }
    for (int m = 0; m < n; ++m) {
        const float w = table.values[std::size_t(m)];
        buffer[2 * m + 1] *= w;
        buffer[2 * m + 2] *= w;
    }
}

CoefficientTable hamming_table, blackman_harris_table;

}  // namespace

std::string_view window_name(int kind) {
    switch (kind) {
    case window_hamming: return "Hamming window      ";
    case window_blackman_harris: return "Black. Harris Window";
    default: return "No window           ";
    }
}

float hamming_coefficient(int m, int n) {
    return 1.0f - 0.851852f * single_cos(window_angle(m, n));
}

float blackman_harris_coefficient(int m, int n) {
    const float theta = window_angle(m, n);
    return (0.42323f - 0.49755f * single_cos(theta) + 0.07922f * single_cos(2.0f * theta)) /
           0.42f;
}

void apply_hamming(float* buffer, int n) { apply_coefficients(buffer, n, hamming_coefficient, hamming_table); }

void apply_blackman_harris(float* buffer, int n) {
    apply_coefficients(buffer, n, blackman_harris_coefficient, blackman_harris_table);
}

void apply_hamming(std::int16_t n) { apply_hamming(transform_buffer.data(), n); }

void apply_blackman_harris(std::int16_t n) { apply_blackman_harris(transform_buffer.data(), n); }

void apply_window(std::int16_t kind, float* buffer, int n) {
    if (kind == window_hamming) apply_hamming(buffer, n);
    if (kind == window_blackman_harris) apply_blackman_harris(buffer, n);
}

void apply_window(std::int16_t kind, std::int16_t n) {
    apply_window(kind, transform_buffer.data(), n);
}

void accumulate_power(const float* buffer, float* sums, int n) {
    for (int k = 0; k < n / 2; ++k) {
        const float re = buffer[2 * k + 1];
        const float im = buffer[2 * k + 2];
        sums[k] = sums[k] + re * re + im * im;
    }
}

void accumulate_power(std::int16_t n) {
    accumulate_power(transform_buffer.data(), power_sum.data(), n);
}

float normalised_power(const float* sums, int k, int n, int averages) {
    if (k < 0 || k >= n / 2 || k >= int(power_sum.size())) return 0.0f;
    const float n_points = static_cast<float>(n);
    return sums[k] / (static_cast<float>(averages) * (n_points * n_points));
}

float normalised_power(int k, std::int16_t n, std::int16_t averages) {
    return normalised_power(power_sum.data(), k, n, averages);
}

void clear_power_sum(float* sums, int n) {
    for (int k = 0; k <= n / 2 && k < int(power_sum.size()); ++k) sums[k] = 0.0f;
}

void clear_power_sum(std::int16_t n) { clear_power_sum(power_sum.data(), n); }

}  // namespace dsp
