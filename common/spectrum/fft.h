// The in-place radix-2 complex transform of every display program: decimation in time,
// bit-reversed reordering first, then log2 N butterfly stages whose twiddle factor starts at
// 1 and is advanced by a plain rotation with one cosine and one sine per stage. Unscaled,
// positive exponent for direction +1:  X(k) = sum over m of x(m) e^(+2 pi i direction m k / N).
// The rotated factors of every stage are made once per run of the program, on the first
// transform, and kept: a transform then costs only its butterflies, with the same bits.
// Several stages go through the points in one sweep, and the reordering does the first
// three on the way. The butterflies run as many points per operation as a vector register
// holds (16 bytes on every processor, 32 on x86-64 with AVX2), again with the same bits as
// the plain loop, which stays beside them as the reference (fft_paths.h). A thread's first
// transform of 64 points or more takes a work area (64 KiB in single, 128 KiB in double
// precision) that the thread keeps; no transform allocates after that.
//
// Buffers use the 1-based interleaved layout of transform_buffer: point m's real part at
// position 2m + 1, its imaginary part at 2m + 2; position 0 and positions above 2N are
// neither read nor written. Every stored value is rounded to the buffer's precision, so the
// results are the same bit for bit on every machine (the file is built without FMA
// contraction).
//
//   fft(transform_size, 1);                    // transform_buffer, single precision
//   fft(block.data(), 64, -1);                 // any float buffer of at least 2N + 1 values
//   fft_rounded_products(buffer, 512, 1);      // butterfly products rounded to 16-bit integers
//   fft(samples_double, 512, 1);               // the same steps in double precision
#pragma once

#include <cstdint>

namespace dsp {

// Single-precision pi of the transform and the windows.
constexpr float transform_pi = 3.1415927f;
// Double-precision pi of the double-precision transform.
constexpr double transform_pi_double = 3.141592653589793;

// Transforms points 0 .. n-1 of transform_buffer in place. n is a power of two, 2 to 8192;
// direction is +1 or -1. Any other size or direction is a fault (error_illegal_function_call),
// on every overload below as well.
void fft(std::int16_t n, std::int16_t direction);

// The same transform on any single-precision buffer (positions 1 .. 2n are used).
void fft(float* buffer, int n, int direction);

// The same steps, but in every butterfly the two products of the second point with the
// twiddle factor (tempr, tempi) are rounded to the nearest 16-bit signed integer, halves to
// even, before they are subtracted from and added to the points; the points stay single
// precision. Products beyond -32768 .. 32767 are limited to that range, so a loud signal
// clips the spectrum instead of ending the program.
void fft_rounded_products(float* buffer, int n, int direction);
void fft_rounded_products(std::int16_t n, std::int16_t direction);  // on transform_buffer

// The same steps carried out in double precision throughout, with the double-precision pi.
void fft(double* buffer, int n, int direction);

// The first step of the transform alone: exchanges points 0 .. n-1 into bit-reversed order
// (for n = 8: 0, 4, 2, 6, 1, 5, 3, 7).
void reorder_bit_reversed(float* buffer, int n);

}  // namespace dsp
