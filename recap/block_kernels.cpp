// Two doubles to a vector (16 bytes, what every processor's vector registers hold). Each
// lane computes what the scalar expression computes, operation for operation, so the bits
// are the scalar ones; the file is built without FMA contraction as the rest.
#include "block_kernels.h"

#include <cmath>
#include <cstring>

#include "spectrogram.h"

namespace dsp::recap {

namespace {

typedef double Pair __attribute__((vector_size(16)));
typedef std::int64_t WholePair __attribute__((vector_size(16)));

Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// Points b and b + 1 of a transformed block: (Re^2 + Im^2) / n^2 * gain of each.
Pair powers_of_two_bins(const double* samples, int b, Pair reciprocal, Pair gain) {
    const Pair first = load(samples + 2 * b + 1), second = load(samples + 2 * b + 3);
    const Pair re = __builtin_shufflevector(first, second, 0, 2);
    const Pair im = __builtin_shufflevector(first, second, 1, 3);
    return (re * re + im * im) * reciprocal * gain;
}

// colour_of_power for two levels at once: at most 15 (a NaN gives 15), at least 1, rounded
// to the nearest integer, ties to even, by adding 2^52: the sum's low bits are then the
// integer itself, and its low byte the colour.
WholePair colours_of_levels(Pair level) {
    const Pair fifteen = {15, 15}, one = {1, 1}, two_to_52 = {4503599627370496.0, 4503599627370496.0};
    Pair limited = level < fifteen ? level : fifteen;
    limited = limited > one ? limited : one;
    WholePair bits;
    const Pair rounded = limited + two_to_52;
    std::memcpy(&bits, &rounded, sizeof bits);
    return bits & 0xFF;
}

void store_colours(WholePair first, WholePair second, std::uint8_t* colours) {
    colours[0] = std::uint8_t(first[0]);
    colours[1] = std::uint8_t(first[1]);
    colours[2] = std::uint8_t(second[0]);
    colours[3] = std::uint8_t(second[1]);
}

// The value of each byte, byte - 128.
struct ByteValues {
    double values[256];
    constexpr ByteValues() : values() {
        for (int i = 0; i < 256; ++i) values[i] = double(i - 128);
    }
};
constexpr ByteValues byte_values;

}  // namespace

void load_block_points(const std::uint8_t* bytes, const double* weights, double* samples, int n) {
    const Pair zero = {0, 0};
    int j = 0;
    for (; j + 1 < n; j += 2) {
        Pair values = {byte_values.values[bytes[j]], byte_values.values[bytes[j + 1]]};
        if (weights) values = values * load(weights + j);
        store(samples + 2 * j + 1, __builtin_shufflevector(values, zero, 0, 2));
        store(samples + 2 * j + 3, __builtin_shufflevector(values, zero, 1, 3));
    }
    for (; j < n; ++j) store(samples + 2 * j + 1, Pair{byte_values.values[bytes[j]] * (weights ? weights[j] : 1.0), 0.0});
}

void add_bin_powers(const double* samples, int n, int bins, double gain, double* sums) {
    const double reciprocal = 1 / (double(n) * double(n));
    const Pair reciprocals = {reciprocal, reciprocal}, gains = {gain, gain};
    int b = 0;
    for (; b + 1 < bins; b += 2) store(sums + b, load(sums + b) + powers_of_two_bins(samples, b, reciprocals, gains));
    if (b < bins) sums[b] += bin_power(samples, b, n, gain);
}

// The pass's colouring of a block: a power of two's square is divided by as its reciprocal
// multiplies, any other n keeps its division.
void bin_colours(const double* samples, int n, int bins, double gain, double scale, std::uint8_t* colours) {
    const double n_squared = double(n) * double(n);
    int b = 0;
    if ((n & (n - 1)) == 0) {
        const double reciprocal = 1 / n_squared;
        const Pair reciprocals = {reciprocal, reciprocal}, gains = {gain, gain}, scales = {scale, scale};
        for (; b + 3 < bins; b += 4)
            store_colours(colours_of_levels(scales * powers_of_two_bins(samples, b, reciprocals, gains)),
                          colours_of_levels(scales * powers_of_two_bins(samples, b + 2, reciprocals, gains)),
                          colours + b);
    }
    for (; b < bins; ++b) colours[b] = std::uint8_t(colour_of_power(bin_power(samples, b, n, gain), scale));
}

void mean_power_colours(const double* sums, std::int64_t blocks, int bins, double scale, std::uint8_t* colours) {
    const double count = double(blocks);
    const Pair counts = {count, count}, scales = {scale, scale};
    int b = 0;
    for (; b + 3 < bins; b += 4)
        store_colours(colours_of_levels(scales * (load(sums + b) / counts)),
                      colours_of_levels(scales * (load(sums + b + 2) / counts)), colours + b);
    for (; b < bins; ++b) colours[b] = std::uint8_t(colour_of_power(sums[b] / count, scale));
}

double decibel_level_of_colour(int c, double range_db) { return (c - 15) * range_db / 14; }

std::array<double, 14> decibel_thresholds(double peak_power, double range_db) {
    std::array<double, 14> thresholds;
    thresholds.fill(INFINITY);  // a recording without power: colour 1 throughout
    if (!(peak_power > 0)) return thresholds;
    for (int k = 1; k <= 14; ++k)
        thresholds[std::size_t(k - 1)] = peak_power * std::pow(10.0, (k + 0.5 - 15) * range_db / 14 / 10);
    return thresholds;
}

// Counting the thresholds a mean power reaches: 14 comparisons, two bins a vector, no
// logarithm per bin.
void decibel_colours(const double* sums, std::int64_t blocks, int bins, const std::array<double, 14>& thresholds,
                     std::uint8_t* colours) {
    const double count = double(blocks);
    const Pair counts = {count, count};
    int b = 0;
    for (; b + 1 < bins; b += 2) {
        const Pair mean = load(sums + b) / counts;
        WholePair colour = {1, 1};
        for (const double threshold : thresholds) colour -= WholePair(mean >= Pair{threshold, threshold});
        colours[b] = std::uint8_t(colour[0]);
        colours[b + 1] = std::uint8_t(colour[1]);
    }
    for (; b < bins; ++b) {
        const double mean = sums[b] / count;
        int colour = 1;
        for (const double threshold : thresholds) colour += mean >= threshold;
        colours[b] = std::uint8_t(colour);
    }
}

}  // namespace dsp::recap
