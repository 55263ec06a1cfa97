// The link's health as the serial front end sees it: the arrival rate measured by the reads
// of every source, the line error counters of real devices, and the notices and trace lines
// that follow from them, shown beside the silent-converter notice.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "link/link_health.h"
#include "machine/display.h"
#include "machine/serial.h"
#include "machine/serial_backend.h"
#include "machine/trace.h"

namespace dsp {

namespace {

struct LinkWatch {
    ReceptionMeter meter;
    double stated_hz = 0;  // 0: none stated
    std::string port_words;
    bool counters_offered = false;  // by the device open now
    LineErrorCounts at_last_read;   // its counters when last read
    bool errors_counted = false;    // some device of the run offered its counters
    LineErrorCounts run_errors;     // the increases over the run
    bool errors_rose = false;       // since the last review
    // The notices now up ("" when not), and what the rate notice was raised for.
    std::string rate_notice, errors_notice, silence_notice;
    double rate_notice_nearest = 0, rate_notice_expected = 0;
};

LinkWatch link;
LinkHealthObserver link_observer = nullptr;
std::string observed_notice;  // what the observer was last told

std::string joined(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + "; " + second;
}

// The notices go together: each one goes up and away on its own, none erases another.
void publish() {
    const std::string link_notice = joined(link.rate_notice, link.errors_notice);
    if (!link_observer) {
        set_notice(joined(link.silence_notice, link_notice));
        return;
    }
    set_notice(link.silence_notice);
    if (link_notice != observed_notice) {
        observed_notice = link_notice;
        link_observer(link_notice);
    }
}

// Standard error hears of each change, unless it is the terminal an observer draws on.
void tell(const std::string& line) {
    if (link_observer && isatty(STDERR_FILENO) == 1) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Reads the open device's counters; an increase is counted and reported with the run's counts.
void read_counters(SerialBackend& source) {
    if (!link.counters_offered) return;
    LineErrorCounts now;
    if (!source.read_line_errors(now)) {
        link.counters_offered = false;
        return;
    }
    const LineErrorCounts rise = now.since(link.at_last_read);
    link.at_last_read = now;
    if (rise.total() == 0) return;
    link.run_errors += rise;
    link.errors_rose = true;
    link.errors_notice = link.port_words + ": line errors " + link.run_errors.words();
    publish();
    tell(link.errors_notice);
}

void trace_measurement(double measured_hz, double nearest_hz) {
    if (!trace_enabled()) return;
    char head[96];
    std::snprintf(head, sizeof head, "link %s bytes/s over %.2f s, stated %s, nearest %s, ",
                  rate_words(measured_hz).c_str(), link.meter.window_length_s(),
                  link.stated_hz > 0 ? rate_words(link.stated_hz).c_str() : "none", rate_words(nearest_hz).c_str());
    trace_event(std::string(head) +
                (link.counters_offered ? "line errors " + link.run_errors.words() : "line counters not offered"));
}

void review_rate(double measured_hz, double nearest_hz) {
    const bool stated = link.stated_hz > 0;
    const double expected_hz = stated ? link.stated_hz : nearest_hz;
    const std::string arriving = link.port_words + ": " + rate_words(measured_hz) + " bytes/s";
    if (rate_notice_stays_up(!link.rate_notice.empty(), measured_hz, expected_hz)) {
        if (!link.rate_notice.empty() && link.rate_notice_nearest == nearest_hz &&
            link.rate_notice_expected == expected_hz)
            return;  // said already
        link.rate_notice_nearest = nearest_hz;
        link.rate_notice_expected = expected_hz;
        link.rate_notice = arriving + (stated ? ", not " + rate_words(link.stated_hz) + " as stated (nearest converter rate "
                                              : ", none of the converter's rates (nearest ") +
                           rate_words(nearest_hz) + ")";
        publish();
        tell(link.rate_notice);
    } else if (!link.rate_notice.empty()) {
        link.rate_notice.clear();
        publish();
        tell(arriving + (stated ? " again, as stated" : " again, a converter rate"));
    }
}

}  // namespace

void note_reception(std::uint64_t bytes, double source_seconds) {
    if (link.meter.add(bytes, source_seconds)) link_review_due = true;
}

double expected_byte_rate_hz() {
    const double measured_hz = link.meter.window_rate_hz();
    return measured_hz > 0 ? measured_hz : link.stated_hz;
}

void link_reception_restarts() { link.meter.start_span(); }

void link_port_opened(SerialBackend& source, const std::string& port_words) {
    link.meter.start_span();
    if (SerialBackend::OpenDrain drain; source.emptied_at_open(drain)) {
        link.meter.add(0, drain.start_s);
        if (drain.end_s > drain.start_s && link.meter.add(drain.bytes, drain.end_s)) link_review_due = true;
    }
    link.port_words = port_words;
    link.counters_offered = source.read_line_errors(link.at_last_read);
    if (link.counters_offered) link.errors_counted = true;
}

void link_port_closing(SerialBackend& source) { read_counters(source); }

void review_link_health(SerialBackend& source) {
    link_review_due = false;
    const double measured_hz = link.meter.window_rate_hz();
    const double nearest_hz = nearest_converter_rate(measured_hz);
    read_counters(source);
    trace_measurement(measured_hz, nearest_hz);
    review_rate(measured_hz, nearest_hz);
    // A window without new line errors takes their notice down (the counts stay in the summary).
    if (!link.errors_rose && !link.errors_notice.empty()) {
        link.errors_notice.clear();
        publish();
    }
    link.errors_rose = false;
}

void show_silence_notice(const std::string& words) {
    link.silence_notice = words;
    publish();
}

void state_converter_rate(double rate_hz) { link.stated_hz = rate_hz > 0 ? rate_hz : 0; }

void set_link_health_observer(LinkHealthObserver observer) {
    link_observer = observer;
    observed_notice.clear();
}

LinkSummary link_summary() {
    LinkSummary summary;
    summary.measured_bytes = link.meter.measured_bytes();
    summary.measured_seconds = link.meter.measured_seconds();
    summary.errors_counted = link.errors_counted;
    summary.errors = link.run_errors;
    return summary;
}

void reset_link_health() {
    link = LinkWatch{};
    link_review_due = false;
    observed_notice.clear();
}

}  // namespace dsp
