/*
 * Turns the world's "audio" trace events into SDL2_mixer calls. Open brings up the device, and
 * Attach registers a listener that reads an event's fields and hands it on as a play, stop, volume
 * change or pause. Clips are loaded on first use and kept by name, while the channels a source
 * started are kept under its path so that later events can find them. Until Open has succeeded the
 * listener ignores what it hears, so the game runs silent.
 */
#include "app/window/Mixer.h"

#include "engine/core/World.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <cmath>

namespace window {

namespace {

std::string_view Text(const engine::TraceEvent& e, std::string_view key) {
    for (const auto& f : e.fields) {
        if (f.key == key && f.value.type == engine::TraceValue::Type::Text) return f.value.s;
    }
    return {};
}

bool Has(const engine::TraceEvent& e, std::string_view key) {
    for (const auto& f : e.fields) {
        if (f.key == key) return true;
    }
    return false;
}

// A value of another type under the key counts as missing, so the search goes on and can end in
// the fallback.
double Number(const engine::TraceEvent& e, std::string_view key, double fallback) {
    for (const auto& f : e.fields) {
        if (f.key != key) continue;
        if (f.value.type == engine::TraceValue::Type::Float) return f.value.f;
        if (f.value.type == engine::TraceValue::Type::Int) return static_cast<double>(f.value.i);
    }
    return fallback;
}

bool Flag(const engine::TraceEvent& e, std::string_view key) {
    for (const auto& f : e.fields) {
        if (f.key == key && f.value.type == engine::TraceValue::Type::Bool) return f.value.i != 0;
    }
    return false;
}

// The clamp keeps the result within 0 to MIX_MAX_VOLUME (128), so 0.5 gives 64. A negative level
// would make Mix_Volume report the volume instead of setting it.
int ToMix(float volume) { return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

} // namespace

Mixer::~Mixer() {
    // The listener captured `this`, so it has to go before the mixer does, and the world must
    // still be alive here.
    if (m_world && m_listener) m_world->Trace().RemoveListener(m_listener);
    if (!m_open) return;
    Mix_HaltChannel(-1);
    // Chunks are freed while the device is still open. A null entry is a clip that did not load.
    for (auto& [name, chunk] : m_chunks) {
        if (chunk) Mix_FreeChunk(chunk);
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Mixer::Open(const std::filesystem::path& assetsDir, std::string& error) {
    m_audioDir = assetsDir / "audio";
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio (") + SDL_GetError() + ")";
        return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        error = std::string("no audio device (") + Mix_GetError() + ")";
        // Undoes the init above, since the destructor skips its cleanup while m_open is false.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Up to 32 sounds at once; with no channel free, Play drops the new sound.
    Mix_AllocateChannels(32);
    m_open = true;
    return true;
}

void Mixer::Attach(engine::World& world) {
    m_world = &world;
    m_listener = world.Trace().AddListener([this](const engine::TraceEvent& e, std::string_view) {
        if (!m_open || e.kind != "audio" || Has(e, "refused")) return;
        const std::string_view op = Text(e, "op");
        const std::string path(Text(e, "path"));
        if (op == "play" || op == "one_shot") {
            Play(path, std::string(Text(e, "clip")), static_cast<float>(Number(e, "volume", 1)), Flag(e, "loop"),
                 op == "one_shot");
        } else if (op == "stop") {
            Stop(path);
        } else if (op == "volume") {
            const float v = static_cast<float>(Number(e, "volume", 1));
            m_volumes[path] = v;
            if (auto it = m_channels.find(path); it != m_channels.end()) {
                for (int ch : it->second)
                    Mix_Volume(ch, ToMix(v * m_master));
            }
        } else if (op == "pause") {
            if (Flag(e, "value")) Mix_Pause(-1);
            else Mix_Resume(-1);
        }
    });
}

void Mixer::SetMasterVolume(float volume) { m_master = std::clamp(volume, 0.0f, 1.0f); }

Mix_Chunk* Mixer::Chunk(const std::string& clip) {
    if (auto it = m_chunks.find(clip); it != m_chunks.end()) return it->second;
    Mix_Chunk* chunk = Mix_LoadWAV((m_audioDir / (clip + ".wav")).string().c_str());
    m_chunks.emplace(clip, chunk); // a clip that does not load stays silent, and is not retried
    return chunk;
}

void Mixer::Play(const std::string& path, const std::string& clip, float volume, bool loop, bool oneShot) {
    Mix_Chunk* chunk = Chunk(clip);
    if (!chunk) return;
    auto& channels = m_channels[path];
    if (!oneShot) {
        // A play restarts the source's clip; its one-shots go on.
        if (!channels.empty() && channels.front() >= 0) Mix_HaltChannel(channels.front());
        // The -1 holds the front place until a channel is known, and stays there if none is free.
        if (channels.empty()) channels.push_back(-1);
    }
    // The first -1 takes any free channel; a loop count of -1 repeats without end and 0 plays
    // once.
    const int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (ch < 0) return;
    Mix_Volume(ch, ToMix(volume * m_master));
    m_volumes[path] = volume;
    if (oneShot) channels.push_back(ch);
    else channels.front() = ch;
}

void Mixer::Stop(const std::string& path) {
    auto it = m_channels.find(path);
    if (it == m_channels.end()) return;
    for (int ch : it->second) {
        // Halting -1 would silence every channel, so the placeholder must be skipped.
        if (ch >= 0) Mix_HaltChannel(ch);
    }
    it->second.clear();
}

} // namespace window
