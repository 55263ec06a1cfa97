// The sampling rate of the recording recap shows: a stored sample file carries none (the
// operator states it, 10000 by default); an audio file carries its own, which becomes the
// default of the prompt and of --image.
//
//   read_number_entry(7, 20, sampling_rate_prompt(samples));   // "Sampling rate (44100)  "
//   const ImageSettings used = settings_for_recording(settings, samples);
#pragma once

#include <string>

#include "files/sample_file.h"
#include "image_options.h"

namespace dsp::recap {

// "Sampling rate  " for a stored sample file, "Sampling rate (8000)  " for an audio file.
std::string sampling_rate_prompt(const SampleFileReader& samples);

// The settings with an audio file's rate where --rate was not given.
ImageSettings settings_for_recording(const ImageSettings& given, const SampleFileReader& samples);

}  // namespace dsp::recap
