// The square-wave tone player on SDL's audio device, opened lazily and queued, not called
// back, so no audio thread of ours touches program state.
#include "host/audio_sdl.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dsp {
namespace {

enum class AudioState { unopened, open, unavailable };

AudioState audio_state = AudioState::unopened;
SDL_AudioDeviceID audio_device = 0;
int audio_rate_hz = 0;

constexpr std::int16_t tone_amplitude = 6000;  // about -15 dB of full scale: a beep, not a blast

extern "C" void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// SDL plays through ALSA, which prints its complaints ("ALSA lib ... cannot find card '0'")
// straight to standard error, over the program's screen, on a machine without a sound card.
// A missing sound card only means silent tones: ALSA is told to keep quiet before SDL loads
// it (the same library, so the same setting). Without ALSA there is nothing to quieten.
void quieten_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // kept open: SDL uses the same copy
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set_handler(ignore_alsa_message);
}

bool open_audio() {
    if (audio_state == AudioState::open) return true;
    if (audio_state == AudioState::unavailable) return false;
    audio_state = AudioState::unavailable;
    quieten_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 512;
    SDL_AudioSpec obtained{};
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (audio_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio_rate_hz = obtained.freq;
    SDL_PauseAudioDevice(audio_device, 0);
    audio_state = AudioState::open;
    return true;
}

}  // namespace

bool start_square_tone(double frequency_hz, double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return audio_state != AudioState::unavailable;
    if (!open_audio()) return false;
    SDL_ClearQueuedAudio(audio_device);
    // Speaker tones last at most a few seconds; cap the buffer at 10 s all the same.
    const double length_s = std::min(seconds, 10.0);
    const auto count = static_cast<std::size_t>(std::lround(length_s * audio_rate_hz));
    std::vector<std::int16_t> samples(count, 0);
    // Frequencies outside what a speaker could give (0, negative, above half the rate) stay silent.
    if (frequency_hz > 0 && frequency_hz < audio_rate_hz / 2.0) {
        const double half_period_samples = audio_rate_hz / (2.0 * frequency_hz);
        for (std::size_t i = 0; i < count; ++i) {
            const auto half = static_cast<long long>(std::floor(double(i) / half_period_samples));
            samples[i] = (half % 2 == 0) ? tone_amplitude : std::int16_t(-tone_amplitude);
        }
    }
    SDL_QueueAudio(audio_device, samples.data(), Uint32(samples.size() * sizeof(std::int16_t)));
    return true;
}

void close_tone_player() {
    if (audio_state == AudioState::open) {
        SDL_ClearQueuedAudio(audio_device);
        SDL_CloseAudioDevice(audio_device);
        audio_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    audio_state = AudioState::unopened;
}

}  // namespace dsp
