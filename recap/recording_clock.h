// Where a moment of a recording lies in time: as an offset from its start ("1:30:00") and,
// where its sidecar gives the start, as the wall-clock time (UTC, or local time with
// --local). recap's picture labels its time axis so, --from and --to and --cut take either,
// and --events prints both.
//
//   const RecordingClock clock{.start_utc_ms = read_recording_sidecar("take.dat")->start_utc_ms};
//   clock.label(90)                     // "12:04:45" (start 12:03:15 UTC), else "0:01:30"
//   const double s = parse_moment("T12:30", clock).value();   // seconds from the start
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dsp::recap {

struct RecordingClock {
    std::optional<std::int64_t> start_utc_ms;  // from the sidecar
    bool local = false;
    double stretch_start_s = 0;  // a picture of a stretch: where it starts in the recording

    bool has_wall_clock() const { return start_utc_ms.has_value(); }
    // The label of a moment `seconds` into the stretch: "HH:MM:SS" of the day with a wall
    // clock, else the offset in the recording "h:mm:ss".
    std::string label(double seconds) const;
    // The widest label's characters for a stretch of that length.
    int label_cells(double duration_s) const;
    // The first tick of a time axis with ticks every interval_s at round times (a whole
    // minute of the clock, a whole hour of the recording), in seconds into the stretch.
    double first_tick_s(double interval_s) const;
    // "2027-01-02T12:04:45.000Z" of a moment seconds into the recording (not the stretch).
    std::string moment_iso(double seconds) const;
    // "start 2027-01-02 12:03:15 UTC" for the picture's title; "" without a wall clock.
    std::string start_words() const;
};

// A moment as seconds from the recording's start: an offset "1:30:00", "90:00" or "5400.5";
// or, with the wall clock, a time of day "T14:05[:30]" (the first at or after the start) or
// a date and time "2027-01-02T14:05:00[Z]". nullopt, with why set, for anything else.
std::optional<double> parse_moment(std::string_view text, const RecordingClock& clock, std::string& why);

}  // namespace dsp::recap
