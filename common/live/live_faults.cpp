// Faults after start-up in linev and logvu (and the converter's in river and brook): the report of device and file trouble, the
// converter's notice and its end, and the steps of a main loop that meet the converter.
#include "live/live_faults.h"

#include <cstdio>
#include <string>

#include "files/bitmap_capture.h"
#include "link/capture.h"
#include "fault.h"
#include "spectrum/fft.h"
#include "live/live_state.h"
#include "machine/display.h"
#include "machine/keyboard.h"
#include "machine/serial.h"
#include "spectrum/spectrum.h"

namespace dsp {

namespace {

std::string program;                 // the prefix of every line on standard error
std::string notice_words;            // the fault shown in the window title, "" for none
bool notice_from_converter = false;  // it came from a capture or the monitor
bool using_converter = false;        // the step under way talks to the converter

// Arithmetic faults (a division by zero, a setting at its variable's limit) are part of the
// displays' normal life: the value keeps its previous one, nothing is said.
bool arithmetic_fault(const Fault& fault) {
    const int number = fault.error_number();
    return number == error_illegal_function_call || number == error_overflow ||
           number == error_subscript_out_of_range || number == error_division_by_zero;
}

void say(const std::string& words) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), words.c_str());
    std::fflush(stderr);
}

// Device and file trouble goes on the window title and standard error, once per message.
void report_fault(const Fault& fault) {
    if (arithmetic_fault(fault)) return;
    notice_from_converter = using_converter;
    const std::string words = fault.report();
    if (words == notice_words) return;
    notice_words = words;
    set_notice(words);
    say(words);
}

void clear_notice() {
    if (notice_words.empty()) return;
    notice_words.clear();
    set_notice("");
}

// Captures work again: the converter's trouble is over.
void converter_works() {
    if (notice_words.empty() || !notice_from_converter) return;
    clear_notice();
    say("capturing again from " + parse_converter_name(port_text).describe());
}

// A converter that cannot be opened is tried again after a second, so that a missing
// device costs no CPU; a key typed meanwhile ends the wait and is handled at once.
void wait_before_retry() { wait_for_key(1.0); }

}  // namespace

void start_fault_reports(std::string_view program_name) {
    program = std::string(program_name);
    set_fault_observer(report_fault);
}

bool attempt_with_converter(const std::function<void()>& step) {
    using_converter = true;
    const bool done = attempt(step);
    using_converter = false;
    return done;
}

bool capture_or_wait(std::int16_t n) {
    if (!attempt_with_converter([&] { capture_block(n); })) {
        wait_before_retry();
        return false;
    }
    converter_works();
    return true;
}

std::int16_t accumulate_frame(std::int16_t n, std::int16_t m, std::int16_t window_kind) {
    std::int16_t blocks = 0;
    for (int b = 0; b < m; ++b) {
        if (!capture_or_wait(n)) return blocks;
        apply_window(window_kind, n);
        fft(n, 1);
        accumulate_power(n);
        ++blocks;
    }
    return blocks;
}

void save_screen_under_fault_rule(std::string_view prefix) {
    graphics().reset_logical_window();
    graphics().reset_viewport();
    if (save_screen_bitmap(prefix) && !notice_from_converter) clear_notice();
}

}  // namespace dsp
