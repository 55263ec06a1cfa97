// A sound input as the converter (DSPCOM=audio[:NAME][@RATE]): SDL's audio capture, queued
// rather than called back, so that no thread of ours touches program state. SDL is asked for
// the input's own rate and channels and the sound is mixed to mono and resampled here
// (libsamplerate): SDL's own resampler folds everything above the new half rate back into
// the band (a 6 kHz tone captured at 48 kHz comes out at 4 kHz undiminished at 10000 S/s).
// Without SDL_AUDIODRIVER only the sound servers are tried, PipeWire then PulseAudio: SDL's
// ALSA driver would open the card itself, locking it away from every other program.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fault.h"
#include "files/sound_bytes.h"
#include "host/program.h"
#include "machine/serial_backend.h"
#include "machine/trace.h"

namespace dsp {

namespace {

// The servers tried when the user names no driver.
constexpr const char* server_drivers = "pipewire,pulseaudio";
// SDL's capture buffer, in frames: about 20 ms at 48 kHz.
constexpr Uint16 capture_frames = 1024;
// Frames taken from SDL's queue at a time.
constexpr std::size_t frames_per_take = 4096;
// A pause between two opens up to this long goes through the resampler (its bytes dropped).
constexpr double longest_drained_pause_s = 0.5;
// Waits for sound sleep at least this long (bytes come in SDL's buffers, not one by one).
constexpr int shortest_sleep_ms = 5;

std::string source_words(const ConverterName& name) { return "DSPCOM=" + name.describe(); }

std::string lower(std::string text) {
    for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

std::string driver_words() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver ? driver : "none";
}

// A server that went away leaves SDL's driver without its connection: the next open starts
// SDL's audio again, so that a server started anew is found.
bool sound_lost = false;
bool sound_started_here = false;

// SDL's audio on a sound server (or the driver the user named), started once.
void start_sound(const std::string& words) {
    if (sound_lost && sound_started_here) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sound_started_here = false;
    }
    sound_lost = false;
    if (SDL_WasInit(SDL_INIT_AUDIO)) return;
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const bool servers_only = !chosen || !*chosen;
    if (servers_only) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, server_drivers, SDL_HINT_OVERRIDE);
    // A sink's monitor (what the machine plays) is an input too: listed and opened by name.
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        const std::string why = SDL_GetError();
        if (servers_only)
            raise_fault(error_device_unavailable,
                        words + ": no sound server: neither PipeWire nor PulseAudio answers (" + why + ")");
        raise_fault(error_device_unavailable,
                    words + ": SDL_AUDIODRIVER=" + std::string(chosen) + " cannot start: " + why);
    }
    sound_started_here = true;
}

std::vector<std::string> input_names() {
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    return names;
}

std::string listed(const std::vector<std::string>& names) {
    std::string words;
    for (const std::string& name : names) words += (words.empty() ? "\"" : ", \"") + name + "\"";
    return words;
}

// The index of the input NAME names: the input of that name, else the one input whose
// name holds it (any letter case); -1 for the default input.
int find_input(const ConverterName& name, const std::string& words) {
    const std::vector<std::string> names = input_names();
    if (names.empty())
        raise_fault(error_device_unavailable,
                    words + ": no sound input: the sound server (" + driver_words() + ") offers no capture device");
    if (name.device_path.empty()) return -1;
    std::vector<int> holding;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name.device_path) return int(i);
        if (lower(names[i]).find(lower(name.device_path)) != std::string::npos) holding.push_back(int(i));
    }
    if (holding.size() == 1) return holding[0];
    raise_fault(error_device_unavailable, words + ": " +
                                              (holding.empty() ? "no sound input of that name"
                                                               : "more than one sound input of that name") +
                                              "; the inputs are " + listed(names));
}

// The capture device, kept from the first open of the port to the program's end.
struct Capture {
    SDL_AudioDeviceID device = 0;
    std::string words;    // "DSPCOM=audio:NAME"
    std::string describe; // the ConverterName's, to know the same input again
    double rate_hz = 0;
    double device_rate_hz = 0;
    std::size_t frame_bytes = sizeof(float);  // one frame of every channel
    int frame_period_ms = 20;
    std::optional<SoundToBytes> convert;
    std::vector<float> frames;

    Capture() = default;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        if (device != 0) SDL_CloseAudioDevice(device);
    }
};

std::unique_ptr<Capture> kept;

void trace(const std::string& line) {
    if (trace_enabled()) trace_event(line);
}

