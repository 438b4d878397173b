/*
 * Decodes WAV files into float samples and mixes the playing voices into one stereo stream. Play
 * fetches a clip through Load, which decodes it once and caches it, and then fills one of a fixed
 * set of voice slots; the setters find that slot again by id. Render adds up the voices, advancing
 * their positions and easing their gains, then scales and limits the sum and updates the
 * statistics. Voices hold bare pointers into the clip cache, so cached clips must outlive them;
 * nothing here erases one.
 */
#include "engine/audio/Mixer.h"

#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace engine {

namespace {

// A voice's gain reaches a new value within 10 ms; the limiter recovers within about 150 ms.
constexpr float kGainRampSeconds = 0.01f;
constexpr float kReleaseSeconds = 0.15f;

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Maps a sample to about -1..1. The 8-bit form is unsigned with silence at 128, so 0 gives -1 and
// 255 gives 0.992; the other integer forms are signed.
float SampleAt(const unsigned char* p, int bits, bool isFloat) {
    switch (bits) {
    case 8:
        return (float(p[0]) - 128.0f) / 128.0f;
    case 16:
        return float(static_cast<std::int16_t>(Le16(p))) / 32768.0f;
    case 24: {
        // The three bytes go into the top of the word so that their sign bit lands on bit 31; the
        // shift down by 8 then extends it. FF FF FF becomes -1, not 16777215.
        std::int32_t v =
            std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
        return float(v >> 8) / 8388608.0f;
    }
    case 32: {
        const std::uint32_t raw = Le32(p);
        if (isFloat) {
            float f;
            std::memcpy(&f, &raw, sizeof f);
            // A NaN or infinity would spread through the sum to every voice mixed with it, so it
            // counts as silence.
            return std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
        }
        return float(double(static_cast<std::int32_t>(raw)) / 2147483648.0);
    }
    default:
        return 0;
    }
}

} // namespace

bool Mixer::Decode(const std::filesystem::path& path, Clip& clip) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, rate = 0, bits = 0;
    bool isFloat = false;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = Le32(chunk + 4);
        const std::size_t body = at + 8;
        const std::size_t room = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= room) {
            const int format = Le16(chunk + 8);
            channels = Le16(chunk + 10);
            rate = static_cast<int>(Le32(chunk + 12));
            bits = Le16(chunk + 22);
            // Extensible: the sub-format's first two bytes say PCM (1) or float (3).
            const int kind = format == 0xFFFE && size >= 26 ? Le16(chunk + 32) : format;
            if (kind != 1 && kind != 3) return false;
            isFloat = kind == 3;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            // A data chunk that claims more than the file holds is cut to what is there, so a
            // truncated file still plays. The jump below then passes the end and stops the loop.
            dataSize = std::min(size, room);
        }
        at = body + size + (size & 1);
    }
    // A rate with its top bit set has turned negative in the cast and fails the lower bound.
    if (!data || channels < 1 || rate < 1000 || rate > 384000 ||
        !(bits == 8 || bits == 16 || bits == 24 || bits == 32) || (isFloat && bits != 32))
        return false;
    const std::size_t stride = std::size_t(bits / 8) * std::size_t(channels);
    // Rounding down drops a partial last frame, so the loop below stays inside the data.
    const std::size_t frames = dataSize / stride;
    const int out = std::min(channels, 2);
    clip.channels = out;
    clip.rate = rate;
    // The zeros matter: the loop adds into these samples, because several source channels can land
    // on one. With six channels, 2 and 4 join the left and 3 and 5 the right.
    clip.samples.assign(frames * std::size_t(out), 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        const unsigned char* frame = data + f * stride;
        for (int c = 0; c < channels; ++c) {
            const float s = SampleAt(frame + std::size_t(c) * std::size_t(bits / 8), bits, isFloat);
            // Channels past the second fold into the two kept, at half level.
            if (c < out)
                clip.samples[f * std::size_t(out) + std::size_t(c)] += s;
            else
                clip.samples[f * std::size_t(out) + std::size_t(c % out)] += 0.5f * s;
        }
    }
    return true;
}

// Both coefficients use the clamped m_rate, which works because it is declared before them. At
// 44100 Hz the gain step is 1/441, so a full swing from 0 to 1 takes 441 frames.
Mixer::Mixer(int sampleRate)
    : m_rate(std::clamp(sampleRate, 8000, 192000)),
      m_release(1.0f - std::exp(-1.0f / (kReleaseSeconds * float(m_rate)))),
      m_gainStep(1.0f / (kGainRampSeconds * float(m_rate))) {}

Mixer::~Mixer() = default;

Mixer::Voice* Mixer::Find(std::uint64_t id) {
    // Id 0 marks an empty slot, so looking it up must not match one.
    if (id == 0) return nullptr;
    for (Voice& v : m_voices) {
        if (v.id == id) return &v;
    }
    return nullptr;
}

const Mixer::Clip* Mixer::Load(const AudioClipInfo& info) {
    if (auto it = m_clips.find(info.name); it != m_clips.end()) return it->second.get();
    // A null entry in the cache records a failed decode. Empty clips are refused too, since Render
    // takes positions modulo the clip length and reads its first sample.
    auto clip = std::make_unique<Clip>();
    // A clip that does not decode stays silent and is not tried again.
    if (!Decode(info.path, *clip) || clip->Frames() == 0) clip.reset();
    const Clip* loaded = clip.get();
    m_clips.emplace(info.name, std::move(clip));
    return loaded;
}

