// The words a user reads when a run goes wrong, from the real programs in scripted headless
// runs: each names what was given and what is allowed, and the error that ended a run comes
// before the script items it left unreached.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fault.h"
#include "numbers.h"
#include "test_support.h"

namespace dsp {
namespace {

TEST(Messages, AnEntryTooLargeForItsVariableGivesTheAllowedRange) {
    struct Case {
        std::string program, keys, words;
    };
    const Case cases[] = {
        {"logvu", "{Enter}{Enter}99999999999{Enter}y",
         "logvu: Error 6: Overflow: Spectrum averaging 99999999999 does not fit its 16-bit variable; "
         "enter 1 to 32767 (0 gives 2)"},
        {"river", "{Enter}{Enter}NV99999999999{Enter}",
         "river: Error 6: Overflow: Samples to average 99999999999 does not fit its 16-bit variable; "
         "enter 1 to 32767 (0 gives 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        test::TempDir dir;
        const test::RunResult result =
            test::run(c.program, {"quick"}, {{"DSPCOM", "sim"}, {"DSP_KEYS", c.keys}}, dir.path());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
    }
    // A value that is no entry of the operator's: its range.
    try {
        to_int16(99999999999.0);
        ADD_FAILURE();
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.words(), "Overflow: 99999999999 does not fit a 16-bit variable (-32768 to 32767)");
    }
}

// The error that ended the run first, then the items of DSP_KEYS it never reached.
TEST(Messages, TheErrorComesBeforeTheUnreachedScript) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string dspcom, error;
    };
    const Case cases[] = {
        {"linev", {"quick"}, "file:x@abc",
         "linev: Error 68: DSPCOM=file:x@abc: the rate after @ is \"abc\"; a stored file is paced at 1 to "
         "11520 bytes per second (file:PATH@RATE)"},
        {"recap", {"nothing"}, "", "recap: No file NOTHING.DAT: there is no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        test::TempDir dir;
        const test::RunResult result =
            test::run(c.program, c.args, {{"DSPCOM", c.dspcom}, {"DSP_KEYS", "{Enter}{Enter}{snap a}"}}, dir.path());
        EXPECT_EQ(result.exit_code, 1) << result.err;
        const std::size_t error = result.err.find(c.error);
        const std::size_t script = result.err.find(c.program + ": DSP_KEYS: the run ended before ");
        ASSERT_NE(error, std::string::npos) << result.err;
        ASSERT_NE(script, std::string::npos) << result.err;
        EXPECT_LT(error, script) << result.err;
    }
}

}  // namespace
}  // namespace dsp
