#include "app/window/SdlAudio.h"

#include "engine/audio/AudioClip.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <algorithm>
#include <cmath>

namespace window {

namespace {
int ToMix(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}
} // namespace

SdlAudio::~SdlAudio() {
    if (!m_open) return;
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : m_chunks) {
        if (chunk) Mix_FreeChunk(chunk);
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::Open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio (") + SDL_GetError() + ")";
        return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        error = std::string("no audio device (") + Mix_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(32);
    m_open = true;
    return true;
}

Mix_Chunk* SdlAudio::Chunk(const engine::AudioClipInfo& clip) {
    if (auto it = m_chunks.find(clip.name); it != m_chunks.end()) return it->second;
    Mix_Chunk* chunk = Mix_LoadWAV(clip.path.string().c_str());
    m_chunks.emplace(clip.name, chunk); // a clip that does not decode stays silent and is not retried
    return chunk;
}

bool SdlAudio::Sounding(const Voice& v) const {
    return v.channel >= 0 && Mix_Playing(v.channel) && Mix_GetChunk(v.channel) == v.chunk;
}

void SdlAudio::Play(std::uint64_t voice, const engine::AudioClipInfo& clip, float volume, bool loop) {
    if (!m_open) return;
    Mix_Chunk* chunk = Chunk(clip);
    if (!chunk) return;
    // Finished voices are never stopped by the engine's clock-less view; forget them here.
    std::erase_if(m_voices, [this](const auto& entry) { return !Sounding(entry.second); });
    const int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0) return;
    Mix_Volume(channel, ToMix(volume * m_master));
    m_voices[voice] = {channel, chunk, volume};
}

void SdlAudio::Stop(std::uint64_t voice) {
    auto it = m_voices.find(voice);
    if (it == m_voices.end()) return;
    if (Sounding(it->second)) Mix_HaltChannel(it->second.channel);
    m_voices.erase(it);
}

void SdlAudio::SetVolume(std::uint64_t voice, float volume) {
    auto it = m_voices.find(voice);
    if (it == m_voices.end()) return;
    it->second.volume = volume;
    if (Sounding(it->second)) Mix_Volume(it->second.channel, ToMix(volume * m_master));
}

void SdlAudio::SetPaused(bool paused) {
    if (!m_open) return;
    if (paused)
        Mix_Pause(-1);
    else
        Mix_Resume(-1);
}

void SdlAudio::SetMasterVolume(float volume) {
    m_master = std::clamp(volume, 0.0f, 1.0f);
    for (auto& [id, v] : m_voices) {
        if (Sounding(v)) Mix_Volume(v.channel, ToMix(v.volume * m_master));
    }
}

} // namespace window
