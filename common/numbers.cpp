// Rounding to nearest with halves to even, and arithmetic whose overflow or undefined
// result is a fault, as the PC's BASIC treated them.
#include "numbers.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fault.h"

namespace dsp {

namespace {
// A whole number as an operator typed it: 1000000000, not 1000000000.000000.
std::string whole_number_text(double value) {
    char text[64];
    // Below 1e18 the digits are written out in full, at most 18 of them. From there up, "%g" keeps
    // the text short, since a large double under "%.0f" can run to over 300 digits and would be
    // cut off by the buffer.
    std::snprintf(text, sizeof text, std::fabs(value) < 1e18 ? "%.0f" : "%g", value);
    return text;
}

// Rounds first and checks the range afterwards, so the rounded value decides at the edges. For 16
// bits, 32767.4 gives 32767, 32767.5 goes to the even 32768 and faults, and -32768.5 goes to the
// even -32768 and passes.
template <class Int>
Int to_checked(double value, std::string_view entry = {}, std::string_view accepted = {}) {
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // where the conversion is undefined.
    if (std::isnan(value)) raise_fault(error_overflow, "Overflow: not a number");
    double rounded = round_half_even(value);
    // Both limits must be exact as doubles, which holds for 16 and 32 bits. Infinities fail here
    // too.
    if (rounded < double(std::numeric_limits<Int>::min()) ||
        rounded > double(std::numeric_limits<Int>::max())) {
        const std::string bits = std::to_string(sizeof(Int) * 8);
        // An empty entry selects the general message. There is no else, so this branch counts on
        // raise_fault not returning.
        if (entry.empty())
            raise_fault(error_overflow, "Overflow: " + whole_number_text(rounded) + " does not fit a " +
                                            bits + "-bit variable (" +
                                            std::to_string(std::numeric_limits<Int>::min()) + " to " +
                                            std::to_string(std::numeric_limits<Int>::max()) + ")");
        raise_fault(error_overflow, "Overflow: " + std::string(entry) + " " + whole_number_text(rounded) +
                                        " does not fit its " + bits + "-bit variable; enter " +
                                        std::string(accepted));
    }
    return static_cast<Int>(rounded);
}
}  // namespace

std::int16_t to_int16(double value) { return to_checked<std::int16_t>(value); }
std::int32_t to_int32(double value) { return to_checked<std::int32_t>(value); }
// The accepted text only goes into the message. A value that fits the variable but lies outside
// that text is returned as usual.
std::int16_t entry_to_int16(double value, std::string_view entry, std::string_view accepted) {
    return to_checked<std::int16_t>(value, entry, accepted);
}
std::int32_t entry_to_int32(double value, std::string_view entry, std::string_view accepted) {
    return to_checked<std::int32_t>(value, entry, accepted);
}

// A double holds every 16-bit sum, difference and product exactly, so the check sees the true
// result: 200 * 200 gives 40000 and faults.
std::int16_t add_int16(std::int16_t a, std::int16_t b) { return to_int16(double(a) + double(b)); }
std::int16_t sub_int16(std::int16_t a, std::int16_t b) { return to_int16(double(a) - double(b)); }
std::int16_t mul_int16(std::int16_t a, std::int16_t b) { return to_int16(double(a) * double(b)); }
std::int32_t add_int32(std::int32_t a, std::int32_t b) { return to_int32(double(a) + double(b)); }
// A large product may be rounded in the double, but only beyond 2^53, far outside the 32-bit
// range, so the verdict is unaffected.
std::int32_t mul_int32(std::int32_t a, std::int32_t b) { return to_int32(double(a) * double(b)); }

float checked_divide(float numerator, float denominator) {
    // Negative zero equals 0.0f and faults as well.
    if (denominator == 0.0f) raise_fault(error_division_by_zero, "Division by zero");
    float result = numerator / denominator;
    // An infinite numerator over a finite denominator ends here too, unlike in checked_multiply,
    // which passes infinite operands through.
    if (std::isinf(result)) raise_fault(error_overflow, "Overflow in a division");
    return result;
}

float checked_multiply(float a, float b) {
    const float result = a * b;
    // Only an infinity produced by the multiplication itself is a fault; one that came in with an
    // operand is handed on.
    if (std::isinf(result) && !std::isinf(a) && !std::isinf(b))
        raise_fault(error_overflow, "Overflow in a multiplication");
    return result;
}

float checked_log10(float value) {
    // Written as a negated comparison so that NaN faults along with zero and negative values.
    if (!(value > 0.0f))
        raise_fault(error_illegal_function_call, "Illegal function call: logarithm of " +
                                                     std::to_string(value));
    return std::log10(value);
}

float checked_sqrt(float value) {
    // NaN compares false here and comes back as NaN.
    if (value < 0.0f)
        raise_fault(error_illegal_function_call, "Illegal function call: square root of " +
                                                     std::to_string(value));
    return std::sqrt(value);
}

}  // namespace dsp
