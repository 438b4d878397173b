#pragma once

#include "engine/audio/Mixer.h"
#include "engine/platform/Platform.h"

#include <cstdint>
#include <vector>

namespace window {

/// The engine's voices through our own mixer on an SDL audio device. The engine decides what plays and when
/// each play ends; this only makes it heard. Without an audio device every call is a no-op and the game
/// plays silent.
class SdlAudio final : public engine::AudioOutput {
public:
    ~SdlAudio() override;
    /// False and `error` set when there is no audio device.
    bool Open(std::string& error);
    bool IsOpen() const { return m_device != 0; }

    void Play(std::uint64_t voice, const engine::AudioClipInfo& clip, float volume, bool loop) override;
    void Stop(std::uint64_t voice) override;
    void SetVolume(std::uint64_t voice, float volume) override;
    void SetPitch(std::uint64_t voice, float pitch) override;
    void SetPaused(bool paused) override;
    /// The player's volume over everything, 0..1.
    void SetMasterVolume(float volume) override;
    /// What the mixer has put out so far (clipped samples, limiting).
    engine::Mixer::Stats Statistics();

private:
    static void Callback(void* self, std::uint8_t* stream, int bytes);
    std::uint32_t m_device = 0;
    engine::Mixer m_mixer{44100};
    std::vector<float> m_block = std::vector<float>(2 * 1024); // one callback's float frames
};

} // namespace window
