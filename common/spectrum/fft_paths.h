// The transform's two instruction-set paths, each giving the bits of the plain loop:
// fft and fft_rounded_products take the AVX2 one where the processor has AVX2 and the SSE2
// one elsewhere. Named here so that each can be run on any machine that has it. Arguments
// and faults as in fft.h.
#pragma once

namespace dsp::fft_paths {

bool avx2_available();

void fft_sse2(float* buffer, int n, int direction);
void fft_sse2(double* buffer, int n, int direction);
void fft_rounded_products_sse2(float* buffer, int n, int direction);

// Only where avx2_available().
void fft_avx2(float* buffer, int n, int direction);
void fft_avx2(double* buffer, int n, int direction);
void fft_rounded_products_avx2(float* buffer, int n, int direction);

}  // namespace dsp::fft_paths
