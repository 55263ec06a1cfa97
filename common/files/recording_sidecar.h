// What a recording knows about itself, in a small JSON file beside it (take.dat.json): when
// it started (UTC, milliseconds), the converter's rate and the decimation, the samples
// stored, where they came from (DSPCOM), the line errors where the device counts them, and
// whether the recording was cut short. The stored sample file itself stays raw bytes; a
// recording without its sidecar is read as ever.
//
//   RecordingSidecar facts{.start_utc_ms = now_utc_ms(), .rate_hz = 10000, .samples = 1001};
//   write_recording_sidecar("take.dat", facts);       // take.dat.json, whole or not at all
//   if (auto read = read_recording_sidecar("take.dat")) rate = read->sample_rate_hz();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dsp {

struct RecordingSidecar {
    std::optional<std::int64_t> start_utc_ms;  // the first sample's time; unknown: nullopt
    double rate_hz = 10000;                    // the converter's rate the samples were taken at
    int decimation = 1;                        // one converter sample in every d stored
    std::int64_t samples = 0;                  // bytes in the file
    std::string source;                        // DSPCOM as given
    std::optional<std::int64_t> line_errors;   // nullopt: the device offers no counters
    bool cut_short = false;                    // the recording did not end as planned

    double sample_rate_hz() const { return rate_hz / decimation; }
};

// The sidecar's path: the recording's path with ".json" added.
std::string recording_sidecar_path(const std::string& recording_path);

// The JSON text of the facts, one object on one line.
std::string recording_sidecar_json(const RecordingSidecar& facts);
// The facts of a JSON text; nullopt when it is not a sidecar (no rate, a bad number).
std::optional<RecordingSidecar> parse_recording_sidecar(std::string_view json);

// Writes the sidecar whole: a temporary file renamed over the old one, so that a crash
// leaves the last one written. writer is the role of the writer rule ("recording", "--cut");
// a refusal or a failing write is a Fault.
void write_recording_sidecar(const std::string& recording_path, const RecordingSidecar& facts,
                             std::string_view writer = "recording");
// The sidecar of the recording at that path (found in any letter case), or nullopt when
// there is none or it cannot be read as one.
std::optional<RecordingSidecar> read_recording_sidecar(const std::string& recording_path);

// The wall clock now, in milliseconds since 1970 UTC.
std::int64_t now_utc_ms();
// "2027-01-02T12:03:15.123Z" (UTC) or, local, "2027-01-02T13:03:15.123+01:00".
std::string iso8601_ms(std::int64_t utc_ms, bool local = false);
// The milliseconds of "2027-01-02T12:03:15.123Z" (also without the fraction, with an offset
// such as +01:00, or with a blank for the T; without a zone UTC, or local time when asked);
// nullopt for anything else.
std::optional<std::int64_t> parse_iso8601_ms(std::string_view text, bool local_without_zone = false);

}  // namespace dsp
