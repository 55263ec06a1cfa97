// recorder's command line and its triggered recording: with --when-above DB only the
// stretches where the input's level goes above DB are stored, each as a numbered recording
// of its own with its sidecar (take-0001.dat, take-0002.dat, ...), with S seconds before
// (--before, held in a ring while armed) and after (--after) the level was above.
//
//   const RecorderCommandLine line = parse_recorder_command_line(command_line_text());
//   TriggeredRecording takes("take.dat", line.trigger, decimation, rate_hz, now_utc_ms());
//   takes.add_samples(bytes, count);   // the kept samples, in order
//   takes.flush(to_disk);              // four times a second; once a second onto the disk
//   takes.finish();                    // the open take, if any, closed (marked cut short)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/sample_file.h"
#include "take_sidecar.h"

namespace dsp {

struct TriggerSettings {
    bool active = false;
    double above_db = 0;
    double before_s = 1;
    double after_s = 1;
};

struct RecorderCommandLine {
    std::string name;  // the recording's name as given (without the options)
    TriggerSettings trigger;
};

// The name and the options; a refused option is a Fault (error 5) saying why.
RecorderCommandLine parse_recorder_command_line(const std::string& text);

// The level of kept samples: 10 log10 of the mean of (byte - 128)^2, so a full-scale sine
// is 39 dB and a quiet converter about 0 dB; -100 dB for an exactly constant input.
double samples_level_db(const std::uint8_t* bytes, std::size_t count);

// The numbered name of take k of a recording: "take.dat", 1 -> "take-0001.dat".
std::string numbered_take_name(const std::string& name, int k);

class TriggeredRecording {
public:
    TriggeredRecording(std::string name, const TriggerSettings& trigger, int decimation, double sample_rate_hz,
                       std::int64_t start_utc_ms);

    // The level is judged on pieces of this many samples (50 ms).
    std::size_t piece_samples() const { return piece_; }
    // Kept samples in order, a piece or less at a time.
    void add_samples(const std::uint8_t* bytes, std::size_t count);
    // The take's samples to the system; to_disk: onto the disk, and its sidecar rewritten.
    void flush(bool to_disk);
    void finish();

    bool storing() const { return writer_.is_open(); }
    int takes() const { return takes_; }
    std::uint64_t stored_samples() const { return stored_before_ + (storing() ? writer_.bytes_written() : 0); }
    double last_level_db() const { return last_level_db_; }
    // "armed: level 3.1 dB, stores above 20.0 dB; 0 takes" / "STORING take-0001.dat: ..."
    std::string status() const;

private:
    void judge_piece();
    void start_take();
    void close_take(bool complete);

    std::string name_;
    TriggerSettings trigger_;
    int decimation_;
    double rate_hz_;
    std::int64_t start_utc_ms_;
    std::size_t piece_;
    std::uint64_t before_bytes_, after_bytes_;

    std::vector<std::uint8_t> ring_;  // the last before_bytes_ samples, oldest at ring_next_
    std::size_t ring_next_ = 0, ring_filled_ = 0;
    std::vector<std::uint8_t> piece_bytes_;
    std::uint64_t samples_seen_ = 0;
    std::uint64_t quiet_since_ = 0;  // samples since the level was last above
    double last_level_db_ = -100;

    SampleFileWriter writer_;
    TakeSidecar sidecar_;
    std::string take_name_;
    int takes_ = 0, next_number_ = 1;
    std::uint64_t stored_before_ = 0;
};

}  // namespace dsp

namespace dsp {

// Reads total kept samples (one in every decimation reads) from the converter into the
// takes, calling show(samples watched, seconds) four times a second after the takes are
// flushed (once a second onto the disk); Ctrl+C and the other stops throw Interrupted as the plain recording's loop does.
// bytes_taken counts the reads.
void record_triggered_samples(TriggeredRecording& takes, std::int64_t total, int decimation,
                              std::int64_t& bytes_taken, const std::function<void(std::int64_t, double)>& show);

}  // namespace dsp
