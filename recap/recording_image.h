// recap's picture of a whole recording: every block of the stored file drawn as one row
// (or an even share of blocks as one row of their mean power) of a PNG, with the pass's
// own arithmetic and colours, so that the picture and a pass agree pixel for pixel. The
// blocks are transformed on several threads and the rows written in order as a stream:
// memory does not grow with the recording, and the bytes are the same for any number of
// threads.
//
//   ImageSettings settings = parse_image_options(args);
//   const ImageOutcome outcome = write_recording_image(settings);
//   // outcome.blocks == 0: nothing written (a file too short for one block)
#pragma once

#include <cstdint>

#include "image_options.h"

namespace dsp::recap {

struct ImageOutcome {
    std::int64_t blocks = 0;
    int width = 0;
    std::int64_t height = 0;  // 0: no picture written (an end with status 1)
    std::uint64_t file_bytes = 0;
    double seconds = 0;
};

// Writes the picture; a file that cannot be read, or is cut short while it is read, is a
// Fault naming the byte, and leaves no picture. Refuses an output that is the input.
ImageOutcome write_recording_image(const ImageSettings& settings);

// The threads of --threads T: T, or one per core for 0.
int thread_count(int asked);

// The line recap prints at the end.
std::string image_outcome_line(const ImageSettings& settings, const ImageOutcome& outcome);

}  // namespace dsp::recap
