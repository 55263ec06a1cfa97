// Stretches of a recording: two moments read, checked against each other, and turned into
// whole blocks at the recording's rate.
#include "recording_stretch.h"

#include <algorithm>
#include <cmath>

#include "fault.h"
#include "files/recording_sidecar.h"
#include "files/sample_file.h"
#include "machine/dos_files.h"
#include "recording_rate.h"

namespace dsp::recap {

// Both moments go through parse_moment with the same clock, and its reason in why becomes the
// refusal's text after the option's name. An empty text skips parsing, leaving from_s at 0 or to_s
// unset.
Stretch parse_stretch(const std::string& from_text, const std::string& to_text, const RecordingClock& clock,
                      const std::string& from_option, const std::string& to_option) {
    Stretch stretch;
    std::string why;
    if (!from_text.empty()) {
        const auto from = parse_moment(from_text, clock, why);
        if (!from) throw OptionRefused(from_option + ": " + why);
        stretch.from_s = *from;
    }
    if (!to_text.empty()) {
        stretch.to_s = parse_moment(to_text, clock, why);
        if (!stretch.to_s) throw OptionRefused(to_option + ": " + why);
    }
    if (stretch.from_s < 0) throw OptionRefused(from_option + ": " + from_text + " is before the recording starts");
    // Equal moments are refused too, so a stretch that has an end is longer than zero.
    if (stretch.to_s && *stretch.to_s <= stretch.from_s)
        throw OptionRefused(to_option + ": " + to_text + " is not after " + (from_text.empty() ? "the start" : from_text));
    return stretch;
}

// The order matters: the clock and the rate must be settled before the moments are parsed and
// divided into blocks.
void settle_image_time(ImageSettings& settings) {
    const std::string path = find_file_any_case(settings.input_name);
    const auto sidecar = path.empty() ? std::nullopt : read_recording_sidecar(path);
    settings.clock.local = settings.local;
    if (sidecar) {
        settings.clock.start_utc_ms = sidecar->start_utc_ms;
        if (!settings.rate_given) settings.sampling_rate_hz = sidecar->sample_rate_hz();
    }
    if (!path.empty() && !settings.rate_given) {
        // An audio file carries its own rate, which the picture takes too.
        try {
            // Coming after the sidecar, a positive audio rate replaces the sidecar's. A Fault
            // while opening leaves settings as they were, since the assignment has not happened
            // yet.
            settings = settings_for_recording(settings, SampleFileReader::open(path));
        } catch (const Fault&) {
            // reported when the recording is read
        }
    }
    if (settings.from_text.empty() && settings.to_text.empty()) return;
    const Stretch stretch = parse_stretch(settings.from_text, settings.to_text, settings.clock, "--from", "--to");
    const double block_s = settings.fft_size / settings.sampling_rate_hz;
    // The start rounds down and the end rounds up, so partly covered blocks are drawn whole. With
    // 512 points at 10000 Hz a block lasts 0.0512 s: 1 s to 2 s gives first block 19 (19.53) and
    // end 40 (39.06), a limit of 21.
    settings.first_block = std::int64_t(std::floor(stretch.from_s / block_s));
    // The clock takes the block's edge, not the moment asked for: 0.9728 s in that example.
    settings.clock.stretch_start_s = double(settings.first_block) * block_s;
    if (stretch.to_s)
        settings.block_limit = std::max<std::int64_t>(1, std::int64_t(std::ceil(*stretch.to_s / block_s)) - settings.first_block);
}

// A negative block_limit means no limit, and a start past the end gives 0. With first block 19 and
// limit 21, a file of 30 blocks yields 11.
std::int64_t stretch_block_count(const ImageSettings& settings, std::int64_t file_blocks) {
    const std::int64_t left = std::max<std::int64_t>(0, file_blocks - settings.first_block);
    return settings.block_limit < 0 ? left : std::min(left, settings.block_limit);
}

}  // namespace dsp::recap
