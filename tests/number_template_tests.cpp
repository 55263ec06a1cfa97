// Number templates as the screens use them: fields, decimals, signs, "%" overflow, text fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "number_template.h"

namespace dsp {
namespace {

// Compares what format_template makes of a template and its values with literal strings, and what
// format_number_field returns with text built here by snprintf. The template tests cover fit,
// signs, overflow, strings and missing values; the digits test calls the field formatter directly
// with a width and a number of decimals. The tests share no state, so their order does not matter.
TEST(NumberTemplate, FillsEachFieldRightAlignedAndRounded) {
    struct Case { const char* tmpl; std::initializer_list<TemplateValue> values; const char* text; };
    // -3.25 is exact in binary, so one decimal is a true tie and gives the even -3.2.
    const Case cases[] = {
        {"Sample rate  ##### Hz", {10000.0}, "Sample rate  10000 Hz"},
        {"Sample rate  ##### Hz", {1000000.0 / 140.0}, "Sample rate   7143 Hz"},
        {"#### Bins   ###.## Hz", {512.0, 10000.0 / 1024.0}, " 512 Bins     9.77 Hz"},
        {"Average over ###", {2.0}, "Average over   2"},
        {"Bandwidth ###.#Hz", {48.828125}, "Bandwidth  48.8Hz"},
        {"#### Hz     SNR = ###.# dB", {977.0, -3.25}, " 977 Hz     SNR =  -3.2 dB"},
        {"Update rate  ##.#s", {13.06}, "Update rate  13.1s"},
        {"Collection time ###.#s at 10000 Hz", {10.0}, "Collection time  10.0s at 10000 Hz"},
        {"##.##", {0.5}, " 0.50"},
        {"Span ####", {0.0}, "Span    0"},
        {"Bin ###.#", {19.53125}, "Bin  19.5"},
        {"## dB", {50.2}, "50 dB"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_template(c.tmpl, c.values), c.text) << c.tmpl;
}

TEST(NumberTemplate, MinusTakesAPositionAndPlusAlwaysPrintsTheSign) {
    // The plus counts towards the width: seven positions hold the six characters of +195.3 and one
    // space.
    EXPECT_EQ(format_template("[+####.#]", {195.3125}), "[ +195.3]");
    EXPECT_EQ(format_template("[+####.#]", {-195.3125}), "[ -195.3]");
    EXPECT_EQ(format_template("[+####.#]", {0.0}), "[   +0.0]");
    EXPECT_EQ(format_template("###", {-12.0}), "-12");
    EXPECT_EQ(format_template("##.#", {-0.04}), " 0.0");  // no sign on a rounded zero
}

TEST(NumberTemplate, TooWideIsPrintedWholeWithPercent) {
    EXPECT_EQ(format_template("#### Bins   ###.## Hz", {4.0, 1250.0}), "   4 Bins   %1250.00 Hz");
    EXPECT_EQ(format_template("###.#s", {1000.0}), "%1000.0s");
    EXPECT_EQ(format_template("###", {-123.0}), "%-123");
}

// The digits are printf's "%.*f" of the value's magnitude, to the last place: halves of the
// last place as printf rounds them, numbers of hundreds of digits in full, infinities.
TEST(NumberTemplate, DigitsAreThoseOfPrintfWhateverTheValue) {
    const double values[] = {0.125, 0.375, 2.5, 3.5, 1e-7, 9.995, 99.95, 4503599627370495.5,
                             1e22, 1e300, -1e300, -0.005, 0.005, 7.0e-324, INFINITY, -INFINITY};
    for (const double value : values)
        for (const int decimals : {-1, 0, 1, 2, 6}) {
            char digits[1024];
            // -1 decimals means a field without a point, 0 one that ends in its point. printf
            // takes a negative precision as none given and would print six decimals, hence the 0.
            std::snprintf(digits, sizeof digits, "%.*f", decimals < 0 ? 0 : decimals, std::fabs(value));
            std::string text = digits;
            if (decimals == 0) text += '.';
            // The sign depends on the rounded text: -0.005 is "0.0" at one decimal and stays bare,
            // while the letters of "inf" count as non-zero.
            if (std::signbit(value) && text.find_first_not_of("0.") != std::string::npos) text = "-" + text;
            // 9.995 at six decimals is 9.995000, exactly 8 characters, and fits; 99.950000 has 9
            // and gets the "%".
            const std::string expected = text.size() > 8 ? "%" + text : std::string(8 - text.size(), ' ') + text;
            EXPECT_EQ(format_number_field(value, 8, decimals), expected) << value << " " << decimals;
        }
}

TEST(NumberTemplate, TextFieldsAreCutOrPadded) {
    EXPECT_EQ(format_template("File \\          \\ #### Points", {"REC.DAT", 512.0}),
              "File REC.DAT       512 Points");
    // Both backslashes count as positions: with two spaces between them the field is four wide.
    EXPECT_EQ(format_template("\\  \\|", {"ABCDEFG"}), "ABCD|");
    EXPECT_EQ(format_template("\\\\|", {"XYZ"}), "XY|");
}

TEST(NumberTemplate, MissingValuesLeaveBlanksAndOtherCharactersStand) {
    EXPECT_EQ(format_template("a ### b", {}), "a     b");
    EXPECT_EQ(format_template("100 Hz. 5% + x", {1.0}), "100 Hz. 5% + x");
}

}  // namespace
}  // namespace dsp
