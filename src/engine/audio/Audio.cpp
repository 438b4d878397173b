/*
 * Keeps the engine's own account of what is playing and mirrors it to the platform's output. A
 * play takes a voice number, starts it on the output and puts its source on the system's tracking
 * list. BeginFrame advances the audio clock unless paused; EndFrame lets each tracked source
 * settle plays that have reached their length and drops sources with nothing left. Cues skip the
 * tracking and go straight to the output.
 */
#include "engine/audio/Audio.h"

#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Plays end on the clock of whole frames; a hair of slack keeps float sums from adding a frame.
constexpr double kEpsilon = 1e-9;

// Tests Enabled before building the object's path, so a run without tracing does not pay for it.
template <class... F> void TraceAudio(const Component& c, std::string_view op, F&&... fields) {
    Trace& trace = c.World().Trace();
    if (!trace.Enabled()) return;
    TraceText path(trace);
    c.gameObject().AppendPath(*path);
    trace.Emit("audio", {{"path", *path}, {"op", op}, std::forward<F>(fields)...});
}

} // namespace

// The system.

AudioSystem::AudioSystem(World& world, AudioLibrary library)
    : m_world(world), m_output(world.Platform().Audio()), m_library(std::move(library)) {
    m_playing.reserve(64);
}

// Both halves are needed: the flag stops the clock in BeginFrame, the output call stops the sound.
// With only one of them, plays would end out of step with what is heard.
void AudioSystem::SetPaused(bool paused) {
    m_paused = paused;
    m_output.SetPaused(paused);
    m_world.Trace().Emit("audio", {{"op", "pause"}, {"value", paused}});
}

void AudioSystem::SetMasterVolume(float volume) {
    // Checked before the clamp, because std::clamp lets a NaN through.
    if (!std::isfinite(volume)) return;
    m_master = std::clamp(volume, 0.0f, 1.0f);
    m_output.SetMasterVolume(m_master);
}

// The voice is not tracked, so a looping cue goes on until its caller passes the number to
// StopCue. Voice numbers start at 1, which leaves 0 free to mean none.
std::uint64_t AudioSystem::PlayCue(std::string_view clip, float volume, bool loop) {
    const AudioClipInfo* info = FindClip(clip);
    if (!info || !std::isfinite(volume)) return 0;
    const std::uint64_t voice = NewVoice();
    m_output.Play(voice, *info, std::clamp(volume, 0.0f, 1.0f), loop);
    return voice;
}

void AudioSystem::StopCue(std::uint64_t voice) {
    if (voice) m_output.Stop(voice);
}

void AudioSystem::BeginFrame(World& world) {
    if (!m_paused) m_clock += world.Time().unscaledDeltaTime;
}

void AudioSystem::EndFrame(World&) {
    // A source that no longer exists is dropped untouched. For one that has finished, m_tracked is
    // cleared along with the entry; otherwise Track would refuse its next play and its end would
    // never be noticed.
    std::erase_if(m_playing, [this](const Ref<AudioSource>& ref) {
        AudioSource* source = ref.get();
        if (!source) return true;
        if (source->Settle(m_clock)) return false;
        source->m_tracked = false;
        return true;
    });
}

void AudioSystem::Track(AudioSource& source) {
    // Keeps one entry per source, however many plays and one-shots it starts.
    if (source.m_tracked) return;
    source.m_tracked = true;
    m_playing.emplace_back(&source);
}

AudioSystem& InstallAudio(World& world, const std::filesystem::path& clipDir) {
    std::vector<std::string> errors;
    AudioLibrary library = AudioLibrary::Load(clipDir, &errors);
    for (const std::string& error : errors)
        world.Log().Error(error);
    return world.AddSystem<AudioSystem>(world, std::move(library));
}

AudioSystem& InstallAudio(World& world) {
    return InstallAudio(world, AssetsDir() / "audio");
}

// The source.

void AudioSource::Awake() {
    // A volume loaded as NaN or infinity becomes 1; 1.7 becomes 1 and -0.2 becomes 0.
    m_volume = std::isfinite(m_volume) ? std::clamp(m_volume, 0.0f, 1.0f) : 1.0f;
}

void AudioSource::OnEnable() {
    if (m_playOnAwake) Play();
}

void AudioSource::OnDisable() {
    StopAll("inactive");
}

