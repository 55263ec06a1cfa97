// The start-up steps of the live programs: DSPCOM, the port address and the held modem lines,
// the command-line keywords, the two palettes, the rate menu and the decimation entry.
#include "link/startup.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/capture.h"
#include "entry.h"
#include "fault.h"
#include "live/live_state.h"
#include "numbers.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "host/program.h"
#include "machine/serial.h"
#include "machine/speaker_clock.h"

namespace dsp {

namespace {

// EGA colour numbers of the colour palette, pixel value 0 to 15: black through blues,
// purples, reds and yellows to white.
constexpr std::array<int, 16> colour_palette_ega = {0,  8,  1,  9,  25, 5,  12, 4,
                                                    36, 52, 38, 26, 22, 62, 55, 63};

struct RateChoice {
    char key;
    std::string_view menu_line;
    float rate;
};
constexpr std::array<RateChoice, 4> rate_choices = {{
    {'1', "  10000 Hz   100 us", 10000.0f},
    {'2', "   7143 Hz   140 us", 1000000.0f / 140.0f},
    {'3', "   2500 Hz   400 us", 2500.0f},
    {'4', "   1000 Hz  1000 us", 1000.0f},
}};


// The COM number 1 to 4 of a device /dev/ttyS0 to /dev/ttyS3, else 0.
int com_number_of_device(std::string_view path) {
    constexpr std::string_view stem = "/dev/ttyS";
    if (path.size() != stem.size() + 1 || path.substr(0, stem.size()) != stem) return 0;
    char digit = path.back();
    return digit >= '0' && digit <= '3' ? digit - '0' + 1 : 0;
}

}  // namespace

std::string upper_case(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

namespace {

// The two palettes as register writes, made on the screen or on a palette of one's own.
template <class SetAttribute, class SetDac>
void write_grey_palette(SetAttribute set_attribute, SetDac set_dac) {
    for (int k = 0; k < 16; ++k) {
        set_attribute(k, k);
        auto level = static_cast<std::uint8_t>(4 * k + 3);
        set_dac(k, DacColour{level, level, level});
    }
}

template <class SetAttribute>
void write_colour_palette(SetAttribute set_attribute) {
    for (int k = 0; k < 16; ++k) set_attribute(k, colour_palette_ega[std::size_t(k)]);
}

}  // namespace

void set_grey_palette() { write_grey_palette(set_attribute_register, set_dac_register); }

void set_colour_palette() { write_colour_palette(set_attribute_register); }

void set_grey_palette(VgaPalette& palette) {
    write_grey_palette([&](int k, int ega) { palette.set_attribute(k, ega); },
                       [&](int k, DacColour colour) { palette.set_dac(k, colour); });
}

void set_colour_palette(VgaPalette& palette) {
    write_colour_palette([&](int k, int ega) { palette.set_attribute(k, ega); });
}

void require_dspcom(double tone_ticks) {
    const char* value = std::getenv("DSPCOM");
    port_text = value ? value : "";
    if (!port_text.empty()) return;
    constexpr std::string_view message = "Environment variable DSPCOM not set   eg. DSPCOM=2";
    sound_tone(400, tone_ticks);
    print_line(message);
    report_to_terminal(message);
    // The screen keeps its one line; the terminal also says how to go on without hardware.
    const std::string name(running_program_name());
    report_to_standard_error("Without a converter, DSPCOM=sim runs " + name + " on the built-in simulated one: DSPCOM=sim " +
                       name + " (" + name + " --help lists every DSPCOM form)");
    throw EndProgram{1};
}

bool read_command_line_keywords(bool mon_known) {
    return read_keywords(command_line_text(), mon_known);
}

bool read_keywords(std::string_view command_line, bool mon_known) {
    // Anywhere in the upper-cased line: order, separators and longer words do not matter.
    const std::string line = upper_case(std::string(command_line));
    const bool mon = mon_known && line.find("MON") != std::string::npos;
    if (mon) set_grey_palette();
    quick_start = line.find("QUICK") != std::string::npos;
    return mon;
}

std::uint16_t port_address_for(std::string_view dspcom) {
    const ConverterName name = parse_converter_name(dspcom);
    int com_number = 1;
    if (name.kind == ConverterName::Kind::com_port) {
        // The BIOS table entry of port p sits at offset 2p - 2.
        const double p = leading_number(dspcom);
        const double offset = round_half_even(2 * p - 2);
        if (offset < 0 || offset > 6)
            raise_fault(error_device_unavailable,
                        "DSPCOM=" + std::string(dspcom) + " names no serial port 1 to 4");
        const std::uint16_t address = bios_data_word(static_cast<int>(offset));
        if (address == 0)
            raise_fault(error_device_unavailable,
                        "DSPCOM=" + std::string(dspcom) + ": the BIOS table holds no such port");
        return address;
    }
    if (name.kind == ConverterName::Kind::device) {
        const int number = com_number_of_device(name.device_path);
        if (number != 0) com_number = number;
    }
    return bios_data_word(2 * com_number - 2);
}

void find_port_and_hold_lines() {
    const std::uint16_t address = port_address_for(port_text);
    check_converter(port_text);  // the device exists and can be opened, before any port write
    port_address = address;
    hold_converter_lines();  // DTR and RTS on, OUT2 off
}

std::string interface_text(bool with_address) {
    std::string text = "Interface on COM" + port_text;
    if (with_address) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(port_address));
        text += "  Address ";
        text += hex;
    }
    return text;
}

void choose_converter_rate(const RateMenu& menu) {
    locate(menu.row, menu.column);
    set_text_colour(menu.heading_colour);
    print(menu.heading);
    for (std::size_t i = 0; i < rate_choices.size(); ++i) {
        locate(menu.row + static_cast<int>(i), menu.choice_column);
        set_text_colour(menu.digit_colour);
        print(std::string{rate_choices[i].key, ' '});
        set_text_colour(menu.line_colour);
        print(rate_choices[i].menu_line);
    }
    std::string key = upper_key(read_key());
    if (key == key_enter) key = std::string(1, rate_choices[0].key);  // Enter takes the first
    for (const RateChoice& choice : rate_choices) {
        if (key == std::string(1, choice.key)) {
            converter_rate = choice.rate;
            state_converter_rate(converter_rate);  // the rate the link is checked against
            return;
        }
    }
    // The short tone ends the program, as the menu always did. Esc and A are the way out the
    // menu offers: a plain end. Any other key is a mistake, said after the window has gone.
    sound_tone(400, 1);
    if (key == key_escape || key == "A") throw EndProgram{0};
    report_to_terminal(std::string(running_program_name()) + ": the rate menu takes 1, 2, 3, 4 or Enter");
    throw EndProgram{1};
}

void enter_decimation(int row, int column, std::string_view prompt) {
    set_text_colour(7);
    const std::int16_t entered =
        entry_to_int16(read_number_entry(row, column, prompt), "Decimation factor", "1 to 32767");
    // 0 stands for the default 1; a negative factor would capture nothing, so it counts as 1.
    decimation = entered < 1 ? std::int16_t{1} : entered;
    effective_rate = converter_rate / static_cast<float>(decimation);
}

}  // namespace dsp
