// Audio files read through libsndfile, a piece at a time, as the converter's bytes.
#include "files/audio_file_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fault.h"

namespace dsp {

namespace {

// Frames read at a time: a few tens of milliseconds of sound, so a file of any size costs
// the same memory.
constexpr std::size_t frames_per_read = 4096;

// The handle is stored as void*, which keeps sndfile.h out of the header; each libsndfile call on
// it goes through this cast.
SNDFILE* sound(void* file) { return static_cast<SNDFILE*>(file); }

// Changes ASCII letters only, whatever the locale: 'A' (65) becomes 97, 'a', and bytes of accented
// letters stay as they are.
std::string lower(std::string text) {
    for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

// The container's name as libsndfile gives it, without its maker ("WAV", "FLAC", "OGG").
std::string format_words(const SF_INFO& info) {
    SF_FORMAT_INFO major{};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    std::string words;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name) words = major.name;
    if (const std::size_t paren = words.find(" ("); paren != std::string::npos) words.resize(paren);
    return words.empty() ? std::string("audio") : words;
}

}  // namespace

// The extension is looked for after the last slash, so a dot in a directory name doesn't count:
// "a.dat/take" gives false, "a/take.DAT" true, "take.dat.wav" false.
bool names_stored_sample_file(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t point = base.rfind('.');
    return point != std::string::npos && lower(base.substr(point)) == ".dat";
}

std::unique_ptr<AudioFileReader> AudioFileReader::open_if_audio(const std::string& path, double to_rate_hz) {
    if (names_stored_sample_file(path)) return nullptr;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;  // not a format libsndfile knows: raw bytes
    // No object owns the handle yet, so it is closed by hand before the fault is raised.
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        raise_fault(error_bad_file_name, path + ": an audio file without channels or rate");
    }
    const double file_rate_hz = info.samplerate;
    const double rate_hz = to_rate_hz > 0 ? to_rate_hz : file_rate_hz;
    std::string words = format_words(info) + ", " + std::to_string(info.channels) +
                        (info.channels == 1 ? " channel, " : " channels, ") + std::to_string(info.samplerate) + " Hz";
    // If the constructor throws, the destructor doesn't run, so the handle is closed here; once it
    // has finished, the reader owns the handle.
    try {
        return std::unique_ptr<AudioFileReader>(new AudioFileReader(
            file, path, info.channels, file_rate_hz, rate_hz, std::uint64_t(std::max<sf_count_t>(info.frames, 0)),
            words));
    } catch (...) {
        sf_close(file);
        throw;
    }
}

AudioFileReader::AudioFileReader(void* file, std::string path, int channels, double file_rate_hz, double rate_hz,
                                 std::uint64_t frames, std::string description)
    : file_(file),
      path_(std::move(path)),
      file_rate_hz_(file_rate_hz),
      rate_hz_(rate_hz),
      frames_(frames),
      description_(std::move(description)),
      convert_(channels, file_rate_hz, rate_hz) {
    // Room for interleaved samples: 4096 frames of two channels take 8192 floats.
    frames_read_.resize(frames_per_read * std::size_t(channels));
}

AudioFileReader::~AudioFileReader() { sf_close(sound(file_)); }

// Replaces pending_ with the next converted piece, so call it only when the old bytes are used up.
// It reads on while a piece yields no bytes, and returns false only at the end.
bool AudioFileReader::refill() {
    pending_.clear();
    next_ = 0;
    while (pending_.empty() && !at_end_) {
        const sf_count_t got = sf_readf_float(sound(file_), frames_read_.data(), sf_count_t(frames_per_read));
        // Zero frames can mean the end or a failed read; sf_error tells them apart.
        if (got < 0 || (got == 0 && sf_error(sound(file_)) != SF_ERR_NO_ERROR))
            raise_fault(error_device_io, "cannot read " + path_ + ": " + sf_strerror(sound(file_)));
        if (got == 0) {
            at_end_ = true;
            break;
        }
        convert_.add(frames_read_.data(), std::size_t(got), pending_);
    }
    return !pending_.empty();
}

// With 300 bytes pending and 512 asked for, copies 300, refills, then copies up to 212 more; the
// rest waits at next_ for the next call.
std::size_t AudioFileReader::read_bytes(std::uint8_t* bytes, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        if (next_ == pending_.size() && !refill()) break;
        const std::size_t piece = std::min(count - got, pending_.size() - next_);
        std::memcpy(bytes + got, pending_.data() + next_, piece);
        next_ += piece;
        got += piece;
    }
    return got;
}

void AudioFileReader::rewind() {
    // Seeks first, so a failure leaves the pending bytes and the position in them unchanged.
    if (sf_seek(sound(file_), 0, SEEK_SET) < 0)
        raise_fault(error_device_io, "cannot read " + path_ + " again from its start: " + sf_strerror(sound(file_)));
    convert_.reset();
    pending_.clear();
    next_ = 0;
    // Without this, refill would skip its loop and a file read to its end would give no more
    // bytes.
    at_end_ = false;
}

}  // namespace dsp
