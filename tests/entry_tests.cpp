// The values of prompted entries: leading numbers rounded halves to even, text cut at a comma.
#include <gtest/gtest.h>

#include "entry.h"

namespace dsp {
namespace {

// Reading stops where the number can no longer continue, and rounding comes after: "1.5.7" is read
// as 1.5 and gives 2. A blank after the sign leaves no number, hence 0, and an "e" without digits
// is ignored.
TEST(NumberEntry, TakesTheLeadingNumberRoundedHalvesToEven) {
    struct Case { const char* line; double value; };
    const Case cases[] = {{"", 0},       {"abc", 0},     {"0", 0},       {"3", 3},
                          {"2.5", 2},    {"3.5", 4},     {"  7 apples", 7}, {"-4", -4},
                          {"40000", 40000}, {"1e3", 1000}, {"12abc", 12},  {".5", 0},
                          {"1.5.7", 2},  {"- 3", 0},     {"+6", 6},      {"2e", 2}};
    for (const Case& c : cases) EXPECT_EQ(number_entry_value(c.line), c.value) << c.line;
    // leading_number keeps the fraction; only number_entry_value rounds.
    EXPECT_DOUBLE_EQ(leading_number(" 2.75x"), 2.75);
}

TEST(TextEntry, SkipsLeadingBlanksAndEndsAtTheFirstComma) {
    struct Case { const char* line; const char* value; };
    // Only leading blanks are dropped: "my file ,2" keeps the blank before its comma.
    const Case cases[] = {{"rec", "rec"}, {"   rec.bin", "rec.bin"}, {"a,b", "a"},
                          {"", ""},       {"  ", ""},                {",x", ""},
                          {"my file ,2", "my file "}};
    for (const Case& c : cases) EXPECT_EQ(text_entry_value(c.line), c.value) << c.line;
}

}  // namespace
}  // namespace dsp