AudioSystem* AudioSource::Audio() const {
    return World().GetSystem<AudioSystem>();
}

double AudioSource::Now() const {
    const AudioSystem* audio = Audio();
    return audio ? audio->Clock() : 0;
}

// The first failed check names the reason in the trace. Only the last one assigns info, so a
// non-null result also proves that the audio system exists, which Play and PlayOneShot rely on
// when they dereference it.
const AudioClipInfo* AudioSource::Playable(std::string_view op, std::string_view clip) {
    std::string_view why;
    const AudioClipInfo* info = nullptr;
    AudioSystem* audio = Audio();
    if (!gameObject().ActiveInHierarchy()) {
        why = "inactive";
    } else if (!IsActiveAndEnabled()) {
        why = "disabled";
    } else if (!audio) {
        why = "no audio system";
    } else if (clip.empty()) {
        why = "no clip";
    } else if (!(info = audio->FindClip(clip))) {
        why = "unknown clip";
        World().Log().Error("AudioSource \"" + gameObject().Path() + "\": no clip \"" + std::string(clip) +
                            "\"");
    }
    if (!why.empty()) TraceAudio(*this, op, TraceField{"clip", clip}, TraceField{"refused", why});
    return info;
}

void AudioSource::Play() {
    const AudioClipInfo* info = Playable("play", m_clip);
    if (!info) return;
    AudioSystem& audio = *Audio();
    // Must come before m_voice is overwritten, or the old voice could no longer be stopped.
    Silence(m_voice);
    m_playing = true;
    m_start = Now();
    m_length = info->lengthSeconds;
    m_voice = audio.NewVoice();
    audio.Output().Play(m_voice, *info, m_volume * m_gain, m_loop);
    // Pitch belongs to the voice, so a value set earlier is sent again for the new one.
    if (m_pitch != 1.0f) audio.Output().SetPitch(m_voice, m_pitch);
    audio.Track(*this);
    TraceAudio(*this, "play", TraceField{"clip", m_clip}, TraceField{"volume", m_volume},
               TraceField{"loop", m_loop}, TraceField{"length", m_length});
}

void AudioSource::PlayOneShot() {
    PlayOneShot(m_clip);
}

void AudioSource::PlayOneShot(std::string_view clip) {
    const AudioClipInfo* info = Playable("one_shot", clip);
    if (!info) return;
    AudioSystem& audio = *Audio();
    const std::uint64_t voice = audio.NewVoice();
    // Stores the end time rather than the start: a 2 s clip begun at clock 5 ends at 7. One-shots
    // use the volume without the expression gain.
    m_oneShots.push_back({Now() + info->lengthSeconds, voice, info});
    audio.Output().Play(voice, *info, m_volume, false);
    audio.Track(*this);
    TraceAudio(*this, "one_shot", TraceField{"clip", info->name}, TraceField{"volume", m_volume},
               TraceField{"length", info->lengthSeconds});
}

void AudioSource::Stop() {
    // Comes before the clear, since m_oneShots holds the voice numbers to stop.
    SilenceAll();
    m_playing = false;
    m_oneShots.clear();
    TraceAudio(*this, "stop", TraceField{"clip", m_clip});
}

void AudioSource::Silence(std::uint64_t voice) {
    if (voice == 0) return;
    if (AudioSystem* audio = Audio()) audio->Output().Stop(voice);
    if (voice == m_voice) m_voice = 0;
}

void AudioSource::SilenceAll() {
    Silence(m_voice);
    for (const OneShot& s : m_oneShots)
        Silence(s.voice);
}

// Unlike Stop, traces only if something was still sounding by the clock; the voices are silenced
// either way.
void AudioSource::StopAll(std::string_view reason) {
    SilenceAll();
    if (!IsPlaying() && OneShotsPlaying() == 0) {
        m_playing = false;
        m_oneShots.clear();
        return;
    }
    m_playing = false;
    m_oneShots.clear();
    TraceAudio(*this, "stop", TraceField{"clip", m_clip}, TraceField{"reason", reason});
}

bool AudioSource::IsPlaying() const {
    if (!m_playing) return false;
    // The exact opposite of the end test in Settle. With length 1 and 0.9999999999 elapsed, the
    // slack makes the play count as over.
    return m_loop || Now() - m_start + kEpsilon < m_length;
}

