#include "app/window/SdlAudio.h"

#include "engine/audio/AudioClip.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <string>

namespace window {

namespace {
/// Holds the device's callback off while the game changes the mixer.
class DeviceLock {
public:
    explicit DeviceLock(std::uint32_t device) : m_device(device) {
        if (m_device) SDL_LockAudioDevice(m_device);
    }
    ~DeviceLock() {
        if (m_device) SDL_UnlockAudioDevice(m_device);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    std::uint32_t m_device;
};
} // namespace

SdlAudio::~SdlAudio() {
    if (!m_device) return;
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::Open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio (") + SDL_GetError() + ")";
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = m_mixer.SampleRate();
    // 16-bit, as nearly every device takes it (SDL's disk driver writes it as is, for checks with sox).
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL converts to whatever the device needs; the mixer always renders 44.1 kHz stereo.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!m_device) {
        error = std::string("no audio device (") + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlAudio::Callback(void* self, std::uint8_t* stream, int bytes) {
    auto* audio = static_cast<SdlAudio*>(self);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    int frames = bytes / int(2 * sizeof(std::int16_t));
    // The limiter keeps every sample under full scale, so the conversion never wraps.
    while (frames > 0) {
        const int n = std::min(frames, int(audio->m_block.size() / 2));
        audio->m_mixer.Render(audio->m_block.data(), n);
        for (int i = 0; i < 2 * n; ++i)
            out[i] = static_cast<std::int16_t>(
                std::lround(std::clamp(audio->m_block[std::size_t(i)], -1.0f, 1.0f) * 32767.0f));
        out += 2 * n;
        frames -= n;
    }
}

void SdlAudio::Play(std::uint64_t voice, const engine::AudioClipInfo& clip, float volume, bool loop) {
    if (!m_device) return;
    // A clip's first play decodes it under the lock: a few milliseconds, once per clip.
    DeviceLock lock(m_device);
    m_mixer.Play(voice, clip, volume, loop);
}

void SdlAudio::Stop(std::uint64_t voice) {
    DeviceLock lock(m_device);
    m_mixer.Stop(voice);
}

void SdlAudio::SetVolume(std::uint64_t voice, float volume) {
    DeviceLock lock(m_device);
    m_mixer.SetVolume(voice, volume);
}

void SdlAudio::SetPitch(std::uint64_t voice, float pitch) {
    DeviceLock lock(m_device);
    m_mixer.SetPitch(voice, pitch);
}

void SdlAudio::SetPaused(bool paused) {
    DeviceLock lock(m_device);
    m_mixer.SetPaused(paused);
}

void SdlAudio::SetMasterVolume(float volume) {
    DeviceLock lock(m_device);
    m_mixer.SetMasterVolume(volume);
}

engine::Mixer::Stats SdlAudio::Statistics() {
    DeviceLock lock(m_device);
    return m_mixer.Statistics();
}

} // namespace window
