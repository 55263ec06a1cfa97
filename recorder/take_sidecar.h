// The sidecar a recording keeps beside it while recorder writes it: rewritten whole at each
// flush to the disk (once a second) with the samples then on the disk and "cut short" set, so that a recorder killed
// half-way leaves a sidecar that says so; the end of a complete recording clears it. A
// sidecar that cannot be written (a full disk) is reported once and left as it was.
//
//   TakeSidecar sidecar(path, decimation);    // the recording's start: now
//   sidecar.update(output.bytes_in_file());    // after each sync to the disk
//   sidecar.finish(output.bytes_in_file(), /*complete=*/true);
#pragma once

#include <cstdint>
#include <string>

#include "files/recording_sidecar.h"

namespace dsp {

class TakeSidecar {
public:
    TakeSidecar() = default;
    // start_utc_ms: the first sample's time (now when not given).
    TakeSidecar(std::string recording_path, int decimation_factor, std::int64_t start_utc_ms = now_utc_ms());

    bool active() const { return !path_.empty(); }
    void update(std::uint64_t samples) { write(samples, true); }
    void finish(std::uint64_t samples, bool complete) { write(samples, !complete); }

private:
    void write(std::uint64_t samples, bool cut_short);

    std::string path_;
    RecordingSidecar facts_;
};

// The converter's rate the run's samples come at: the rate DSPCOM states for the simulated
// converter and a replayed file (sim:RATE, file:PATH@RATE; 10000 unnamed), else the nearest
// of the four to the measured rate, 10000 until one is measured.
double recording_rate_hz();

}  // namespace dsp
