// The double-precision transform's two instruction-set paths, each giving the bits of the
// plain loop: fft(double*, n, direction) takes the AVX2 one where the processor has AVX2
// and the SSE2 one elsewhere. Named here so that each can be run on any machine that has it.
#pragma once

namespace dsp::fft_paths {

bool avx2_available();
void fft_sse2(double* buffer, int n, int direction);
void fft_avx2(double* buffer, int n, int direction);  // only where avx2_available()

}  // namespace dsp::fft_paths
