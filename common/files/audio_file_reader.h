// Audio files (WAV, FLAC, Ogg and whatever else libsndfile reads) as the converter's bytes:
// mono, offset binary, at the file's own rate or resampled to another. A stored sample file
// (".dat", any letter case) is never taken for one: it is read as its raw bytes.
//
//   std::unique_ptr<AudioFileReader> audio = AudioFileReader::open_if_audio("take.wav");
//   if (audio) {
//       std::uint8_t bytes[512];
//       std::size_t got = audio->read_bytes(bytes, 512);   // fewer only at the end
//       audio->rewind();
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/sound_bytes.h"

namespace dsp {

// True for a name whose extension is ".dat" in any letter case: a stored sample file.
bool names_stored_sample_file(const std::string& path);

class AudioFileReader {
public:
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // The file at path as audio when it is not a stored sample file and libsndfile knows
    // its format; nullptr otherwise. to_rate_hz 0 keeps the file's rate. A file libsndfile
    // opens but cannot read is a Fault naming it.
    static std::unique_ptr<AudioFileReader> open_if_audio(const std::string& path, double to_rate_hz = 0);

    double file_rate_hz() const { return file_rate_hz_; }
    double rate_hz() const { return rate_hz_; }  // the rate of the bytes
    int channels() const { return convert_.channels(); }
    std::uint64_t frames() const { return frames_; }
    bool resamples() const { return convert_.resamples(); }
    // "WAV, 2 channels, 44100 Hz"
    std::string description() const { return description_; }

    // The next bytes, up to count; fewer only at the end of the file.
    std::size_t read_bytes(std::uint8_t* bytes, std::size_t count);
    void rewind();

private:
    AudioFileReader(void* file, std::string path, int channels, double file_rate_hz, double rate_hz,
                    std::uint64_t frames, std::string description);
    bool refill();

    void* file_;  // SNDFILE*
    std::string path_;
    double file_rate_hz_, rate_hz_;
    std::uint64_t frames_;
    std::string description_;
    SoundToBytes convert_;
    std::vector<float> frames_read_;
    std::vector<std::uint8_t> pending_;
    std::size_t next_ = 0;
    bool at_end_ = false;
};

}  // namespace dsp
