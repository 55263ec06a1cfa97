// Rounding and checked arithmetic: real values become integers by rounding to the nearest,
// halves to even; a value too large for its signed 16- or 32-bit variable is a fault
// (error 6, overflow); division by zero and the logarithm of zero or less are faults too.
//
//   int16_t d = to_int16(2.5);          // 2
//   float snr = 10.0f * checked_log10(r); // Fault 5 when r <= 0
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace dsp {

// Nearest integer, halves to even, as a double (no range check). Done explicitly rather than
// with nearbyint, which rounds in the current mode; inline and without a call to floor, as
// the screens round every coordinate they draw.
inline double round_half_even(double value) {
    // From 2^52 up every double is whole; infinities and NaN stand as they are.
    if (!(std::fabs(value) < 0x1p52)) return value;
    const auto whole = std::int64_t(value);  // towards 0
    if (double(whole) == value) return value;  // whole already (0 keeps its sign)
    const std::int64_t below = whole - (value < double(whole) ? 1 : 0);
    const double floor_value = double(below);
    const double fraction = value - floor_value;
    if (fraction > 0.5) return floor_value + 1.0;
    if (fraction < 0.5) return floor_value;
    return below % 2 == 0 ? floor_value : floor_value + 1.0;
}

// Nearest integer, halves to even, checked against the variable's range (Fault 6).
std::int16_t to_int16(double value);
std::int32_t to_int32(double value);
// The same for the answer to a question: the fault names the entry and what it accepts,
// "Overflow: Decimation factor 1000000000 does not fit its 16-bit variable; enter 1 to 32767".
std::int16_t entry_to_int16(double value, std::string_view entry, std::string_view accepted);
std::int32_t entry_to_int32(double value, std::string_view entry, std::string_view accepted);
// Nearest integer, halves to even, for pixel coordinates and colour indices; no fault,
// saturating at the int range (NaN gives 0).
inline int round_to_int(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = round_half_even(value);
    if (rounded < double(INT_MIN)) return INT_MIN;
    if (rounded > double(INT_MAX)) return INT_MAX;
    return static_cast<int>(rounded);
}

// Signed 16-bit arithmetic whose overflow is a fault (Fault 6).
std::int16_t add_int16(std::int16_t a, std::int16_t b);
std::int16_t sub_int16(std::int16_t a, std::int16_t b);
std::int16_t mul_int16(std::int16_t a, std::int16_t b);
std::int32_t add_int32(std::int32_t a, std::int32_t b);
std::int32_t mul_int32(std::int32_t a, std::int32_t b);

// Single-precision operations that fault as the PC's BASIC did.
float checked_divide(float numerator, float denominator);  // Fault 11 on a zero denominator
float checked_multiply(float a, float b);                  // Fault 6 when beyond single precision
float checked_log10(float value);                          // Fault 5 for value <= 0
float checked_sqrt(float value);                           // Fault 5 for value < 0

}  // namespace dsp
