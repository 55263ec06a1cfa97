// The keyboard buffer as programs see it: polling never blocks, reading a key sleeps in the
// kernel (or, in a headless run, moves the virtual clock on to the script's next key).
#include "machine/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "fault.h"
#include "machine/machine.h"
#include "host/program.h"

namespace dsp {

namespace {

constexpr auto present_interval = std::chrono::milliseconds(16);  // about 60 Hz
// A wait for a key sleeps until a key or a window event comes; it wakes this often anyway.
constexpr int longest_key_wait_ms = 1000;
// A program that only polls the keyboard, doing nothing that takes virtual time, would
// never reach the script's next key (or DSP_LIMIT): after this many polls of an empty
// keyboard at one instant of the virtual clock, a millisecond passes. Programs that read
// data between polls move the clock themselves and are not touched.
constexpr int idle_polls_per_step = 100;
constexpr double idle_poll_step_seconds = 0.001;

std::chrono::steady_clock::time_point last_present{};
double last_poll_seconds = -1;
int idle_polls = 0;

std::string take_key() {
    Machine& m = machine();
    std::string key = std::move(m.keys.front());
    m.keys.pop_front();
    return key;
}

bool poll_keyboard() {
    service_machine(true);
    // A closed window or Ctrl+C ends a program that only polls between long computations
    // at once, not at its next wait.
    check_end_requests();
    Machine& m = machine();
    // Time stands still for polls while the script holds its next items for a wait for a key:
    // a long computation that polls between its steps never runs into DSP_LIMIT.
    if (!m.keys.empty() || !m.virtual_time || m.script.held_until_idle()) return !m.keys.empty();
    if (m.virtual_seconds != last_poll_seconds) {
        last_poll_seconds = m.virtual_seconds;
        idle_polls = 0;
    } else if (++idle_polls >= idle_polls_per_step) {
        idle_polls = 0;
        advance_virtual_time(idle_poll_step_seconds);
        service_machine(true);
    }
    return !m.keys.empty();
}

}  // namespace

void service_machine(bool looking_at_keyboard) {
    Machine& m = machine();
    if (m.backend) m.backend->pump_events();
    if (looking_at_keyboard) service_script();
    else release_due_script_items();
    if (m.backend) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_present >= present_interval) {
            last_present = now;
            m.backend->present_while_busy();
        }
    }
}

void check_end_requests() {
    if (interrupt_requested()) throw Interrupted{};
    if (machine().close_requested) throw EndProgram{0};
}

bool key_waiting() { return poll_keyboard(); }

std::string inkey() { return poll_keyboard() ? take_key() : std::string(); }

std::string read_key() {
    Machine& m = machine();
    for (;;) {
        check_end_requests();
        service_machine(true);
        if (!m.keys.empty()) return take_key();
        if (pass_idle_item()) continue;
        if (!m.backend || m.backend->headless()) {
            if (m.script.finished())
                raise_scripted_run_error("the run waits for a key that DSP_KEYS never gives");
            const double wait_seconds = std::max(m.script.release_time - elapsed_seconds(), 1e-6);
            if (m.virtual_time) {
                advance_virtual_time(wait_seconds);
            } else if (m.backend) {
                m.backend->wait(-1, int(std::ceil(std::min(wait_seconds, 0.1) * 1000)));
            } else {
                raise_scripted_run_error("the run waits for a key and has no keyboard");
            }
        } else {
            // As the PC's BASIC had it: reading past the end of the input is error 62.
            if (m.backend->input_ended())
                raise_fault(error_input_past_end,
                            "Input past end: standard input ended while the program waits for a key");
            m.backend->wait(-1, until_script_or_limit_ms(longest_key_wait_ms));
        }
    }
}

bool wait_for_key(double seconds) {
    Machine& m = machine();
    const double end = elapsed_seconds() + seconds;
    for (;;) {
        check_end_requests();
        service_machine(true);
        if (!m.keys.empty()) return true;
        if (pass_idle_item()) continue;
        const double left = end - elapsed_seconds();
        if (left <= 0) return false;
        if (m.virtual_time) {
            // Straight on to the script's next item or the end of the wait.
            double step = left;
            if (!m.script.finished())
                step = std::min(step, std::max(m.script.release_time - elapsed_seconds(), 1e-6));
            advance_virtual_time(step);
        } else if (m.backend) {
            m.backend->wait(-1, until_script_or_limit_ms(int(std::ceil(std::min(left * 1000.0, double(longest_key_wait_ms))))));
        } else {
            return false;
        }
    }
}

bool take_waiting_escape() {
    service_machine(false);
    auto& keys = machine().keys;
    auto found = std::find(keys.begin(), keys.end(), key_escape);
    if (found == keys.end()) return false;
    keys.erase(found);
    return true;
}

std::string upper_key(std::string_view key) {
    std::string upper(key);
    if (upper.size() == 1 && upper[0] >= 'a' && upper[0] <= 'z') upper[0] = char(upper[0] - 32);
    return upper;
}

}  // namespace dsp
