// The transform as plainly as it can be written, kept as the reference every faster path
// equals bit for bit: the 1-based interleaved buffer, the exchanges into bit-reversed order,
// then the stages with the rotated twiddle factor, every value stored in the buffer's
// precision. Nothing is kept between calls, so each call makes its factors again; the
// faster paths make the same factors once (fft.cpp) and spend only their butterflies.
#include <cmath>

#include "spectrum/fft.h"
#include "spectrum/fft_paths.h"

namespace dsp {
namespace {

// cos and sin of the stage angle, rounded to the buffer's precision.
float rounded_cos(float theta) { return static_cast<float>(std::cos(double(theta))); }
float rounded_sin(float theta) { return static_cast<float>(std::sin(double(theta))); }
double rounded_cos(double theta) { return std::cos(theta); }
double rounded_sin(double theta) { return std::sin(theta); }

// a is 1-based, n = 2N values.
template <class Real>
void exchange_bit_reversed(Real* a, int n) {
    int j = 1;
    for (int i = 1; i <= n - 1; i += 2) {
        if (i < j) {
            Real t = a[i]; a[i] = a[j]; a[j] = t;
            t = a[i + 1]; a[i + 1] = a[j + 1]; a[j + 1] = t;
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j = j - m;
            m = m / 2;
        }
        j = j + m;
    }
}

// round_product is applied to tempr and tempi (the identity for the plain transform).
template <class Real, class RoundProduct>
void plain_fft(Real* a, int points, int direction, Real pi, RoundProduct round_product) {
    fft_paths::check_arguments(points, direction);
    const int n = 2 * points;
    exchange_bit_reversed(a, n);
    int mmax = 2;
    while (n > mmax) {
        const int istep = 2 * mmax;
        const Real theta = (2 * pi) / Real(mmax * direction);
        const Real wpr = rounded_cos(theta);
        const Real wpi = rounded_sin(theta);
        Real wr = 1;
        Real wi = 0;
        for (int m = 1; m <= mmax - 1; m += 2) {
            for (int i = m; i <= n; i += istep) {
                const int j = i + mmax;
                const Real tempr = round_product(Real(wr * a[j] - wi * a[j + 1]));
                const Real tempi = round_product(Real(wr * a[j + 1] + wi * a[j]));
                a[j] = a[i] - tempr;
                a[j + 1] = a[i + 1] - tempi;
                a[i] = a[i] + tempr;
                a[i + 1] = a[i + 1] + tempi;
            }
            const Real wtemp = wr;
            wr = wpr * wr - wpi * wi;
            wi = wpr * wi + wpi * wtemp;
        }
        mmax = istep;
    }
}

template <class Real>
Real kept(Real t) { return t; }

// The nearest 16-bit signed integer, halves to even (the default rounding mode), limited to
// -32768 .. 32767 (a NaN gives -32768).
float rounded_to_int16(float t) {
    const float lowest = fft_paths::lowest_rounded_product;
    const float highest = fft_paths::highest_rounded_product;
    const float limited = t >= lowest ? (t <= highest ? t : highest) : lowest;
    return std::nearbyint(limited);
}

void reference_single(float* buffer, int n, int direction) {
    plain_fft(buffer, n, direction, transform_pi, kept<float>);
}

void reference_rounded_products(float* buffer, int n, int direction) {
    plain_fft(buffer, n, direction, transform_pi, rounded_to_int16);
}

void reference_double(double* buffer, int n, int direction) {
    plain_fft(buffer, n, direction, transform_pi_double, kept<double>);
}

}  // namespace

void reorder_bit_reversed(float* buffer, int n) { exchange_bit_reversed(buffer, 2 * n); }

namespace fft_paths {

const float lowest_rounded_product = -32768.0f;
const float highest_rounded_product = 32767.0f;

const Path reference_path = {"plain loop", reference_single, reference_rounded_products,
                             reference_double};

}  // namespace fft_paths

}  // namespace dsp
