// The floors recap's picture is held against, on one thread: a stored file read in 128 KiB
// pieces and nothing else ("read"); read, each 512-sample block turned into points and
// transformed by our own double-precision fft ("transform"); read, Hamming-windowed and
// transformed by FFTW's real transform, powers summed ("fftw"). Prints the seconds taken.
//   recap_floor read|transform|fftw FILE [N]
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "spectrum/fft.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: recap_floor read|transform|fftw FILE [N]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int n = argc > 3 ? std::atoi(argv[3]) : 512;
    std::FILE* file = std::fopen(argv[2], "rb");
    if (!file || n < 2 || (n & (n - 1)) != 0) {
        std::fprintf(stderr, "recap_floor: cannot read %s (or N is no power of two)\n", argv[2]);
        return 1;
    }
    const std::size_t piece = std::size_t(128 * 1024 / n) * std::size_t(n);
    std::vector<unsigned char> bytes(piece);
    std::vector<double> points(static_cast<std::size_t>(2 * n + 1)), window(static_cast<std::size_t>(n)),
        sums(static_cast<std::size_t>(n / 2));
    double* real = fftw_alloc_real(std::size_t(n));
    fftw_complex* spectrum = fftw_alloc_complex(std::size_t(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_MEASURE);
    for (int j = 0; j < n; ++j) window[std::size_t(j)] = 0.54 - 0.46 * std::cos(2 * M_PI * j / n);
    double checksum = 0;
    const auto start = std::chrono::steady_clock::now();  // after FFTW's planning
    for (;;) {
        const std::size_t got = std::fread(bytes.data(), 1, piece, file) / std::size_t(n) * std::size_t(n);
        if (got == 0) break;
        for (std::size_t at = 0; at < got && mode != "read"; at += std::size_t(n)) {
            if (mode == "transform") {
                for (int m = 0; m < n; ++m) {
                    points[std::size_t(2 * m + 1)] = double(int(bytes[at + std::size_t(m)]) - 128);
                    points[std::size_t(2 * m + 2)] = 0;
                }
                dsp::fft(points.data(), n, 1);
                checksum += points[3];
            } else {
                for (int m = 0; m < n; ++m)
                    real[m] = double(int(bytes[at + std::size_t(m)]) - 128) * window[std::size_t(m)];
                fftw_execute(plan);
                for (int b = 0; b < n / 2; ++b)
                    sums[std::size_t(b)] += spectrum[b][0] * spectrum[b][0] + spectrum[b][1] * spectrum[b][1];
            }
        }
        checksum += bytes[0];
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(file);
    fftw_destroy_plan(plan);
    fftw_free(real);
    fftw_free(spectrum);
    std::printf("%.3f\n", seconds);
    return checksum == 0.5 ? 3 : 0;  // the checksum keeps the work from being left out
}
