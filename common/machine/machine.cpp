// The one machine the program runs on, its clock (virtual in headless runs, so that scripted
// runs are fast and repeatable) and the release of the DSP_KEYS script's items.
#include "machine/machine.h"
#include "host/writer_rule.h"
#include "machine/output_placement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "fault.h"
#include "host/program.h"
#include "machine/serial.h"
#include "machine/trace.h"

namespace dsp {

namespace {

std::unique_ptr<Machine> the_machine;
std::chrono::steady_clock::time_point real_start = std::chrono::steady_clock::now();

void check_limit() {
    Machine& m = machine();
    // With a real device the clock is the wall clock, and so is the limit.
    if (m.backend && m.backend->headless() && elapsed_seconds() > m.limit_seconds)
        raise_scripted_run_error("the run passed DSP_LIMIT=" + m.limit_text +
                                 (m.virtual_time ? " virtual seconds" : " seconds"));
}

// Releases every item whose time has come; a {snap} only when taking_snapshots and the
// keyboard buffer is empty (the program has taken the keys before it and looks again).
void release_items(bool taking_snapshots) {
    Machine& m = machine();
    KeyScript& script = m.script;
    while (!script.finished()) {
        const double now = elapsed_seconds();
        if (now < script.release_time) return;
        const ScriptItem& item = script.items[script.next];
        switch (item.kind) {
        case ScriptItem::Kind::key:
            m.keys.push_back(item.key);
            break;
        case ScriptItem::Kind::wait:
            script.release_time = now + item.seconds;
            break;
        case ScriptItem::Kind::idle:
            return;  // passed by a wait for a key (pass_idle_item)
        case ScriptItem::Kind::mouse_move:
            m.mouse.x = item.x;
            m.mouse.y = item.y;
            break;
        case ScriptItem::Kind::mouse_down:
            m.mouse.buttons |= 1;
            m.mouse_presses = {m.mouse.x, m.mouse.y, m.mouse_presses.buttons | 1};
            break;
        case ScriptItem::Kind::mouse_up:
            m.mouse.buttons &= ~1;
            break;
        case ScriptItem::Kind::snap:
            if (!taking_snapshots || !m.keys.empty()) return;
            // Counted as released first, so a failing snapshot is not taken again and again.
            ++script.next;
            try {
                write_snapshot(item.name + ".bmp", item.name + ".txt");
            } catch (const Fault& fault) {
                // Not a fault of the program: the fault rule of its main loop must not hide it.
                raise_scripted_run_error("{snap " + item.name + "}: " + fault.report());
            }
            continue;
        }
        ++script.next;
    }
}

}  // namespace

void raise_scripted_run_error(std::string_view what) {
    throw ScriptedRunError{machine().program_name + ": " + std::string(what)};
}

Machine& machine() {
    if (!the_machine) {
        the_machine = std::make_unique<Machine>();
        the_machine->palette.load_16_colour_defaults();
    }
    return *the_machine;
}

void reset_machine() {
    std::unique_ptr<VideoBackend> old_backend;
    if (the_machine) old_backend = std::move(the_machine->backend);
    if (old_backend) old_backend->shut_down();
    the_machine = std::make_unique<Machine>();
    the_machine->palette.load_16_colour_defaults();
    real_start = std::chrono::steady_clock::now();
}

void apply_limit_setting(const char* text) {
    Machine& m = machine();
    if (!text || !*text) {
        m.limit_seconds = 600;
        m.limit_text = "600";
        return;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0) || !std::isfinite(seconds))
        raise_scripted_run_error(std::string("DSP_LIMIT=") + text +
                                 " is not a positive number of seconds");
    m.limit_seconds = seconds;
    m.limit_text = text;
}

TextGrid& current_text_grid() {
    Machine& m = machine();
    return m.mode == ScreenMode::graphics_640x480x16 ? m.text_80x30 : m.text_80x25;
}

double elapsed_seconds() {
    const Machine& m = machine();
    if (m.virtual_time) return m.virtual_seconds;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
}

void advance_virtual_time(double seconds) {
    Machine& m = machine();
    if (!m.virtual_time || !(seconds > 0)) return;
    m.virtual_seconds += seconds;
    check_limit();
    // Cheap when nothing is due: the serial layer calls this for every byte.
    if (!m.script.finished() && m.virtual_seconds >= m.script.release_time) release_items(false);
}

int until_script_or_limit_ms(int timeout_ms) {
    const Machine& m = machine();
    const auto shorten_to = [&](double until_ms) {
        if (until_ms > 0) timeout_ms = std::max(1, std::min(timeout_ms, int(std::ceil(until_ms))));
    };
    if (!m.script.finished()) shorten_to((m.script.release_time - elapsed_seconds()) * 1000.0);
    if (m.backend && m.backend->headless()) shorten_to((m.limit_seconds - elapsed_seconds()) * 1000.0 + 1);
    return timeout_ms;
}

void service_script() {
    check_limit();
    release_items(true);
}

// Every service of the machine checks DSP_LIMIT, whatever the program waits for.
void release_due_script_items() {
    check_limit();
    release_items(false);
}

std::string unreached_script_items(bool& snap_missed) {
    const KeyScript& script = machine().script;
    constexpr std::size_t items_named = 6;  // a long tail is counted, not listed
    std::string text;
    snap_missed = false;
    for (std::size_t i = script.next; i < script.items.size(); ++i) {
        if (script.items[i].kind == ScriptItem::Kind::snap) snap_missed = true;
        if (i - script.next < items_named) text += (text.empty() ? "" : " ") + script_item_text(script.items[i]);
    }
    if (script.items.size() - script.next > items_named)
        text += " and " + std::to_string(script.items.size() - script.next - items_named) + " more";
    return text;
}

bool pass_idle_item() {
    Machine& m = machine();
    if (!m.keys.empty() || !m.script.held_until_idle()) return false;
    ++m.script.next;
    m.script.release_time = elapsed_seconds();
    return true;  // the caller's next look at the machine serves the items after it
}

void start_test_machine(std::string_view key_script) {
    attempt([] { serial_close(); });
    reset_link_health();
    close_trace();
    reset_machine();
    Machine& m = machine();
    m.program_name = "dsp_tests";
    m.backend = make_headless_backend();
    m.virtual_time = true;
    m.script = parse_key_script(key_script);
    apply_limit_setting(std::getenv("DSP_LIMIT"));
    forget_run_files();
    forget_waiting_outputs();
    if (const char* trace = std::getenv("DSP_TRACE"); trace && *trace) open_trace(trace);
    // A test declares what it reads before it starts the machine: the trace is in place now.
    place_waiting_outputs();
}

}  // namespace dsp
