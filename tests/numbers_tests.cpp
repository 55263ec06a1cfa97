// Rounding halves to even, checked 16- and 32-bit values, and the faulting operations.
#include <gtest/gtest.h>

#include <cmath>

#include "fault.h"
#include "numbers.h"

namespace dsp {
namespace {

// Holds the numeric helpers to exact results and to the error number each failure carries.
// Out-of-range conversions and undefined operations throw a Fault; attempt turns that into false,
// so the caller's assignment never happens, but lets EndProgram pass. The last test checks the
// report's text and the mapping from errno.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    struct Case { double value; double rounded; };
    // Just below 2^52 doubles are 0.5 apart, so 2^52 - 0.5 is the last tie there and goes up to
    // the even 2^52. From 2^52 on every double is whole and must come back unchanged.
    const Case cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2},
                          {2.4999, 2}, {2.5001, 3}, {-0.4, 0}, {12.5, 12}, {99.49999, 99},
                          {1e9 + 0.5, 1e9}, {-0.3, 0}, {-0.5, 0}, {-1.5, -2}, {-1.7, -2},
                          {0x1p52 - 0.5, 0x1p52}, {0x1p52 - 1.5, 0x1p52 - 2}, {-0x1p52 + 0.5, -0x1p52},
                          {0x1p52 + 1, 0x1p52 + 1}, {-1e300, -1e300},
                          {INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const Case& c : cases) EXPECT_EQ(round_half_even(c.value), c.rounded) << c.value;
    // -0.0 equals 0 in the comparison above, so the kept sign needs its own check.
    EXPECT_TRUE(std::signbit(round_half_even(-0.0)));
    EXPECT_TRUE(std::isnan(round_half_even(std::nan(""))));
}

TEST(Rounding, CheckedConversionsFaultWithOverflowOutsideTheirRange) {
    EXPECT_EQ(to_int16(32767.4), 32767);
    EXPECT_EQ(to_int16(-32768.5), -32768);  // the half goes to the even neighbour, in range
    EXPECT_EQ(to_int32(2147483647.0), 2147483647);
    // 32767.5 is a tie whose even neighbour is 32768, one past the range, whereas -32768.5 above
    // rounds back into it.
    for (double value : {32767.5, 40000.0, -32769.0, std::nan("")}) {
        try {
            to_int16(value);
            ADD_FAILURE() << value;
        } catch (const Fault& fault) {
            EXPECT_EQ(fault.error_number(), error_overflow);
        }
    }
    EXPECT_THROW(to_int32(2147483648.0), Fault);
    EXPECT_THROW(add_int16(32767, 1), Fault);
    EXPECT_THROW(mul_int16(16384, 2), Fault);
    EXPECT_EQ(mul_int16(8192, 2), 16384);
    // Unlike to_int32, round_to_int does not throw here but stops at the largest int.
    EXPECT_EQ(round_to_int(1e300), 2147483647);
}

TEST(FaultingOperations, DivisionLogarithmAndRootFaultAsBasicDid) {
    EXPECT_FLOAT_EQ(checked_divide(1.0f, 4.0f), 0.25f);
    EXPECT_FLOAT_EQ(checked_log10(1000.0f), 3.0f);
    struct Case { float (*operation)(float); float argument; int error; };
    // Captures nothing, so it converts to the plain function pointer in Case; a capture would not
    // compile there.
    auto divide_one_by = [](float x) { return checked_divide(1.0f, x); };
    const Case cases[] = {{divide_one_by, 0.0f, error_division_by_zero},
                          {checked_log10, 0.0f, error_illegal_function_call},
                          {checked_log10, -1.0f, error_illegal_function_call},
                          {checked_sqrt, -1.0f, error_illegal_function_call}};
    for (const Case& c : cases) {
        try {
            c.operation(c.argument);
            // Reached only if the operation returned without throwing; without it a missing fault
            // would pass unnoticed.
            ADD_FAILURE() << c.argument;
        } catch (const Fault& fault) {
            EXPECT_EQ(fault.error_number(), c.error);
        }
    }
}

TEST(FaultRule, AnAbandonedStepKeepsThePreviousValue) {
    float snr_db = 7.5f;
    // The throw comes before the assignment, so snr_db still holds 7.5.
    EXPECT_FALSE(attempt([&] { snr_db = 10.0f * checked_log10(0.0f); }));
    EXPECT_EQ(snr_db, 7.5f);
    EXPECT_TRUE(attempt([&] { snr_db = 10.0f * checked_log10(10.0f); }));
    EXPECT_EQ(snr_db, 10.0f);
    // Ending the program is not a fault: the rule lets it through.
    EXPECT_THROW(attempt([] { throw EndProgram{0}; }), EndProgram);
}

TEST(FaultReport, CarriesTheNumberAndTheWords) {
    Fault fault(error_file_not_found, "cannot open REC.DAT: no such file");
    EXPECT_EQ(fault.report(), "Error 53: cannot open REC.DAT: no such file");
    EXPECT_EQ(error_number_for_errno(ENOSPC), error_disk_full);
    EXPECT_EQ(error_number_for_errno(EACCES), error_permission_denied);
}

}  // namespace
}  // namespace dsp
