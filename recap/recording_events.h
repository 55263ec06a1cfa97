// recap --events: the stretches of a whole recording where the level in a band stands above
// a threshold, found with the pass's own arithmetic (its block size, window and powers) and
// printed as CSV on standard output, one line per stretch as it is found.
//
//   recap --events [--band LO-HI] [--above DB] [--min-duration S] [--fft N] [--window N|H|B]
//                  [--rate HZ] [--threads T] [--local] FILE
//
// The level of a block is 10 log10 of the sum of P over the band's bins; without --above the
// threshold is 10 dB above the median block level of the whole recording (a first pass over
// it finds the median in a histogram of 0.01 dB steps, so memory stays the same for any
// length). The blocks are shared among threads in runs of whole blocks; the runs' stretches
// are joined where one run's last block and the next run's first block are both above.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_options.h"

namespace dsp::recap {

struct EventSettings {
    ImageSettings blocks;  // the recording, FFT size, window, rate, threads, clock
    double band_low_hz = 0;
    double band_high_hz = -1;         // -1: up to the top bin
    std::optional<double> above_db;   // nullopt: median + above_median_db
    double above_median_db = 10;
    double min_duration_s = 0;
};

bool is_events_command(const std::vector<std::string>& args);
// Throws OptionRefused.
EventSettings parse_event_options(const std::vector<std::string>& args);
extern const char* const events_usage;

struct EventsOutcome {
    std::int64_t blocks = 0;
    std::int64_t events = 0;
    double threshold_db = 0;
    std::optional<double> median_db;
    double seconds = 0;
};

// The run of recap --events: the CSV on standard output, the summary on standard error; a
// refused command line ends with status 2. declare_events_input declares FILE as the run's
// input before any output opens.
void events_main(const std::vector<std::string>& args);
void declare_events_input(const std::vector<std::string>& args);

// Finds and prints the events (CSV on standard output); a file that cannot be read is a Fault.
EventsOutcome find_recording_events(const EventSettings& settings);

// The closing line on standard error.
std::string events_outcome_line(const EventSettings& settings, const EventsOutcome& outcome);

}  // namespace dsp::recap
