// The rate an audio file carries, for recap's prompt and picture.
#include "recording_rate.h"

#include "link/link_health.h"

namespace dsp::recap {

std::string sampling_rate_prompt(const SampleFileReader& samples) {
    if (samples.audio_rate_hz() <= 0) return "Sampling rate  ";
    return "Sampling rate (" + rate_words(samples.audio_rate_hz()) + ")  ";
}

ImageSettings settings_for_recording(const ImageSettings& given, const SampleFileReader& samples) {
    ImageSettings settings = given;
    if (!given.rate_given && samples.audio_rate_hz() > 0) settings.sampling_rate_hz = samples.audio_rate_hz();
    return settings;
}

}  // namespace dsp::recap
