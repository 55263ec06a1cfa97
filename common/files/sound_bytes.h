// Sound as the converter's bytes: frames of any number of channels at any rate, mixed to
// mono, resampled to the converter's rate and turned into one offset-binary byte per sample
// (full scale -1 .. +1 maps to 0 .. 255, clipped). Used for a sound card as the converter
// and for audio files as sources and recordings.
//
//   SoundToBytes convert(2, 48000, 10000);        // stereo at 48 kHz to 10000 bytes/s
//   std::vector<std::uint8_t> bytes;
//   convert.add(frames, frame_count, bytes);      // appends the bytes these frames give
//   convert.reset();                              // a new stretch of sound (no history)
//
// The resampler is libsamplerate's medium sinc: a tone above half the new rate is gone
// (more than 120 dB down), where a plain interpolation would fold it back into the band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dsp {

// The byte of one mono sample: round(value x 128) + 128, clipped to 0 .. 255, so that an
// 8-bit unsigned file's samples come back as they stand.
std::uint8_t offset_binary_byte(float value);

class SoundToBytes {
public:
    SoundToBytes(int channels, double from_rate_hz, double to_rate_hz);
    ~SoundToBytes();
    SoundToBytes(SoundToBytes&&) noexcept;
    SoundToBytes& operator=(SoundToBytes&&) noexcept;

    // Appends the bytes of frame_count interleaved frames to out.
    void add(const float* frames, std::size_t frame_count, std::vector<std::uint8_t>& out);
    // Forgets the sound so far: the next frames start a new stretch.
    void reset();
    bool resamples() const { return resampler_ != nullptr; }
    int channels() const { return channels_; }

private:
    struct Resampler;
    int channels_;
    double ratio_;
    std::unique_ptr<Resampler> resampler_;  // none when the rates agree
    std::vector<float> mono_, resampled_;
};

}  // namespace dsp
