#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Mix_Chunk;

namespace engine {
class World;
}

namespace window {

/// Plays what the game's audio sources do through SDL2_mixer. It follows the audio events the engine
/// traces (play, one-shot, stop, volume, global pause), so the sounds heard are the plays the headless
/// runner reports, frame for frame.
class Mixer {
public:
    ~Mixer();
    /// False and `error` set when there is no audio device; the game then plays silent.
    bool Open(const std::filesystem::path& assetsDir, std::string& error);
    void Attach(engine::World& world);
    /// 0..1 over everything (the player's volume).
    void SetMasterVolume(float volume);

private:
    Mix_Chunk* Chunk(const std::string& clip);
    void Play(const std::string& path, const std::string& clip, float volume, bool loop, bool oneShot);
    void Stop(const std::string& path);

    std::filesystem::path m_audioDir;
    bool m_open = false;
    engine::World* m_world = nullptr;
    int m_listener = 0;
    std::map<std::string, Mix_Chunk*, std::less<>> m_chunks;
    std::map<std::string, std::vector<int>, std::less<>> m_channels; // by source path
    std::map<std::string, float, std::less<>> m_volumes;
    float m_master = 1;
};

} // namespace window
