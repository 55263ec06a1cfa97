// The inner loops of recap's picture, block by block and row by row: bytes to weighted
// points, the bins' powers added into sums, the colours of a block's powers or of mean
// powers. Each gives the very bits of the pass's own expressions (spectrogram.h), written so
// that the compiler's vector extension does two bins or points per operation (SSE2 on
// x86-64, NEON on arm64, plain code elsewhere): no intrinsics, and no division per bin where
// a multiplication gives the same bits.
//
//   load_block_points(bytes, table.weights(window_type), samples, n);   // then fft()
//   add_bin_powers(samples, n, bins, gain, sums);
//   mean_power_colours(sums, blocks, bins, scale, colours);
#pragma once

#include <array>
#include <cstdint>

namespace dsp::recap {

// Points 0 .. n-1 of the 1-based interleaved sample array from n bytes: real part
// (byte - 128) times the weight (weights == nullptr: no window), imaginary part 0; the same
// bits as sample_value() followed by apply_weights().
void load_block_points(const std::uint8_t* bytes, const double* weights, double* samples, int n);

// sums[b] += bin_power(samples, b, n, gain) for b = 0 .. bins - 1, n a power of two (its
// square's reciprocal is exact, so multiplying by it is dividing by n^2).
void add_bin_powers(const double* samples, int n, int bins, double gain, double* sums);

// colours[b] = colour_of_power(sums[b] / blocks, scale) for b = 0 .. bins - 1.
void mean_power_colours(const double* sums, std::int64_t blocks, int bins, double scale, std::uint8_t* colours);

// The colours of --db: colour 15 at the peak power down to colour 1 at range_db below it, 14
// equal steps of dB, each colour the band of mean powers around its level. thresholds are
// the 14 powers where one colour gives way to the next (decibel_thresholds); a power of 0,
// or NaN, is colour 1.
std::array<double, 14> decibel_thresholds(double peak_power, double range_db);
// The level in dB below the peak that colour c (1 .. 15) stands for: (c - 15) range / 14.
double decibel_level_of_colour(int c, double range_db);
void decibel_colours(const double* sums, std::int64_t blocks, int bins, const std::array<double, 14>& thresholds,
                     std::uint8_t* colours);

}  // namespace dsp::recap