int AudioSource::OneShotsPlaying() const {
    const double now = Now();
    int count = 0;
    for (const OneShot& s : m_oneShots)
        count += now + kEpsilon < s.end ? 1 : 0;
    return count;
}

double AudioSource::PlaybackTime() const {
    if (!IsPlaying()) return 0;
    const double elapsed = Now() - m_start;
    // 7.5 s into a 2 s loop gives 1.5. The length test keeps fmod from dividing by zero.
    return m_loop && m_length > 0 ? std::fmod(elapsed, m_length) : elapsed;
}

void AudioSource::SetVolume(float volume) {
    if (!std::isfinite(volume)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (volume == m_volume) return;
    m_volume = volume;
    if (AudioSystem* audio = Audio()) {
        if (m_voice) audio->Output().SetVolume(m_voice, m_volume * m_gain);
        for (const OneShot& s : m_oneShots)
            audio->Output().SetVolume(s.voice, m_volume);
    }
    TraceAudio(*this, "volume", TraceField{"volume", m_volume});
}

void AudioSource::SetExpression(float gain, float pitch) {
    if (!std::isfinite(gain) || !std::isfinite(pitch)) return;
    gain = std::clamp(gain, 0.0f, 1.0f);
    pitch = std::clamp(pitch, 0.25f, 4.0f);
    if (gain == m_gain && pitch == m_pitch) return;
    AudioSystem* audio = Audio();
    if (audio && m_voice) {
        if (gain != m_gain) audio->Output().SetVolume(m_voice, m_volume * gain);
        if (pitch != m_pitch) audio->Output().SetPitch(m_voice, pitch);
    }
    // Stored even when no voice exists, so the next Play starts with them. Set last because the
    // tests above compare with the old values.
    m_gain = gain;
    m_pitch = pitch;
}

void AudioSource::SetClip(std::string_view clip) {
    if (clip == m_clip) return;
    // Runs before m_clip changes so that the trace names the old clip. It also ends the one-shots,
    // which go on if the main play was not sounding.
    if (IsPlaying()) StopAll("clip changed");
    m_playing = false;
    m_clip.assign(clip);
}

void AudioSource::SetLoop(bool loop) {
    if (loop == m_loop) return;
    if (!loop && IsPlaying() && m_length > 0) {
        // Rebase the start so the pass under way finishes instead of the whole loop ending at once.
        const double now = Now();
        // Start 10, length 2, now 15.5: the pass is 1.5 s old, so the start becomes 14 and the
        // play ends at 16.
        m_start = now - std::fmod(now - m_start, m_length);
    }
    m_loop = loop;
}

bool AudioSource::Settle(double clock) {
    // The engine's clock ends plays, so the output stops what it may still be sounding.
    if (m_playing && !m_loop && clock - m_start + kEpsilon >= m_length) {
        m_playing = false;
        Silence(m_voice);
        TraceAudio(*this, "end", TraceField{"clip", m_clip});
    }
    // The index moves on only when nothing was erased, because erasing shifts the next entry into
    // the current place.
    for (std::size_t i = 0; i < m_oneShots.size();) {
        if (clock + kEpsilon >= m_oneShots[i].end) {
            Silence(m_oneShots[i].voice);
            TraceAudio(*this, "end", TraceField{"clip", m_oneShots[i].clip->name},
                       TraceField{"one_shot", true});
            m_oneShots.erase(m_oneShots.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // A looping play keeps this true, so its source stays tracked until it is stopped.
    return m_playing || !m_oneShots.empty();
}

void MusicLoop::OnEnable() {
    // The voice test prevents a second loop over a running one. An unknown clip leaves m_voice at
    // 0, so Playing stays false.
    if (AudioSystem* audio = World().GetSystem<AudioSystem>(); audio && !m_voice)
        m_voice = audio->PlayCue(m_clip, m_volume, true);
}

void MusicLoop::OnDisable() {
    if (AudioSystem* audio = World().GetSystem<AudioSystem>()) audio->StopCue(m_voice);
    // Cleared so that the next OnEnable can start the music again.
    m_voice = 0;
}

void RegisterAudioComponents(Registry& registry) {
    registry.Add<AudioSource>("AudioSource");
    registry.Add<MusicLoop>("MusicLoop");
}

} // namespace engine
