#include "app/window/SdlAudio.h"

#include "engine/audio/AudioClip.h"

#include <SDL2/SDL.h>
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
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The device converts whatever it needs; the mixer always renders 44.1 kHz float stereo.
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
    audio->m_mixer.Render(reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)));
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
