#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace engine {

struct AudioClipInfo;
class World;

/// What the device tells the game about itself.
struct DeviceSettings {
    /// System memory in megabytes. Headless runs use a fixed value so traces match across machines.
    int systemMemoryMB = 4096;
    bool mobilePlatform = false;
};

/// Hands a checked web link to whatever shows it. Never a shell.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    /// Starts showing `url`; false when that could not even be started.
    virtual bool Open(const std::string& url) = 0;
};

/// Where sound goes. The engine decides what plays and when (its own clock ends plays); an output only
/// makes it audible. A voice names one play until it is stopped or runs out.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void Play(std::uint64_t voice, const AudioClipInfo& clip, float volume, bool loop) = 0;
    virtual void Stop(std::uint64_t voice) = 0;
    virtual void SetVolume(std::uint64_t voice, float volume) = 0;
    /// Playback speed, 1 as recorded; an output that cannot change it ignores it.
    virtual void SetPitch(std::uint64_t /*voice*/, float /*pitch*/) {}
    /// The global pause: every voice holds where it is.
    virtual void SetPaused(bool paused) = 0;
    /// The player's volume over every voice, 0..1.
    virtual void SetMasterVolume(float /*volume*/) {}
};

/// The machine a game runs on: window, input devices, clock, audio output, link opener, device settings and
/// where progress is kept. Every part is always there; a platform without a device gives a neutral one.
class Platform {
public:
    virtual ~Platform() = default;

    /// Handles the window's and input devices' events since the last frame, feeding what the player did into
    /// the world's input; false once the player closed the window.
    virtual bool PumpEvents(World& world) = 0;
    /// Shows the frame that just ran.
    virtual void Present(World& world) = 0;
    /// Real seconds the next frame covers.
    virtual double NextFrameDelta() = 0;

    virtual AudioOutput& Audio() = 0;
    virtual LinkOpener& Links() = 0;
    virtual DeviceSettings Device() const = 0;
    /// The saved progress file; empty keeps progress in memory only.
    virtual std::filesystem::path StoreLocation() const = 0;
    /// Whether anything draws the scene; where nothing does, scenes are built without their looks.
    virtual bool DrawsLooks() const { return false; }
};

} // namespace engine
