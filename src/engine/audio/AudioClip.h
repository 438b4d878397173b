#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Format and length of one clip, read from its header without loading the samples.
struct AudioClipInfo {
    std::string name; ///< file name without extension
    double lengthSeconds = 0;
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    std::filesystem::path path;
};

/// Reads a RIFF/WAVE header: PCM 8/16/24/32-bit or IEEE float 32/64-bit, plain or extensible; unknown chunks
/// are skipped. Truncated or inconsistent files give nullopt and a message naming the file in `error`.
std::optional<AudioClipInfo> ReadWavInfo(const std::filesystem::path& path, std::string* error = nullptr);

/// The clips of one directory, by name.
class AudioLibrary {
public:
    using ClipMap = std::map<std::string, AudioClipInfo, std::less<>>;

    /// Indexes every .wav file directly inside `dir`; files that do not parse are left out and reported.
    static AudioLibrary Load(const std::filesystem::path& dir, std::vector<std::string>* errors = nullptr);

    /// The clip called `name` (file name without extension), or nullptr.
    const AudioClipInfo* Find(std::string_view name) const;
    std::size_t Size() const { return m_clips.size(); }
    const ClipMap& Clips() const { return m_clips; }

private:
    ClipMap m_clips;
};

} // namespace engine