std::unique_ptr<Capture> open_capture(const ConverterName& name) {
    auto capture = std::make_unique<Capture>();
    capture->words = source_words(name);
    capture->describe = name.describe();
    capture->rate_hz = name.rate_hz;
    start_sound(capture->words);
    const int index = find_input(name, capture->words);
    const char* device_name = index >= 0 ? SDL_GetAudioDeviceName(index, 1) : nullptr;
    // The input's own rate and channels, so that the only resampling is ours.
    SDL_AudioSpec own{};
    const bool known = index >= 0 ? SDL_GetAudioDeviceSpec(index, 1, &own) == 0
                                  : SDL_GetDefaultAudioInfo(nullptr, &own, 1) == 0;
    SDL_AudioSpec wanted{};
    wanted.freq = known && own.freq > 0 ? own.freq : int(name.rate_hz + 0.5);
    wanted.channels = Uint8(known && own.channels > 0 ? own.channels : 1);
    wanted.format = AUDIO_F32SYS;
    wanted.samples = capture_frames;
    SDL_AudioSpec obtained{};
    capture->device = SDL_OpenAudioDevice(device_name, 1, &wanted, &obtained,
                                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (capture->device == 0) {
        sound_lost = true;  // a server that went away: SDL starts afresh at the next try
        raise_fault(error_device_unavailable, capture->words + ": the sound input cannot be opened (" +
                                                  std::string(SDL_GetError()) + ")");
    }
    capture->convert.emplace(obtained.channels, double(obtained.freq), name.rate_hz);
    capture->frames.resize(frames_per_take * obtained.channels);
    capture->frame_bytes = sizeof(float) * obtained.channels;
    capture->device_rate_hz = obtained.freq;
    capture->frame_period_ms = std::max(shortest_sleep_ms, int(1000.0 * obtained.samples / obtained.freq));
    trace("audio open " + capture->words + " through " + driver_words() + ": " + std::to_string(obtained.freq) +
          " Hz, " + std::to_string(int(obtained.channels)) + " channels, resampled to " + rate_words(name.rate_hz));
    SDL_PauseAudioDevice(capture->device, 0);
    return capture;
}

class AudioSource final : public SerialBackend {
public:
    explicit AudioSource(const ConverterName& name) {
        if (!kept || kept->describe != name.describe()) {
            kept.reset();
            kept = open_capture(name);
        }
        // Fresh sound at each open, as a flushed serial device gives fresh bytes. After a
        // short pause (between two blocks) the sound of the pause goes through the resampler
        // and its bytes are dropped, so that the resampler carries on in step and the first
        // new bytes come without its delay; after a long one the pause is dropped whole.
        const double queued_s = double(SDL_GetQueuedAudioSize(kept->device)) / double(kept->frame_bytes) /
                                kept->device_rate_hz;
        if (queued_s > longest_drained_pause_s) {
            SDL_ClearQueuedAudio(kept->device);
            kept->convert->reset();
        } else {
            fill(false);  // bytes of the pause, which the link never saw
        }
        bytes_.clear();
        next_ = 0;
        emptied_s_ = source_clock_seconds();
    }

    std::size_t waiting() override {
        if (next_ == bytes_.size()) fill();
        return bytes_.size() - next_;
    }
    bool take(std::uint8_t& byte) override {
        if (next_ == bytes_.size() && !fill()) return false;
        byte = bytes_[next_++];
        return true;
    }
    std::uint8_t take_and_drop_rest() override {
        std::uint8_t byte = 0;
        if (!take(byte)) return 0;
        next_ = bytes_.size();
        fill();  // what SDL holds now is waiting too
        next_ = bytes_.size();
        return byte;
    }
    void wait_for_data(int timeout_ms) override {
        if (waiting() > 0) return;
        int sleep_ms = kept ? kept->frame_period_ms : shortest_sleep_ms;
        if (timeout_ms >= 0) sleep_ms = std::min(sleep_ms, std::max(timeout_ms, 1));
        wait_serviced(-1, sleep_ms);
    }
    bool emptied_at_open(OpenDrain& drain) const override {
        drain.start_s = drain.end_s = emptied_s_;
        return true;
    }

private:
    // Takes what SDL captured, as bytes; false when nothing came. A device SDL has stopped
    // (unplugged, its server gone) is let go: the next open looks for it afresh.
    bool fill(bool received = true) {
        bytes_.clear();
        next_ = 0;
        if (!kept) raise_fault(error_device_fault, "the sound input is not open");
        if (SDL_GetAudioDeviceStatus(kept->device) == SDL_AUDIO_STOPPED) {
            const std::string words = kept->words;
            kept.reset();
            sound_lost = true;
            trace("audio lost " + words);
            raise_fault(error_device_fault, words + ": the sound input went away (unplugged, or its server stopped)");
        }
        const std::size_t frame_bytes = kept->frame_bytes;
        for (;;) {
            const Uint32 queued = SDL_GetQueuedAudioSize(kept->device);
            if (queued < frame_bytes) break;
            const Uint32 wanted = Uint32(std::min<std::size_t>(queued / frame_bytes, frames_per_take) * frame_bytes);
            const Uint32 got = SDL_DequeueAudio(kept->device, kept->frames.data(), wanted);
            if (got == 0) break;
            kept->convert->add(kept->frames.data(), got / frame_bytes, bytes_);
            if (got < wanted) break;
        }
        if (bytes_.empty()) return false;
        if (received) note_reception(bytes_.size(), source_clock_seconds());
        return true;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t next_ = 0;
    double emptied_s_ = 0;
};

}  // namespace

std::unique_ptr<SerialBackend> open_audio_source(const ConverterName& name) {
    return std::make_unique<AudioSource>(name);
}

void check_audio_source(const ConverterName& name) {
    if (name.device_path == "?") {
        const std::string words = source_words(name);
        start_sound(words);
        const std::vector<std::string> names = input_names();
        std::printf("Sound inputs through %s (DSPCOM=audio:NAME, or part of a NAME):\n", driver_words().c_str());
        for (const std::string& input : names) std::printf("  %s\n", input.c_str());
        if (names.empty()) std::printf("  none\n");
        std::fflush(stdout);
        throw EndProgram{0};
    }
    if (kept && kept->describe == name.describe()) return;
    kept.reset();
    kept = open_capture(name);  // kept for the first open
}

}  // namespace dsp
