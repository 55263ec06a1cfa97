// The transform's paths, each giving the bits of the plain loop: the plain loop itself
// (fft_reference.cpp), and the kernel of fft.cpp with 16-byte vectors (SSE2 on x86-64, NEON
// on arm64, the compiler's own lowering to whatever the processor has elsewhere) and, on
// x86-64 processors with AVX2, with 32-byte vectors. fft and fft_rounded_products take the
// widest the processor runs. Named here so that each can be run and compared on any machine
// that has it. Arguments and faults as in fft.h.
#pragma once

#include <vector>

namespace dsp::fft_paths {

struct Path {
    const char* name;
    void (*single)(float* buffer, int n, int direction);
    void (*rounded_products)(float* buffer, int n, int direction);
    void (*double_precision)(double* buffer, int n, int direction);
};

// The plain loop, which every other path equals bit for bit.
extern const Path reference_path;
// The kernel with 16-byte vectors, on every processor.
extern const Path vector16_path;
// The kernel with 32-byte vectors, or nullptr where the processor has no AVX2 (or is not
// an x86-64 one).
const Path* vector32_path();
// Every path this processor runs, the plain loop first and the one fft takes last.
std::vector<Path> runnable_paths();

// The range a rounded product is limited to.
extern const float lowest_rounded_product;   // -32768
extern const float highest_rounded_product;  // 32767

// Raises error_illegal_function_call unless n is a power of two from 2 to 8192 and
// direction is +1 or -1.
void check_arguments(int n, int direction);

}  // namespace dsp::fft_paths
