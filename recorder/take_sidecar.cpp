// The recording's sidecar as recorder keeps it: the run's facts (source, rate, line errors)
// taken afresh at each rewrite.
#include "take_sidecar.h"

#include <cstdlib>

#include "fault.h"
#include "host/program.h"
#include "link/link_health.h"
#include "live/live_state.h"
#include "machine/serial.h"

namespace dsp {

namespace {

// The rate named at the end of "sim:2500" or "file:x.dat@2500"; 10000 when none is named.
double stated_rate_hz(const std::string& source) {
    std::size_t mark = std::string::npos;
    if (source.rfind("sim:", 0) == 0) mark = 3;
    if (source.rfind("file:", 0) == 0) mark = source.rfind('@');
    if (mark == std::string::npos) return 10000;
    const char* start = source.c_str() + mark + 1;
    char* end = nullptr;
    const double rate = std::strtod(start, &end);
    return end != start && rate > 0 ? rate : 10000;
}

}  // namespace

double recording_rate_hz() {
    if (port_text.rfind("sim", 0) == 0 || port_text.rfind("file:", 0) == 0) return stated_rate_hz(port_text);
    const LinkSummary link = link_summary();
    if (link.measured_seconds > 0 && link.measured_bytes > 0)
        return nearest_converter_rate(double(link.measured_bytes) / link.measured_seconds);
    return 10000;
}

TakeSidecar::TakeSidecar(std::string recording_path, int decimation_factor, std::int64_t start_utc_ms)
    : path_(std::move(recording_path)) {
    facts_.start_utc_ms = start_utc_ms;
    facts_.decimation = decimation_factor < 1 ? 1 : decimation_factor;
    facts_.source = port_text;
}

void TakeSidecar::write(std::uint64_t samples, bool cut_short) {
    if (!active()) return;
    const LinkSummary link = link_summary();
    facts_.rate_hz = recording_rate_hz();
    facts_.samples = std::int64_t(samples);
    facts_.cut_short = cut_short;
    if (link.errors_counted)
        facts_.line_errors = std::int64_t(link.errors.total());
    else
        facts_.line_errors.reset();
    try {
        write_recording_sidecar(path_, facts_);
    } catch (const Fault& fault) {
        // The samples matter more than their description: the recording goes on, and the
        // sidecar last written stays (it says cut short, with the samples it knew of).
        report_to_terminal("recorder: " + std::string(fault.words()) + "; the recording goes on without " +
                           recording_sidecar_path(path_) + " being brought up to date");
        path_.clear();
    }
}

}  // namespace dsp
