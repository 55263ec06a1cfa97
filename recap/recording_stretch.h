// A stretch of a recording given by two moments (offsets or clock times), and the picture's
// settings made to match the recording's sidecar: its rate (unless --rate gives one), its
// clock, and --from / --to as whole blocks.
//
//   ImageSettings settings = parse_image_options(args);
//   settle_image_time(settings);                       // throws OptionRefused
//   const std::int64_t blocks = stretch_block_count(settings, file_blocks);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image_options.h"
#include "recording_clock.h"

namespace dsp::recap {

struct Stretch {
    double from_s = 0;
    std::optional<double> to_s;  // nullopt: to the end
};

// The stretch of two texts ("" for the start or the end); OptionRefused names the option
// (from_option, to_option) and why.
Stretch parse_stretch(const std::string& from_text, const std::string& to_text, const RecordingClock& clock,
                      const std::string& from_option, const std::string& to_option);

// The recording's sidecar (found beside the input) read into the settings.
void settle_image_time(ImageSettings& settings);

// The blocks the picture draws of a file of file_blocks blocks.
std::int64_t stretch_block_count(const ImageSettings& settings, std::int64_t file_blocks);

}  // namespace dsp::recap
