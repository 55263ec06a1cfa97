// Mixing, resampling (libsamplerate) and the offset-binary bytes of sound.
#include "files/sound_bytes.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

#include "fault.h"

namespace dsp {

// Interleaved float frames become bytes in three steps: each frame is averaged to one mono value,
// the mono run goes through libsamplerate when the rates differ, and each result is scaled to a
// byte. The resampler's state lives from one add to the next, so successive pieces join as one
// sound until reset clears it.
struct SoundToBytes::Resampler {
    SRC_STATE* state = nullptr;
    ~Resampler() {
        if (state) src_delete(state);
    }
};

std::uint8_t offset_binary_byte(float value) {
    // Clamping leaves a NaN as it is, and converting that to an integer is undefined. Otherwise
    // 0.5 gives 64 + 128 = 192, and 1.0 gives 256, clipped to 255.
    if (!(value == value)) return 128;  // NaN: silence
    const float scaled = std::nearbyint(value * 128.0f) + 128.0f;
    return std::uint8_t(std::clamp(scaled, 0.0f, 255.0f));
}

SoundToBytes::SoundToBytes(int channels, double from_rate_hz, double to_rate_hz)
    : channels_(std::max(channels, 1)), ratio_(to_rate_hz / from_rate_hz) {
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(from_rate_hz > 0) || !(to_rate_hz > 0))
        raise_fault(error_illegal_function_call, "sound at a rate of 0 cannot be converted");
    // With no resampler made, add passes the mono values straight on.
    if (std::fabs(ratio_ - 1.0) < 1e-9) return;
    int error = 0;
    resampler_ = std::make_unique<Resampler>();
    // One channel is enough, since add mixes before it resamples.
    resampler_->state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!resampler_->state)
        raise_fault(error_illegal_function_call, std::string("the resampler cannot start: ") + src_strerror(error));
}

SoundToBytes::~SoundToBytes() = default;
SoundToBytes::SoundToBytes(SoundToBytes&&) noexcept = default;
SoundToBytes& SoundToBytes::operator=(SoundToBytes&&) noexcept = default;

void SoundToBytes::reset() {
    if (resampler_) src_reset(resampler_->state);
}

void SoundToBytes::add(const float* frames, std::size_t frame_count, std::vector<std::uint8_t>& out) {
    // The channels' mean: a stereo file of one signal on both is that signal.
    mono_.resize(frame_count);
    const std::size_t c = std::size_t(channels_);
    for (std::size_t i = 0; i < frame_count; ++i) {
        float sum = 0;
        for (std::size_t k = 0; k < c; ++k) sum += frames[i * c + k];
        mono_[i] = c == 1 ? sum : sum / float(c);
    }
    const float* mono = mono_.data();
    std::size_t count = frame_count;
    if (resampler_) {
        // Room for the expected output and a little more: 480 frames at ratio 0.25 get 120 + 16
        // places.
        resampled_.resize(std::size_t(std::ceil(double(frame_count) * ratio_)) + 16);
        SRC_DATA data{};
        data.src_ratio = ratio_;
        std::size_t done_in = 0, done_out = 0;
        // The resampler may stop short of the output's room; it is called until the input is used.
        while (done_in < frame_count) {
            data.data_in = mono_.data() + done_in;
            data.input_frames = long(frame_count - done_in);
            data.data_out = resampled_.data() + done_out;
            data.output_frames = long(resampled_.size() - done_out);
            // More sound may follow, so the resampler keeps its filter history for the next add.
            data.end_of_input = 0;
            if (const int error = src_process(resampler_->state, &data); error != 0)
                raise_fault(error_illegal_function_call, std::string("the resampler failed: ") + src_strerror(error));
            done_in += std::size_t(data.input_frames_used);
            done_out += std::size_t(data.output_frames_gen);
            // A call that neither takes nor gives anything would repeat forever.
            if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
            if (done_out + 16 > resampled_.size()) resampled_.resize(resampled_.size() * 2);
        }
        // Taken only after the loop, as growing the vector can move its data.
        mono = resampled_.data();
        count = done_out;
    }
    // Bytes already in out stay; it grows only once resampling has succeeded, so a Fault there
    // leaves it unchanged.
    const std::size_t start = out.size();
    out.resize(start + count);
    for (std::size_t i = 0; i < count; ++i) out[start + i] = offset_binary_byte(mono[i]);
}

}  // namespace dsp
