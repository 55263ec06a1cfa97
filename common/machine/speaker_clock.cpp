// The speaker and the clock. Headless runs with virtual time let tones and waits move the
// clock on by their length instead of sleeping; window runs wait in short pieces so the
// window stays responsive.
#include "machine/speaker_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "fault.h"
#include "machine/machine.h"
#include "machine/trace.h"

namespace dsp {

namespace {

// Numbers as they were given: "400", "2", "0.054".
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

bool headless_run() {
    const Machine& m = machine();
    return !m.backend || m.backend->headless();
}

// Real time passes in pieces, servicing the window and the script between them.
void wait_real_seconds(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        check_end_requests();
        service_machine(false);
        const auto left = std::chrono::duration<double, std::milli>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        Machine& m = machine();
        const int piece_ms = int(std::ceil(std::min(left, 16.0)));
        if (m.backend) m.backend->wait(-1, piece_ms);
    }
}

}  // namespace

void sound_tone(double frequency_hz, double duration_ticks) {
    trace_event("tone " + number_text(frequency_hz) + " " + number_text(duration_ticks));
    if (!(duration_ticks > 0)) return;
    const double seconds = duration_ticks / clock_ticks_per_second;
    Machine& m = machine();
    if (m.virtual_time) {
        advance_virtual_time(seconds);
    } else if (!headless_run()) {
        m.backend->tone(frequency_hz, seconds);
        check_end_requests();
    }
}

void wait_one_second() {
    if (machine().virtual_time) {
        check_end_requests();
        advance_virtual_time(1.0);
        return;
    }
    wait_real_seconds(1.0);
}

double time_of_day_seconds() {
    if (machine().virtual_time) return std::fmod(machine().virtual_seconds, 86400.0);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const std::time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + double(now.tv_nsec) * 1e-9;
}

double steady_seconds() { return elapsed_seconds(); }

}  // namespace dsp