void Mixer::Play(std::uint64_t voice, const AudioClipInfo& clip, float volume, bool loop) {
    const Clip* decoded = Load(clip);
    if (!decoded || voice == 0) return;
    // Playing an id that is already active reuses its slot and restarts it.
    Voice* slot = Find(voice);
    if (!slot) {
        // A free slot, else the quietest voice makes way.
        slot = &m_voices[0];
        for (Voice& v : m_voices) {
            if (!v.clip) {
                slot = &v;
                break;
            }
            // Compares targets, not current gains, so a voice fading towards silence goes before a
            // steady one.
            if (v.target < slot->target) slot = &v;
        }
    }
    const float gain = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    // Starts at its gain: a clip's own attack is part of it, and ramping would blunt a click or a beep.
    *slot = Voice{voice, decoded, 0.0, gain, gain, 1.0f, loop};
}

void Mixer::Stop(std::uint64_t voice) {
    if (Voice* v = Find(voice)) *v = Voice{};
}

void Mixer::SetVolume(std::uint64_t voice, float volume) {
    // Moves only the target; Render walks the gain to it. A non-finite volume is ignored.
    if (Voice* v = Find(voice); v && std::isfinite(volume)) v->target = std::clamp(volume, 0.0f, 1.0f);
}

void Mixer::SetPitch(std::uint64_t voice, float pitch) {
    // The lower bound keeps the position moving forward, so a voice that does not loop always
    // reaches its end.
    if (Voice* v = Find(voice); v && std::isfinite(pitch)) v->pitch = std::clamp(pitch, 0.25f, 4.0f);
}

void Mixer::SetPaused(bool paused) {
    // Render then skips the voices, which freezes their positions and gain ramps, so they resume
    // where they were.
    m_paused = paused;
}

void Mixer::SetMasterVolume(float volume) {
    if (std::isfinite(volume)) m_master = std::clamp(volume, 0.0f, 1.0f);
}

int Mixer::Sounding() const {
    int n = 0;
    for (const Voice& v : m_voices)
        n += v.clip ? 1 : 0;
    return n;
}

void Mixer::Render(float* out, int frames) {
    if (!out || frames <= 0) return;
    const auto count = static_cast<std::size_t>(frames);
    // Voices add into the buffer, so it must start at zero; while paused, this is also the silence
    // delivered.
    std::fill(out, out + count * 2, 0.0f);
    if (!m_paused) {
        for (Voice& v : m_voices) {
            if (!v.clip) continue;
            const Clip& clip = *v.clip;
            const std::size_t length = clip.Frames();
            const float* s = clip.samples.data();
            // Clip frames per output frame: a 22050 Hz clip at pitch 1 advances 0.5 when the
            // output runs at 44100 Hz.
            const double step = double(v.pitch) * double(clip.rate) / double(m_rate);
            const bool stereo = clip.channels == 2;
            for (std::size_t f = 0; f < count; ++f) {
                // Reached only by looping voices. The remainder keeps the fraction, so loops do
                // not drift, and it copes with a step longer than the whole clip.
                if (v.position >= double(length)) v.position = std::fmod(v.position, double(length));
                const std::size_t i = static_cast<std::size_t>(v.position);
                const float t = static_cast<float>(v.position - double(i));
                // The sample after the last is the first again when looping, else silence.
                const std::size_t j = i + 1 < length ? i + 1 : (v.loop ? 0 : i);
                float left, right;
                if (stereo) {
                    left = s[2 * i] + (s[2 * j] - s[2 * i]) * t;
                    right = s[2 * i + 1] + (s[2 * j + 1] - s[2 * i + 1]) * t;
                } else {
                    left = right = s[i] + (s[j] - s[i]) * t;
                }
                // min and max stop the ramp exactly on the target, so the inequality ends and the
                // gain does not hover around it.
                if (v.gain != v.target)
                    v.gain = v.gain < v.target ? std::min(v.target, v.gain + m_gainStep)
                                               : std::max(v.target, v.gain - m_gainStep);
                out[2 * f] += left * v.gain;
                out[2 * f + 1] += right * v.gain;
                v.position += step;
                // A play that has run out frees its slot at once.
                if (!v.loop && v.position >= double(length)) {
                    v = Voice{};
                    break;
                }
            }
        }
    }
    const float gain = kHeadroom * m_master;
    for (std::size_t f = 0; f < count; ++f) {
        float& left = out[2 * f];
        float& right = out[2 * f + 1];
        left *= gain;
        right *= gain;
        // Both channels share one peak and one gain, so limiting does not shift the stereo
        // balance.
        const float peak = std::max(std::abs(left), std::abs(right));
        m_stats.peakBeforeLimiter = std::max(m_stats.peakBeforeLimiter, peak);
        // Instant attack, so no sample ever passes the ceiling; a slow release, so it does not pump.
        m_limiter += (1.0f - m_limiter) * m_release;
        if (peak * m_limiter > kCeiling) m_limiter = kCeiling / peak;
        // The gain approaches 1 without quite arriving, so the last 0.1% does not count as
        // limiting.
        if (m_limiter < 0.999f) ++m_stats.limited;
        left *= m_limiter;
        right *= m_limiter;
        for (float* sample : {&left, &right}) {
            if (std::abs(*sample) >= 1.0f) {
                ++m_stats.clipped;
                *sample = std::clamp(*sample, -1.0f, 1.0f);
            }
            m_stats.peak = std::max(m_stats.peak, std::abs(*sample));
        }
    }
    m_stats.frames += std::uint64_t(frames);
}

} // namespace engine
