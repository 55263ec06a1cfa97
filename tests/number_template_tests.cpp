// Number templates as the screens use them: fields, decimals, signs, "%" overflow, text fields.
#include <gtest/gtest.h>

#include "number_template.h"

namespace dsp {
namespace {

TEST(NumberTemplate, FillsEachFieldRightAlignedAndRounded) {
    struct Case { const char* tmpl; std::initializer_list<TemplateValue> values; const char* text; };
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

TEST(NumberTemplate, TextFieldsAreCutOrPadded) {
    EXPECT_EQ(format_template("File \\          \\ #### Points", {"REC.DAT", 512.0}),
              "File REC.DAT       512 Points");
    EXPECT_EQ(format_template("\\  \\|", {"ABCDEFG"}), "ABCD|");
    EXPECT_EQ(format_template("\\\\|", {"XYZ"}), "XY|");
}

TEST(NumberTemplate, MissingValuesLeaveBlanksAndOtherCharactersStand) {
    EXPECT_EQ(format_template("a ### b", {}), "a     b");
    EXPECT_EQ(format_template("100 Hz. 5% + x", {1.0}), "100 Hz. 5% + x");
}

}  // namespace
}  // namespace dsp
