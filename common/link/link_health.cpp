// The arithmetic and the words of the link's health: nearest converter rate, the 3 % rule,
// line error counts.
#include "link/link_health.h"

#include <cmath>
#include <cstdio>

namespace dsp {

double nearest_converter_rate(double rate_hz) {
    // Written as a negated comparison so that NaN, like zero and negative rates, takes the table's
    // last rate and never reaches the logarithm below.
    if (!(rate_hz > 0)) return converter_rates_hz.back();
    double nearest = converter_rates_hz.front();
    // Distance is the logarithm of the ratio, so twice and half a rate are equally far: between
    // 100 and 400 the dividing point is 200, not 250. On a tie the earlier entry stays.
    for (double rate : converter_rates_hz)
        if (std::fabs(std::log(rate_hz / rate)) < std::fabs(std::log(rate_hz / nearest))) nearest = rate;
    return nearest;
}

bool rates_disagree(double measured_hz, double expected_hz) {
    return std::fabs(measured_hz - expected_hz) > rate_tolerance * expected_hz;
}

bool rate_notice_stays_up(bool notice_up, double measured_hz, double expected_hz) {
    if (!notice_up) return rates_disagree(measured_hz, expected_hz);
    // A notice already up is judged by the recovery tolerance instead, and a NaN measurement keeps
    // it up, though it would not raise one.
    return !(std::fabs(measured_hz - expected_hz) <= rate_recovery_tolerance * expected_hz);
}

std::string rate_words(double rate_hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate_hz);
    return text;
}

LineErrorCounts LineErrorCounts::since(const LineErrorCounts& earlier) const {
    // A counter that went backwards gives 0: 3 now against 5 before would otherwise wrap to a huge
    // unsigned number.
    const auto up = [](std::uint64_t now, std::uint64_t before) { return now > before ? now - before : 0; };
    return {up(framing, earlier.framing), up(parity, earlier.parity), up(overrun, earlier.overrun),
            up(buffer_overrun, earlier.buffer_overrun), up(breaks, earlier.breaks)};
}

LineErrorCounts& LineErrorCounts::operator+=(const LineErrorCounts& more) {
    framing += more.framing;
    parity += more.parity;
    overrun += more.overrun;
    buffer_overrun += more.buffer_overrun;
    breaks += more.breaks;
    return *this;
}

std::string LineErrorCounts::words() const {
    std::string text = std::to_string(framing) + " framing, " + std::to_string(parity) + " parity, " +
                       std::to_string(overrun) + " overrun, " + std::to_string(buffer_overrun) + " buffer overrun";
    if (breaks > 0) text += ", " + std::to_string(breaks) + " breaks";
    return text;
}

std::string LinkSummary::words() const {
    // The test on the seconds also keeps the division from a zero divisor.
    std::string text = measured_seconds > 0 ? "at " + rate_words(double(measured_bytes) / measured_seconds) + " bytes/s"
                                            : "(rate not measured)";
    // Comes before the total is looked at, so that uncounted errors are not reported as "no line
    // errors".
    if (!errors_counted) return text + ", line errors not counted";
    if (errors.total() == 0) return text + ", no line errors";
    return text + ", " + std::to_string(errors.total()) + " LINE ERRORS (" + errors.words() +
           "): samples may be corrupted or missing";
}

}  // namespace dsp
