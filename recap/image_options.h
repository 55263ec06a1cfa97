// The command line of recap's picture of a whole recording:
//   recap --image OUT.png [--fft N] [--window N|H|B] [--rate HZ] [--grey] [--scale S]
//         [--rows R|all] [--threads T] [--width W] [--db [RANGE]] FILE
// read into settings, with the dialogue's refusals (an FFT size of 1 to 8192 taken to a
// power of two as the dialogue takes it, a finite rate above 0).
//
//   if (is_image_command(args)) {
//       const ImageSettings settings = parse_image_options(args);  // throws OptionRefused
//       write_recording_image(settings);
//   }
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "recording_clock.h"
#include "spectrogram.h"

namespace dsp::recap {

// The range of --db without a number.
constexpr double default_db_range = 60;

// Rows drawn unless --rows says otherwise: a picture that image viewers open with their
// default limits, whatever the recording's length.
constexpr std::int64_t default_image_rows = 4000;

struct ImageSettings {
    std::string output_path;                 // OUT.png
    std::string input_name;                  // FILE, ".dat" added as recap adds it
    double fft_entry = 512;                  // as typed; fft_size is the power of two used
    int fft_size = 512;
    int window_type = window_hamming;
    double sampling_rate_hz = 10000;
    bool rate_given = false;  // without --rate an audio file's own rate is used
    bool grey = false;
    double colour_scale = initial_colour_scale;
    std::int64_t rows = default_image_rows;  // 0: one row per block (--rows all)
    int threads = 0;        // 0: one per core
    // The time: the rate comes from the recording's sidecar unless --rate gives it; --from
    // and --to pick a stretch (first_block on, block_limit blocks; -1 to the end).
    bool local = false;
    std::string from_text, to_text;
    RecordingClock clock;
    std::int64_t first_block = 0, block_limit = -1;
    int data_width = 0;     // columns of the data area (--width); at most, bins: one per bin
    double db_range = 0;    // --db: colours over this many dB below the peak; 0: P x scale
    double peak_power = 0;  // the highest mean power of a bin in a row, found for --db
};

// A refused command line: the words to print; the program ends with status 2.
struct OptionRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True when the arguments (after the program name) ask for a picture.
bool is_image_command(const std::vector<std::string>& args);
ImageSettings parse_image_options(const std::vector<std::string>& args);

// The usage line of the picture, for --help and for refusals.
extern const char* const image_usage;

}  // namespace dsp::recap
