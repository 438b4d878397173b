/*
 * Stands in for a real machine with parts that accept each call and do nothing, so a world can run
 * without a window, sound or browser. The only data it holds is its Settings, which it hands back
 * unchanged.
 */
#pragma once

#include "engine/platform/Platform.h"

namespace engine {

/// Headless runs and tests: no window, silent audio, links only traced, frames of a fixed length.
class NullPlatform final : public Platform {
public:
    struct Settings {
        double frameSeconds = 1.0 / 60.0;
        DeviceSettings device;
        /// Empty keeps progress in memory only.
        std::filesystem::path storeLocation;
    };

    NullPlatform() = default;
    explicit NullPlatform(Settings settings) : m_settings(std::move(settings)) {}

    // Never reports a closed window, so the run has to end by other means, such as a script's
    // "quit" step.
    bool PumpEvents(World&) override { return true; }
    void Present(World&) override {}
    // The same value at each call, whatever time really passed.
    double NextFrameDelta() override { return m_settings.frameSeconds; }

    AudioOutput& Audio() override { return m_audio; }
    LinkOpener& Links() override { return m_links; }
    DeviceSettings Device() const override { return m_settings.device; }
    std::filesystem::path StoreLocation() const override { return m_settings.storeLocation; }

private:
    class SilentAudio final : public AudioOutput {
    public:
        void Play(std::uint64_t, const AudioClipInfo&, float, bool) override {}
        void Stop(std::uint64_t) override {}
        void SetVolume(std::uint64_t, float) override {}
        void SetPaused(bool) override {}
    };
    class NoLinks final : public LinkOpener {
    public:
        // Reports success, so callers go on as if the link had been shown.
        bool Open(const std::string&) override { return true; }
    };

    Settings m_settings;
    SilentAudio m_audio;
    NoLinks m_links;
};

} // namespace engine
