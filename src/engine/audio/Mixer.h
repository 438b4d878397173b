#pragma once

#include "engine/platform/Platform.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// Our own software mixer: it makes the engine's voices heard as stereo float samples. Every voice is
/// resampled to the output rate (its pitch on top), its gain eased over a few milliseconds so changes do
/// not click; the sum goes through a fixed headroom, the master volume and a peak limiter that never lets
/// a sample reach full scale. Render is allocation-free; clips are decoded when first played. Not
/// thread-safe: a device callback and the game must take turns (the window locks the device around calls).
class Mixer final : public AudioOutput {
public:
    static constexpr int kMaxVoices = 32;
    /// Output ceiling after the limiter, about -1 dBFS.
    static constexpr float kCeiling = 0.89f;
    /// Gain on the sum of all voices before the limiter, -6 dB: two full-scale clips add up to full scale.
    static constexpr float kHeadroom = 0.5f;

    explicit Mixer(int sampleRate = 44100);
    ~Mixer() override;

    void Play(std::uint64_t voice, const AudioClipInfo& clip, float volume, bool loop) override;
    void Stop(std::uint64_t voice) override;
    void SetVolume(std::uint64_t voice, float volume) override;
    void SetPitch(std::uint64_t voice, float pitch) override;
    void SetPaused(bool paused) override;
    /// The player's volume over everything, 0..1.
    void SetMasterVolume(float volume) override;
    float MasterVolume() const { return m_master; }

    /// Writes `frames` interleaved stereo frames (left, right) into `out`.
    void Render(float* out, int frames);

    int SampleRate() const { return m_rate; }
    /// Voices sounding now (paused ones count).
    int Sounding() const;

    struct Stats {
        std::uint64_t frames = 0;
        /// Output samples at or beyond full scale: the limiter keeps this at 0.
        std::uint64_t clipped = 0;
        /// Frames the limiter turned down.
        std::uint64_t limited = 0;
        /// Largest output sample, and largest sum before the limiter (after headroom and master).
        float peak = 0;
        float peakBeforeLimiter = 0;
    };
    const Stats& Statistics() const { return m_stats; }

    /// A decoded clip: mono or stereo float samples at its own rate.
    struct Clip {
        std::vector<float> samples;
        int channels = 1;
        int rate = 44100;
        std::size_t Frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
    };
    /// Decodes a RIFF/WAVE file (PCM 8/16/24/32-bit, float 32-bit; mono or stereo, more channels are
    /// folded into two). False on anything it cannot read.
    static bool Decode(const std::filesystem::path& path, Clip& clip);

private:
    struct Voice {
        std::uint64_t id = 0;
        const Clip* clip = nullptr;
        double position = 0; // in clip frames
        float gain = 0, target = 0, pitch = 1;
        bool loop = false;
    };
    Voice* Find(std::uint64_t id);
    const Clip* Load(const AudioClipInfo& info);

    int m_rate;
    float m_master = 1;
    float m_limiter = 1;
    float m_release;  // per frame, toward no gain reduction
    float m_gainStep; // per frame, of a voice's eased gain
    bool m_paused = false;
    std::array<Voice, kMaxVoices> m_voices{};
    std::map<std::string, std::unique_ptr<Clip>, std::less<>> m_clips;
    Stats m_stats;
};

} // namespace engine
