#pragma once

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/System.h"
#include "engine/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AudioSource;
class Registry;
class World;

/// The engine's audio: the clip library by asset name, the global pause, and the clock plays run on. Audio
/// runs on real time, unaffected by the game time scale; time spent paused does not count. Headless there
/// is no device: plays are state plus trace events (kind "audio").
class AudioSystem : public System {
public:
    /// Without a library nothing is playable: the silent stand-in of a world without audio.
    explicit AudioSystem(World& world, AudioLibrary library = {});

    /// The global audio pause: every source holds where it is until it is lifted.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }

    const AudioClipInfo* FindClip(std::string_view name) const { return m_library.Find(name); }
    const AudioLibrary& Library() const { return m_library; }
    /// Real seconds that passed while audio was not paused.
    double Clock() const { return m_clock; }
    /// Where plays become audible: the platform's output.
    AudioOutput& Output() { return m_output; }

    /// The player's volume over everything, 0..1 (a value that is not a number is ignored).
    void SetMasterVolume(float volume);
    float MasterVolume() const { return m_master; }

    /// Interface sounds beside the game's own (a button's click, the menu's music, the horn): heard and under
    /// the global pause, but neither traced nor ended by the engine's clock, so they change no record of a
    /// run. The voice to stop it by, or 0 for a clip the library does not have.
    std::uint64_t PlayCue(std::string_view clip, float volume, bool loop);
    void StopCue(std::uint64_t voice);

    void BeginFrame(World& world) override;
    void EndFrame(World& world) override;

private:
    friend class AudioSource;
    void Track(AudioSource& source);
    std::uint64_t NewVoice() { return ++m_lastVoice; }

    World& m_world;
    AudioOutput& m_output;
    std::uint64_t m_lastVoice = 0;
    AudioLibrary m_library;
    double m_clock = 0;
    float m_master = 1;
    bool m_paused = false;
    std::vector<Ref<AudioSource>> m_playing; // sources that may end a play, for their "end" events
};

/// Adds the audio system with the clips of `clipDir` (every .wav there, by file name); clips that do not
/// read are logged as errors and left out.
AudioSystem& InstallAudio(World& world, const std::filesystem::path& clipDir);
/// Adds the audio system with the bundled clips (assets/audio).
AudioSystem& InstallAudio(World& world);

/// Plays one clip of the library on its object. `Play` restarts the clip from its beginning; `PlayOneShot`
/// plays a further copy beside whatever plays already. A play ends after the clip's length of unpaused
/// real time unless it loops. An inactive or disabled source plays nothing, and stops when it goes inactive.
class AudioSource : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("clip", &AudioSource::m_clip);
        v.Field("volume", &AudioSource::m_volume);
        v.Field("loop", &AudioSource::m_loop);
        v.Field("playOnAwake", &AudioSource::m_playOnAwake);
    }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    /// Starts the clip from the beginning, cutting a play in progress (one-shots go on).
    void Play();
    /// Plays the source's clip, or `clip`, once more without stopping anything.
    void PlayOneShot();
    void PlayOneShot(std::string_view clip);
    /// Stops the play and every one-shot.
    void Stop();
    /// Whether the play started by `Play` is still sounding (one-shots do not count).
    bool IsPlaying() const;
    /// One-shots still sounding.
    int OneShotsPlaying() const;
    /// Seconds into the current play (within the clip when looping); 0 when not playing.
    double PlaybackTime() const;

    float Volume() const { return m_volume; }
    /// Clamped to 0..1; a value that is not a number is ignored.
    void SetVolume(float volume);
    /// A continuous control of the main play, not traced: a gain (0..1) on top of the volume and a pitch
    /// (0.25..4), for a sound that follows the game every frame, such as an engine note. Meant for loops: a
    /// play's end is still reckoned at the clip's own length.
    void SetExpression(float gain, float pitch);
    float ExpressionGain() const { return m_gain; }
    float Pitch() const { return m_pitch; }
    const std::string& Clip() const { return m_clip; }
    /// Another clip; a play in progress stops.
    void SetClip(std::string_view clip);
    bool Loop() const { return m_loop; }
    /// Turning looping off lets the current pass of the clip finish.
    void SetLoop(bool loop);
    bool PlayOnAwake() const { return m_playOnAwake; }

private:
    friend class AudioSystem;
    /// The system and the clip when the source may play now, else traces why not and gives nullptr.
    const AudioClipInfo* Playable(std::string_view op, std::string_view clip);
    AudioSystem* Audio() const;
    double Now() const;
    /// Emits "end" for plays that ran out and forgets them; true while anything still sounds.
    bool Settle(double clock);
    void StopAll(std::string_view reason);
    /// Stops the main play's and every one-shot's voice on the output.
    void SilenceAll();
    void Silence(std::uint64_t voice);

    std::string m_clip;
    float m_volume = 1;
    bool m_loop = false;
    bool m_playOnAwake = false;

    float m_gain = 1;
    float m_pitch = 1;
    bool m_playing = false;
    double m_start = 0;        // audio clock at the start of the play
    double m_length = 0;       // of the playing clip
    std::uint64_t m_voice = 0; // 0: none on the output
    struct OneShot {
        double end;
        std::uint64_t voice;
        const AudioClipInfo* clip; // owned by the system's library, which outlives every source
    };
    std::vector<OneShot> m_oneShots;
    bool m_tracked = false;
};

/// A clip looping for as long as its object is active and the component enabled, as an interface sound of
/// the audio system (`PlayCue`): a menu's music, heard but not part of the game's record.
class MusicLoop : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("clip", &MusicLoop::m_clip);
        v.Field("volume", &MusicLoop::m_volume);
    }
    void OnEnable() override;
    void OnDisable() override;
    bool Playing() const { return m_voice != 0; }

private:
    std::string m_clip;
    float m_volume = 1;
    std::uint64_t m_voice = 0;
};

/// Registers AudioSource and MusicLoop.
void RegisterAudioComponents(Registry& registry);

} // namespace engine
