// What a new user reads first: every program's --help within a terminal's 80 columns, the
// F2 key lists wrapped between words, an option no program knows refused with a hint, and
// the words that say how to start without a converter.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/window_band.h"
#include "test_support.h"
#include "word_wrap.h"

namespace dsp {
namespace {

const std::vector<std::string> every_program{"linev", "logvu", "river", "brook", "recorder", "recap", "dsp-converter"};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The words of a text, whatever its line ends: no word lost or split by the wrapping.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(Help, EveryProgramsHelpFitsEightyColumns) {
    test::TempDir dir;
    for (const std::string& program : every_program) {
        SCOPED_TRACE(program);
        const test::RunResult help = test::run(program, {"--help"}, {}, dir.path());
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_GT(lines_of(help.out).size(), 5u);
        for (const std::string& line : lines_of(help.out)) EXPECT_LE(line.size(), 80u) << line;
    }
}

// A long line goes on below itself at its entry's indent, joined with the entry's next line
// and wrapped again between words; lines that fit, blank lines and other entries stay.
TEST(Help, LongLinesAreWrappedBetweenWordsAtTheirEntrysIndent) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t width;
        std::string fitted;
    };
    const Case cases[] = {
        {"a paragraph from its long line on", "one two three four\nfive six\n\nseven\n", 10,
         "one two\nthree four\nfive six\n\nseven\n"},
        {"a table row's description",
         "  + / -    more / fewer bins, keeping the\n"
         "           frequency of the left edge\n"
         "  Esc      end\n",
         30,
         "  + / -    more / fewer bins,\n"
         "           keeping the\n"
         "           frequency of the\n"
         "           left edge\n"
         "  Esc      end\n"},
        {"the last line of an entry", "  F1   save the screen as A.BMP\n\nnext\n", 20,
         "  F1   save the\n       screen as\n       A.BMP\n\nnext\n"},
        {"a word wider than the room stays whole", "x {Enter}{Enter}{wait 5}{snap a}\n", 10,
         "x\n{Enter}{Enter}{wait\n5}{snap a}\n"},
        {"lines that fit", "a b\n  c  d\n", 10, "a b\n  c  d\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fit_help_text(c.text, c.width), c.fitted);
        EXPECT_EQ(words_of(fit_help_text(c.text, c.width)), words_of(c.text));
    }
}

// The F2 list is the help's key section within 78 columns: river's "+ / -" entry reads on
// as one phrase ("keeping the frequency of the left edge"), not "keeping / the / frequency".
TEST(Help, TheKeyListInTheWindowWrapsBetweenWords) {
    test::TempDir dir;
    for (const std::string program : {"linev", "logvu", "river", "brook", "recap"}) {
        SCOPED_TRACE(program);
        const test::RunResult help = test::run(program, {"--help"}, {}, dir.path());
        const std::string keys = key_list_of(help.out);
        ASSERT_FALSE(keys.empty());
        const std::string fitted = fit_help_text(keys, 78);
        if (program == "river") {
            EXPECT_NE(fitted.find("keeping the\n                    frequency of the left edge"), std::string::npos)
                << fitted;
        }
        for (const std::string& line : lines_of(fitted)) EXPECT_LE(line.size(), 78u) << line;
        EXPECT_EQ(words_of(fitted), words_of(keys));
    }
}

// Words beginning with "-" that a program does not take are refused before anything runs,
// with status 64 and the way to its help; numbers and the keywords stay as they are read.
TEST(Help, AnOptionTheProgramDoesNotKnowIsRefusedWithAHint) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string refused;  // "" when the run goes on as today
    };
    const Case cases[] = {
        {"linev", {"--verbose"}, "--verbose"},
        {"linev", {"quick", "-v"}, "-v"},
        {"river", {"--quick"}, "--quick"},
        {"brook", {"-x"}, "-x"},
        {"recorder", {"--wave", "rec"}, "--wave"},
        {"recap", {"--image", "out.png", "--colour", "rec.dat"}, "--colour"},
        {"recap", {"--fast"}, "--fast"},
        {"linev", {"quick", "-5"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.refused);
        test::TempDir dir;
        const test::RunResult result =
            test::run(c.program, c.args, {{"DSPCOM", "sim"}, {"DSP_KEYS", "{Esc}"}}, dir.path(), "", 20);
        if (c.refused.empty()) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            continue;
        }
        EXPECT_EQ(result.exit_code, 64) << result.err;
        EXPECT_EQ(result.err, c.program + ": unknown option " + c.refused + "; " + c.program + " --help lists what " +
                                  c.program + " takes\n");
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// With DSPCOM unset the screen keeps its one line and standard error also names the
// simulated converter; recorder's help lists every form DSPCOM takes, as the live
// programs' help does.
TEST(Help, NoDspcomNamesTheSimulatedConverterAndRecorderListsEveryForm) {
    test::TempDir dir;
    for (const std::string program : {"linev", "river", "brook", "recorder"}) {
        SCOPED_TRACE(program);
        const test::RunResult result = test::run(program, {"quick"}, {{"DSPCOM", ""}, {"DSP_SNAPSHOT", dir.file("s")}},
                                                 dir.path());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("Environment variable DSPCOM not set   eg. DSPCOM=2\n"), std::string::npos);
        EXPECT_NE(result.err.find("DSPCOM=sim " + program + " ("), std::string::npos) << result.err;
        const std::string screen = test::read_file(dir.file("s.txt"));
        EXPECT_NE(screen.find("Environment variable DSPCOM not set"), std::string::npos);
        EXPECT_EQ(screen.find("sim"), std::string::npos) << screen;
    }
    const test::RunResult recorder = test::run("recorder", {"--help"}, {}, dir.path());
    for (const char* form : {"1 to 4", "/dev/ttyUSB0", "sim, sim:RATE", "file:PATH[@RATE]", "socket://HOST:PORT",
                             "rfc2217://HOST:PORT"})
        EXPECT_NE(recorder.out.find(form), std::string::npos) << form;
}

}  // namespace
}  // namespace dsp
