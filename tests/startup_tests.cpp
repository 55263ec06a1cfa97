// The start-up dialogue on a headless machine: DSPCOM, the keywords, the port address and the
// held modem lines, the two palettes, the rate menu and the decimation entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fault.h"
#include "live/live_state.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "link/startup.h"
#include "test_support.h"

namespace dsp {
namespace {

// A headless machine with a trace file, DSPCOM as given (nullptr: unset) and the key script.
class StartupTest : public ::testing::Test {
protected:
    // The environment is set before the machine starts, so each call gives a case its own trace
    // file, port name and key script. Tests that loop over cases call this once per case to begin
    // afresh.
    void start(const char* dspcom, std::string_view keys = {}) {
        setenv("DSP_TRACE", trace_path_.c_str(), 1);
        // A null pointer removes the variable, while "" leaves it set but empty. getenv tells
        // these two states apart, so both can be tested.
        if (dspcom)
            setenv("DSPCOM", dspcom, 1);
        else
            unsetenv("DSPCOM");
        start_test_machine(keys);
        set_screen_mode(ScreenMode::graphics_640x480x16);
    }
    // Environment variables belong to the whole process, so they are removed here or the next test
    // would inherit them. DSP_TRACE goes before the restart, so that the new machine is not
    // pointed at the old trace file.
    void TearDown() override {
        unsetenv("DSP_TRACE");
        unsetenv("DSPCOM");
        start_test_machine();  // closes the trace
    }
    // Reads the whole trace again on each call and keeps the lines that begin with the given text:
    // "tone" picks up "tone 400 2" with its arguments. Comparing the returned vector as a whole
    // therefore also checks how many such lines there are.
    std::vector<std::string> trace_lines(std::string_view starting_with) const {
        std::vector<std::string> lines;
        std::istringstream trace(test::read_file(trace_path_));
        for (std::string line; std::getline(trace, line);)
            if (line.rfind(starting_with, 0) == 0) lines.push_back(line);
        return lines;
    }
    // Columns count from 1 and the result is always 80 characters long, blanks included, so offset
    // n in the string is column n + 1.
    static std::string row_text(int row) {
        std::string text;
        for (int column = 1; column <= 80; ++column)
            text += char(text_grid().cell(row, column).character);
        return text;
    }
    // Must stay declared before trace_path_: members are initialised in order of declaration, and
    // that path is made from this directory.
    test::TempDir dir_;
    std::string trace_path_ = dir_.file("trace.txt");
};

TEST_F(StartupTest, MissingOrEmptyDspcomEndsWithToneAndMessageWithoutTouchingAPort) {
    // The cast gives both list elements the same type; a bare nullptr beside "" would leave the
    // loop's list without one.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        start(value);
        try {
            require_dspcom(2);
            FAIL() << "the program went on";
        } catch (const EndProgram& end) {
            EXPECT_NE(end.exit_code, 0);
        }
        EXPECT_EQ(row_text(1).substr(0, 50), "Environment variable DSPCOM not set   eg. DSPCOM=2");
        EXPECT_EQ(cursor_row(), 2);  // a line end follows the message
        EXPECT_EQ(trace_lines("tone"), std::vector<std::string>{"tone 400 2"});
        EXPECT_TRUE(trace_lines("mcr").empty());
        EXPECT_TRUE(trace_lines("open").empty());
    }
}

TEST_F(StartupTest, DspcomIsKeptExactlyAsFound) {
    start("sim");
    require_dspcom(1);
    EXPECT_EQ(port_text, "sim");
}

TEST_F(StartupTest, KeywordsAreFoundAnywhereInAnyCase) {
    // mon_known is handed to read_keywords. Where it is false, "MON QUICK" must leave the colours
    // alone and still set quick_start.
    struct Case {
        const char* line;
        bool mon_known, grey, quick;
    };
    // "xmonitorx" and "-quickly" show that a keyword counts inside a longer word, "Q U I C K" that
    // its letters must stand together. Cases expecting false follow cases expecting true, so a
    // quick_start carried over would be noticed.
    for (const Case& c : {Case{"mon quick", true, true, true}, Case{"QUICK", true, false, true},
                          Case{"xmonitorx", true, true, false}, Case{"-quickly MON", true, true, true},
                          Case{"", true, false, false}, Case{"MON QUICK", false, false, true},
                          Case{"Q U I C K", true, false, false}}) {
        SCOPED_TRACE(c.line);
        start("sim");
        EXPECT_EQ(read_keywords(c.line, c.mon_known), c.grey);
        EXPECT_EQ(quick_start, c.quick);
        // Grey: pixel value k shows as the grey 4k + 3; otherwise the mode's own colours.
        for (int k = 0; k < 16; ++k) {
            // Runs from 3 for k = 0 to 63 for k = 15, the top of the DAC's six-bit range.
            const auto level = std::uint8_t(4 * k + 3);
            if (c.grey) {
                EXPECT_EQ(palette().displayed_16(k), (DacColour{level, level, level})) << k;
            }
        }
        if (!c.grey) {
            // Pixel value 6 tells the palettes apart: the EGA's default for it is colour 20,
            // brown, not colour 6, and the grey palette would show 27 in all three components.
            EXPECT_EQ(palette().displayed_16(6), ega_colour(20));
        }
    }
}

TEST_F(StartupTest, ColourPaletteShowsTheEgaColoursOfItsTable) {
    start("sim");
    // Each component is 0, 21, 42 or 63, the four levels that an EGA colour's two bits per
    // component can give on a six-bit DAC.
    const DacColour expected[16] = {{0, 0, 0},   {0, 0, 21},   {0, 0, 42},   {0, 0, 63},
                                    {0, 21, 63}, {42, 0, 42},  {42, 0, 21},  {42, 0, 0},
                                    {63, 0, 0},  {63, 21, 0},  {63, 42, 0},  {0, 63, 21},
                                    {42, 63, 0}, {63, 63, 21}, {63, 63, 42}, {63, 63, 63}};
    set_colour_palette();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(palette().displayed_16(k), expected[k]) << k;
}

TEST_F(StartupTest, PortAddressComesFromTheBiosTable) {
    start("sim");
    struct Case {
        const char* dspcom;
        std::uint16_t address;
    };
    // Linux counts serial ports from 0, so ttyS1 has the address of port 2. The names that carry
    // no such port number are expected to give the address of port 1.
    for (const Case& c : {Case{"1", 0x3F8}, Case{"2", 0x2F8}, Case{"3", 0x3E8}, Case{"4", 0x2E8},
                          Case{"/dev/ttyS1", 0x2F8}, Case{"/dev/ttyUSB0", 0x3F8}, Case{"sim", 0x3F8},
                          Case{"sim:2500", 0x3F8}})
        EXPECT_EQ(port_address_for(c.dspcom), c.address) << c.dspcom;
}

TEST_F(StartupTest, ConverterFoundHoldsTheLinesAndTitleShowsTheAddress) {
    start("sim");
    require_dspcom(2);
    find_port_and_hold_lines();
    EXPECT_EQ(port_address, 0x3F8);
    // Bits 0 and 1 of a PC serial port's modem control register are DTR and RTS, so 3 holds both
    // lines on. The single "mcr" line in the trace shows that one write did it.
    EXPECT_EQ(modem_control_register(), 3);
    EXPECT_EQ(trace_lines("mcr").size(), 1u);
    EXPECT_EQ(interface_text(true), "Interface on COMsim  Address 3F8");
    EXPECT_EQ(interface_text(false), "Interface on COMsim");
    // The title is built from these two globals alone, so setting them is enough to test another
    // port without opening it. The address appears in hexadecimal without a prefix.
    port_text = "2";
    port_address = 0x2F8;
    EXPECT_EQ(interface_text(true), "Interface on COM2  Address 2F8");
}

TEST_F(StartupTest, DspcomNamingNoUsableConverterIsReportedWithoutAnyPortWrite) {
    for (const char* value : {"abc", "0", "5", "/dev/no-such-converter", "file:/no/such/file"}) {
        SCOPED_TRACE(value);
        start(value);
        // Passes for every value here, since DSPCOM is set and not empty; the name is only judged
        // when the port is looked for.
        require_dspcom(2);
        try {
            find_port_and_hold_lines();
            FAIL() << "no fault";
        } catch (const Fault& fault) {
            const std::string words(fault.words());
            // Keeps what follows the last slash: "/dev/no-such-converter" gives
            // "no-such-converter". Without a slash rfind returns npos, and npos + 1 wraps to 0, so
            // "abc" is kept whole.
            const std::string name = std::string(value).substr(std::string(value).rfind('/') + 1);
            EXPECT_NE(words.find(name), std::string::npos) << words;
        }
        EXPECT_TRUE(trace_lines("mcr").empty());
    }
}

TEST_F(StartupTest, RateMenuShowsItsChoicesAndTakesTheKey) {
    struct Case {
        const char* keys;
        float rate;
    };
    // The second choice is an interval of 140 us, so its rate is 1000000 / 140 = 7142.857 Hz. The
    // menu shows 7143, but the unrounded value must be stored, as the comparison below is exact.
    for (const Case& c : {Case{"{Enter}", 10000.0f}, Case{"1", 10000.0f},
                          Case{"2", 1000000.0f / 140.0f}, Case{"3", 2500.0f}, Case{"4", 1000.0f}}) {
        SCOPED_TRACE(c.keys);
        start("sim", c.keys);
        // Cleared so that a rate left by the case before cannot pass for this one's result.
        converter_rate = 0;
        choose_converter_rate({});
        EXPECT_EQ(converter_rate, c.rate);
        EXPECT_TRUE(trace_lines("tone").empty());
    }
    // From here on the screen is the one left by the last case. The parts of this row add up to
    // its 80 columns: 9 + 19 + 1 + 2 + 19 + 30.
    EXPECT_EQ(row_text(18), std::string(9, ' ') + "Sampling rate  Hz  " + " " + "1 " +
                                "  10000 Hz   100 us" + std::string(30, ' '));
    // Offset 29 is column 30, where the key digit stands; the 21 characters are the digit, a blank
    // and the 19 of the rate and interval.
    EXPECT_EQ(row_text(19).substr(29, 21), "2    7143 Hz   140 us");
    EXPECT_EQ(row_text(20).substr(29, 21), "3    2500 Hz   400 us");
    EXPECT_EQ(row_text(21).substr(29, 21), "4    1000 Hz  1000 us");
    EXPECT_EQ(text_grid().cell(18, 10).colour, 15);
    EXPECT_EQ(text_grid().cell(21, 30).colour, 12);
    EXPECT_EQ(text_grid().cell(21, 32).colour, 7);
}

TEST_F(StartupTest, RateMenuHeadingAndPositionFollowTheProgram) {
    start("sim", "3");
    // Row and column place the heading, here row 11, column 10. The choices stay at column 30 and
    // run down from the heading's row, so the fourth is on row 14.
    choose_converter_rate({11, 10, "Sampling rate  Hz"});
    EXPECT_EQ(row_text(11).substr(9, 17), "Sampling rate  Hz");
    EXPECT_EQ(row_text(11).substr(26, 3), "   ");
    EXPECT_EQ(row_text(14).substr(29, 21), "4    1000 Hz  1000 us");
}

// Esc and A are the menu's way out: the short tone and a plain end (status 0). Any other
// key is a mistake: the same tone, then status 1 (the words naming the keys follow the window).
TEST_F(StartupTest, AnyOtherKeyInTheRateMenuEndsTheProgramAfterAShortTone) {
    struct Case {
        const char* keys;
        int exit_code;
    };
    for (const Case& c : {Case{"A", 0}, Case{"a", 0}, Case{"{Esc}", 0}, Case{"{F1}", 1}, Case{"5", 1},
                          Case{" ", 1}}) {
        SCOPED_TRACE(c.keys);
        start("sim", c.keys);
        // Stays -1 if the menu returns instead of ending the program, which matches neither
        // expected status.
        int exit_code = -1;
        try {
            choose_converter_rate({});
        } catch (const EndProgram& end) {
            exit_code = end.exit_code;
        }
        EXPECT_EQ(exit_code, c.exit_code);
        EXPECT_EQ(trace_lines("tone"), std::vector<std::string>{"tone 400 1"});
    }
}

TEST_F(StartupTest, DecimationEntryRoundsHalvesToEvenAndKeepsAtLeastOne) {
    struct Case {
        const char* keys;
        int decimation;
    };
    // 2.5 becomes 2 and 3.5 becomes 4, the even neighbour each time. "abc" counts as no number and
    // " 7x" as 7; results below 1 are raised to 1, and 32767 is the largest entry that fits.
    for (const Case& c : {Case{"{Enter}", 1}, Case{"0{Enter}", 1}, Case{"abc{Enter}", 1},
                          Case{"2.5{Enter}", 2}, Case{"3.5{Enter}", 4}, Case{" 7x{Enter}", 7},
                          Case{"-4{Enter}", 1}, Case{"32767{Enter}", 32767}}) {
        SCOPED_TRACE(c.keys);
        start("sim", c.keys);
        converter_rate = 10000;
        enter_decimation(24, 15, "Decimation factor      (1)     ");
        EXPECT_EQ(decimation, c.decimation);
        EXPECT_FLOAT_EQ(effective_rate, 10000.0f / float(c.decimation));
    }
    start("sim", "3{Enter}");
    // converter_rate is not set again after the restart: the expected 3333.333 is 10000 / 3 and
    // needs the rate used in the loop.
    enter_decimation(23, 15, "Decimation factor     (1)     ");
    EXPECT_NEAR(effective_rate, 3333.333f, 0.001f);
    // The prompt is 30 characters long, so the 31st is the typed 3 echoed directly behind it.
    EXPECT_EQ(row_text(23).substr(14, 31), "Decimation factor     (1)     3");
    EXPECT_EQ(text_grid().cell(23, 15).colour, 7);
}

TEST_F(StartupTest, DecimationTooLargeForItsVariableIsAFault) {
    start("sim", "40000{Enter}");
    // A recognisable value, to show at the end that the refused entry left the variable as it was.
    decimation = 5;
    try {
        enter_decimation(24, 15, "Decimation factor      (1)     ");
        FAIL() << "no fault";
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.error_number(), error_overflow);
        EXPECT_EQ(fault.words(), "Overflow: Decimation factor 40000 does not fit its 16-bit variable; enter 1 to 32767");
    }
    EXPECT_EQ(decimation, 5);
}

