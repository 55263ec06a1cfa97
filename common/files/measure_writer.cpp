// Writing DSP_MEASURE: a CSV file, a whole line a frame.
#include "files/measure_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fault.h"
#include "host/program.h"
#include "machine/dos_files.h"
#include "machine/speaker_clock.h"

namespace dsp {

namespace {

// Appends one CSV row per call to the file that DSP_MEASURE names, keeping its state in one object
// between calls. The first call reads the variable, creates the file and writes the header; later
// calls only format a row and write it. Once stopped is set, because the variable is unset or
// empty or because a Fault was caught, every later call returns at once and nothing is tried
// again.
struct MeasureFile {
    bool looked = false;   // DSP_MEASURE read
    bool stopped = false;  // unset, or a write failed
    std::string path;
    DosFile file;
};

MeasureFile& measure_file() {
    static MeasureFile state;
    return state;
}

// NaN and the infinities are spelled out here, so a NaN's sign never reaches the file.
// std::to_chars ignores the locale, so the decimal sign stays a point and cannot be taken for a
// column's comma.
void append_fixed(std::string& text, double value, int decimals) {
    if (std::isnan(value)) {
        text += "nan";
        return;
    }
    if (std::isinf(value)) {
        text += value > 0 ? "inf" : "-inf";
        return;
    }
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    text.append(digits, result.ptr);
}

void report_once(MeasureFile& state, std::string_view words) {
    std::fprintf(stderr, "%s: DSP_MEASURE: %s; the display goes on\n", std::string(running_program_name()).c_str(),
                 std::string(words).c_str());
    std::fflush(stderr);
    state.stopped = true;
    state.file = DosFile();
}

}  // namespace

std::string measure_header_line(const LevelUnit& unit) {
    std::string line = "time_s,peak_hz,peak_db,thd_percent,thd_db,sinad_db,snr_db,noise_floor_db";
    if (unit.volts()) line += ",unit";
    return line + "\n";
}

std::string measure_row_line(double time_s, const ToneMeasurements& tone, const LevelUnit& unit) {
    const double nan = std::nan("");
    std::string line;
    append_fixed(line, time_s, 6);
    // Without a tone the first six columns read nan, but the noise floor is still given. Only the
    // peak and the floor are levels that pass through the unit; the ratios in dB do not depend on
    // full scale.
    const double columns[] = {
        tone.found ? tone.peak_hz : nan,       tone.found ? unit.level_db(tone.peak_db) : nan,
        tone.found ? tone.thd_percent : nan,   tone.found ? tone.thd_db : nan,
        tone.found ? tone.sinad_db : nan,      tone.found ? tone.snr_db : nan,
        unit.level_db(tone.noise_floor_db),
    };
    // Runs parallel to columns, and both follow the order of the header line; a new column has to
    // be added in all three places.
    const int decimals[] = {3, 3, 4, 3, 3, 3, 3};
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        line += ',';
        append_fixed(line, columns[i], decimals[i]);
    }
    if (unit.volts()) line += ",dBV";
    return line + "\n";
}

void write_measure_row(const ToneMeasurements& tone, const LevelUnit& unit) {
    MeasureFile& state = measure_file();
    if (state.stopped) return;
    if (!state.looked) {
        state.looked = true;
        const char* path = std::getenv("DSP_MEASURE");
        if (!path || !*path) {
            state.stopped = true;
            return;
        }
        state.path = path;
        try {
            state.file = DosFile::create_regular_at_path(state.path, "DSP_MEASURE");
            // The header is fixed by the unit of the first call. Later rows add their ninth column
            // by the same volts() test, so the unit must not change its answer during a run.
            const std::string header = measure_header_line(unit);
            state.file.write_whole(header.data(), header.size());
        } catch (const Fault& fault) {
            report_once(state, fault.words());
            return;
        }
        std::fprintf(stderr, "%s: DSP_MEASURE: writing %s (levels in %s)\n",
                     std::string(running_program_name()).c_str(), state.path.c_str(), unit.name());
        std::fflush(stderr);
    }
    try {
        // A row goes in whole or not at all.
        const std::string row = measure_row_line(steady_seconds(), tone, unit);
        state.file.write_whole(row.data(), row.size());
        // A file removed while it is written takes the rows nowhere: said once, as a failure.
        if (state.file.was_removed())
            raise_fault(error_file_not_found, state.file.name() + " was removed while it was written");
    } catch (const Fault& fault) {
        report_once(state, fault.words());
    }
}

}  // namespace dsp
