// The health of the converter's link: the rate at which bytes actually arrive, measured over
// windows of steady reception, checked against the rate the program was told, and the line
// error counts of serial drivers. Plain arithmetic; the serial layer feeds it.
//
//   ReceptionMeter meter;
//   meter.start_span();                        // the port was opened
//   if (meter.add(bytes, seconds)) check(meter.window_rate_hz());
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dsp {

// The four rates the converter offers, in bytes (samples) per second.
inline constexpr std::array<double, 4> converter_rates_hz{10000.0, 1000000.0 / 140.0, 2500.0, 1000.0};
// A 115200 bit/s line carries at most 11520 bytes per second (start bit, 8 data, stop bit).
inline constexpr double line_byte_rate_hz = 11520.0;
// Rates further apart than this fraction disagree.
inline constexpr double rate_tolerance = 0.03;

// A rate notice that is up goes only when the rates come closer than this fraction: a
// converter running steadily about 3 % off gives one notice, not one per measurement.
inline constexpr double rate_recovery_tolerance = 0.02;

// Whether the rate notice is up after a measurement: it comes up beyond 3 % off and goes
// only within 2 %.
bool rate_notice_stays_up(bool notice_up, double measured_hz, double expected_hz);

// The converter's rate nearest to rate_hz, by ratio (1700 is nearer 2500 than 1000).
double nearest_converter_rate(double rate_hz);
// True when measured_hz is more than 3 % away from expected_hz.
bool rates_disagree(double measured_hz, double expected_hz);
// A rate as whole bytes per second: "7143".
std::string rate_words(double rate_hz);

// Measures the arrival rate over windows of steady reception. Each read from the source
// reports the bytes it brought and the time of that read on the source's own clock. The bytes
// of the first read of a span arrived at unknown moments before it, so they count for nothing;
// so does a read after a step longer than longest_step_seconds (the program did not read, or
// nothing came: either way no steady reception). A span starts at each port open, so the gaps
// between captures, which are the program's own, never count.
class ReceptionMeter {
public:
    static constexpr double window_seconds = 3.0;
    static constexpr double longest_step_seconds = 0.5;

    void start_span() { in_span_ = false; }

    // Bytes that came with a read at time_s. True when this completed a window: its rate is
    // then window_rate_hz(). Cheap: called for every byte of a simulated source.
    bool add(std::uint64_t bytes, double time_s) {
        const double step_s = time_s - last_s_;
        last_s_ = time_s;
        if (!in_span_ || step_s < 0 || step_s > longest_step_seconds) {
            in_span_ = true;
            return false;
        }
        window_bytes_ += bytes;
        window_s_ += step_s;
        if (window_s_ < window_seconds) return false;
        window_rate_hz_ = double(window_bytes_) / window_s_;
        last_window_s_ = window_s_;
        total_bytes_ += window_bytes_;
        total_s_ += window_s_;
        window_bytes_ = 0;
        window_s_ = 0;
        return true;
    }

    double window_rate_hz() const { return window_rate_hz_; }
    double window_length_s() const { return last_window_s_; }
    // All steady reception so far, the window being gathered included.
    std::uint64_t measured_bytes() const { return total_bytes_ + window_bytes_; }
    double measured_seconds() const { return total_s_ + window_s_; }

private:
    bool in_span_ = false;
    double last_s_ = 0;
    std::uint64_t window_bytes_ = 0;
    double window_s_ = 0;
    double window_rate_hz_ = 0, last_window_s_ = 0;
    std::uint64_t total_bytes_ = 0;
    double total_s_ = 0;
};

// A serial driver's line error counters (those the project reports).
struct LineErrorCounts {
    std::uint64_t framing = 0, parity = 0, overrun = 0, buffer_overrun = 0, breaks = 0;

    std::uint64_t total() const { return framing + parity + overrun + buffer_overrun + breaks; }
    // The increase from earlier to this (a counter that went back, a driver reloaded, counts 0).
    LineErrorCounts since(const LineErrorCounts& earlier) const;
    LineErrorCounts& operator+=(const LineErrorCounts& more);
    // "2 framing, 0 parity, 1 overrun, 0 buffer overrun" (and ", 3 breaks" when there were any).
    std::string words() const;
};

// What the link carried over the run: the measured rate and the line errors.
struct LinkSummary {
    std::uint64_t measured_bytes = 0;
    double measured_seconds = 0;
    bool errors_counted = false;  // the device offered its counters
    LineErrorCounts errors;

    // "at 10000 bytes/s, no line errors", "at 2500 bytes/s, line errors not counted",
    // "at 10000 bytes/s, 3 LINE ERRORS (...): samples may be corrupted or missing".
    std::string words() const;
};

}  // namespace dsp
