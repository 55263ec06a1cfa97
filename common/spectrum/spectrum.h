// From a captured block to a spectrum: the window functions, the accumulation of the bin
// powers |X(k)|^2 into power_sum over the blocks of one frame, the normalised power
// v(k) = power_sum(k) / (M N^2) the displays read, and the clearing between frames.
// Window coefficients are computed afresh for every block (no table), in single precision,
// from the argument (pi * 2 * m) / N.
//
//   apply_window(window_kind, transform_size);      // 0 none, 1 Hamming, 2 Blackman-Harris
//   fft(transform_size, 1);
//   accumulate_power(transform_size);               // bins 0 .. N/2 - 1 into power_sum
//   float v = normalised_power(k, transform_size, averages);
//   clear_power_sum(transform_size);                // positions 0 .. N/2
#pragma once

#include <cstdint>
#include <string_view>

namespace dsp {

// The window kinds, as the W command cycles them.
constexpr std::int16_t window_none = 0;
constexpr std::int16_t window_hamming = 1;
constexpr std::int16_t window_blackman_harris = 2;

// The readout name of a window kind, 20 characters each so that one overwrites the other:
// "No window           ", "Hamming window      ", "Black. Harris Window".
// Any other kind reads as "No window           ".
std::string_view window_name(int kind);

// The coefficient of point m of an n-point window: Hamming 1 - 0.851852 cos theta (the usual
// 0.54 - 0.46 cos theta over 0.54, mean 1); Blackman-Harris (0.42323 - 0.49755 cos theta
// + 0.07922 cos 2 theta) / 0.42, theta rounded to single precision first.
float hamming_coefficient(int m, int n);
float blackman_harris_coefficient(int m, int n);

// Multiply the real and the imaginary part of points 0 .. n-1 by the window.
void apply_hamming(std::int16_t n);                   // transform_buffer
void apply_blackman_harris(std::int16_t n);           // transform_buffer
void apply_hamming(float* buffer, int n);
void apply_blackman_harris(float* buffer, int n);
// 1 applies Hamming, 2 Blackman-Harris, anything else nothing.
void apply_window(std::int16_t kind, std::int16_t n);            // transform_buffer
void apply_window(std::int16_t kind, float* buffer, int n);

// sums(k) += A(2k + 1)^2 + A(2k + 2)^2 for k = 0 .. n/2 - 1 (the coefficients N/2 .. N-1
// of a real block mirror these and are not used).
void accumulate_power(std::int16_t n);                // transform_buffer into power_sum
void accumulate_power(const float* buffer, float* sums, int n);

// v(k) = sums(k) / (averages n^2) in single precision. Bins outside 0 .. n/2 - 1 (and
// outside the 16384 positions of power_sum) read as 0, so measurement bands that run off
// the spectrum add nothing and never see sums left from a larger n.
float normalised_power(const float* sums, int k, int n, int averages);
float normalised_power(int k, std::int16_t n, std::int16_t averages);  // power_sum

// Sets positions 0 .. n/2 of the sums to 0 (n being the transform size now in force).
void clear_power_sum(std::int16_t n);                 // power_sum
void clear_power_sum(float* sums, int n);

}  // namespace dsp
