#pragma once

#include "engine/platform/Platform.h"

#include <map>
#include <string>

struct Mix_Chunk;

namespace window {

/// The engine's voices through SDL2_mixer. The engine decides what plays and when each play ends; this
/// only makes it heard. Without an audio device every call is a no-op and the game plays silent.
class SdlAudio final : public engine::AudioOutput {
public:
    ~SdlAudio() override;
    /// False and `error` set when there is no audio device.
    bool Open(std::string& error);
    bool IsOpen() const { return m_open; }

    void Play(std::uint64_t voice, const engine::AudioClipInfo& clip, float volume, bool loop) override;
    void Stop(std::uint64_t voice) override;
    void SetVolume(std::uint64_t voice, float volume) override;
    void SetPaused(bool paused) override;
    /// The player's volume over everything, 0..1.
    void SetMasterVolume(float volume);

private:
    struct Voice {
        int channel = -1;
        Mix_Chunk* chunk = nullptr;
        float volume = 1;
    };
    Mix_Chunk* Chunk(const engine::AudioClipInfo& clip);
    /// Whether the voice's channel still plays its own chunk (channels are reused once a play ends).
    bool Sounding(const Voice& v) const;

    bool m_open = false;
    float m_master = 1;
    std::map<std::string, Mix_Chunk*, std::less<>> m_chunks;
    std::map<std::uint64_t, Voice> m_voices;
};

} // namespace window