// Every program and tool: -h is --help.
TEST(StartupOfEveryProgram, DashHPrintsTheHelp) {
    for (const char* program : {"linev", "recorder", "dsp-demo", "dsp-converter"}) {
        SCOPED_TRACE(program);
        test::TempDir dir;
        const test::RunResult help = test::run(program, {"--help"}, {}, dir.path());
        const test::RunResult dash_h = test::run(program, {"-h"}, {}, dir.path());
        EXPECT_EQ(dash_h.exit_code, 0) << dash_h.err;
        EXPECT_EQ(dash_h.out, help.out);
        EXPECT_NE(help.out.find("-h"), std::string::npos) << help.out;
    }
    // The programs say how tones are made and what happens without sound.
    const test::RunResult linev = test::run("linev", {"-h"}, {}, ".");
    // The help text is wrapped into lines, so each run of white space is made one blank before the
    // phrase is looked for; a new line break inside it then does no harm.
    EXPECT_NE(std::regex_replace(linev.out, std::regex("\\s+"), " ").find("without sound they are left out"),
              std::string::npos)
        << linev.out;
}

// A machine without a sound card: the tone is left out without a word from the sound
// library on the terminal (recorder ends with a tone).
TEST(StartupOfEveryProgram, NoSoundCardGivesSilentTonesWithoutLibraryNoise) {
    test::TempDir dir;
    // The empty DSP_VIDEO makes run() drop its headless default, and the audio driver given here
    // replaces its dummy one. The input answers three questions: the file name, an empty line for
    // the default decimation, and 10 samples.
    const test::RunResult result = test::run(
        "recorder", {}, {{"DSP_VIDEO", ""}, {"DSPCOM", "sim"}, {"SDL_AUDIODRIVER", "alsa"}}, dir.path(), "quiet\n\n10\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::read_file(dir.file("quiet.dat")).size(), 11u);
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace dsp
