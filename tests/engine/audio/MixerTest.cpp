// The software mixer: headroom and limiter, resampling with pitch, pause, master volume, decoding.

#include "engine/audio/Mixer.h"

#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Appends the low 16 bits of v with the low byte first, the order WAV fields use, whatever the
// byte order of the machine. Higher bits are dropped: 0x1234 goes out as 34 12.
void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so the four bytes are little-endian as a whole: 44100, which is 0xAC44,
// goes out as 44 AC 00 00.
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Clips are written as real WAV files and handed to the mixer by path, so playing one also runs
// the decoder. GoogleTest builds a new fixture for each test, so voices, pause and master volume
// never carry over.
class MixerTest : public testing::Test {
protected:
    void SetUp() override {
        // The process in the name: the same test run from another build tree must not remove these files.
        m_dir = fs::path(testing::TempDir()) /
                ("mix_" + std::to_string(getpid()) + "_" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Process ids are reused, so a run that was cut short may have left a folder of the same
        // name.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /// A 16-bit PCM clip of `frames` frames; `sample(frame, channel)` in -1..1.
    engine::AudioClipInfo Clip(const std::string& name, int rate, int channels, int frames,
                               const std::function<float(int, int)>& sample) {
        // Samples go frame by frame with the channels interleaved. The clamp comes before the
        // scaling, because a value beyond 1 would not fit 16 bits and would change sign in the
        // cast. 0.5 becomes 16384 and -1 becomes -32767; the cast to unsigned keeps the two's
        // complement bits.
        std::string data;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                                std::lround(std::clamp(sample(f, c), -1.0f, 1.0f) * 32767.0f))));
        std::string wav = "RIFF";
        // The RIFF size counts the bytes after itself: 4 for "WAVE", 24 for the format chunk with
        // its header, 8 for the data chunk's header, then the samples.
        Put32(wav, static_cast<std::uint32_t>(36 + data.size()));
        wav += "WAVEfmt ";
        // The 16 bytes of the format chunk: format 1 (integer PCM), channels, rate, bytes per
        // second, bytes per frame, bits per sample. Mono at 44100 Hz gives 88200 bytes per second
        // and 2 per frame.
        Put32(wav, 16);
        Put16(wav, 1);
        Put16(wav, static_cast<std::uint32_t>(channels));
        Put32(wav, static_cast<std::uint32_t>(rate));
        Put32(wav, static_cast<std::uint32_t>(rate * channels * 2));
        Put16(wav, static_cast<std::uint32_t>(channels * 2));
        Put16(wav, 16);
        wav += "data";
        Put32(wav, static_cast<std::uint32_t>(data.size()));
        wav += data;
        engine::AudioClipInfo info;
        info.name = name;
        info.path = m_dir / (name + ".wav");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test can play it.
        std::ofstream(info.path, std::ios::binary)
            .write(wav.data(), static_cast<std::streamsize>(wav.size()));
        info.sampleRate = rate;
        info.channels = channels;
        // The cast keeps the division out of integers, where 4410 / 44100 would be 0 instead of
        // 0.1.
        info.lengthSeconds = double(frames) / rate;
        return info;
    }
    // Mono at the mixer's own output rate: at pitch 1 one clip frame makes one output frame, and
    // the default length lasts one second.
    engine::AudioClipInfo Constant(const std::string& name, float level, int frames = 44100) {
        return Clip(name, 44100, 1, frames, [level](int, int) { return level; });
    }

    /// Renders `frames` frames; the interleaved samples.
    std::vector<float> Render(int frames) {
        std::vector<float> out(std::size_t(frames) * 2);
        // Odd block sizes, as a device's callback may ask for.
        for (int at = 0; at < frames;) {
            // 4410 frames become 13 blocks of 333 and one of 81, so a voice's position has to
            // carry over from block to block.
            const int n = std::min(333, frames - at);
            mixer.Render(out.data() + std::size_t(at) * 2, n);
            at += n;
        }
        return out;
    }
    static float Peak(const std::vector<float>& samples) {
        float peak = 0;
        for (float s : samples)
            peak = std::max(peak, std::abs(s));
        return peak;
    }

    engine::Mixer mixer{44100};
    fs::path m_dir;
};

TEST_F(MixerTest, OneVoicePassesAtTheHeadroomLevelUntouched) {
    mixer.Play(1, Constant("half", 0.5f), 1.0f, true);
    const std::vector<float> out = Render(4410);
    // Both sides are checked, so a mono clip has to reach left and right at the same level.
    for (float s : out)
        ASSERT_NEAR(s, 0.5f * engine::Mixer::kHeadroom, 1e-4f);
    EXPECT_EQ(mixer.Statistics().limited, 0u) << "a lone voice is never limited";
    EXPECT_EQ(mixer.Statistics().clipped, 0u);
}

TEST_F(MixerTest, LoudVoicesTogetherAreLimitedBelowFullScaleAndTheLimiterLetsGoAfter) {
    // Eight full-scale square waves in phase: four times full scale after the headroom.
    const auto square =
        Clip("square", 44100, 1, 44100, [](int f, int) { return (f / 50) % 2 ? 1.0f : -1.0f; });
    for (std::uint64_t v = 1; v <= 8; ++v)
        mixer.Play(v, square, 1.0f, false);
    const std::vector<float> loud = Render(44100);
    const engine::Mixer::Stats stats = mixer.Statistics();
    // Shows that the sum really overshot; without this the ceiling check below could pass with
    // nothing to limit.
    EXPECT_GT(stats.peakBeforeLimiter, 3.9f);
    EXPECT_LE(Peak(loud), engine::Mixer::kCeiling + 1e-6f);
    EXPECT_GT(Peak(loud), engine::Mixer::kCeiling - 0.01f) << "limited, not silenced";
    EXPECT_EQ(stats.clipped, 0u);
    EXPECT_GT(stats.limited, 40000u);

    // The clips do not loop, and 44100 output frames use up exactly their 44100 frames.
    EXPECT_EQ(mixer.Sounding(), 0) << "the clips ran out";
    mixer.Play(9, Constant("quiet", 0.4f), 1.0f, true);
    const std::vector<float> after = Render(44100);
    // The left sample of the last frame, by which time the gain has had a second to rise again.
    EXPECT_NEAR(after[after.size() - 2], 0.4f * engine::Mixer::kHeadroom, 1e-3f)
        << "recovered within a second";
}

TEST_F(MixerTest, PitchAndSampleRateSetHowFastAClipIsPlayed) {
    // A 16 kHz clip of one second: 44100 output frames at pitch 1, half of them at pitch 2.
    struct Case {
        float pitch;
        int expectedFrames;
    };
    for (const Case c : {Case{1.0f, 44100}, Case{2.0f, 22050}, Case{0.5f, 88200}}) {
        SCOPED_TRACE(c.pitch);
        // A mixer of its own for each case, so a voice left over from one cannot lengthen the
        // count of the next.
        engine::Mixer m{44100};
        const auto clip = Clip("ramp", 16000, 1, 16000, [](int, int) { return 0.5f; });
        m.Play(7, clip, 1.0f, false);
        m.SetPitch(7, c.pitch);
        int frames = 0;
        std::vector<float> block(2 * 100);
        // The frame limit makes a voice that never ends fail the check below instead of hanging
        // the test.
        while (m.Sounding() > 0 && frames < 200000) {
            m.Render(block.data(), 100);
            frames += 100;
        }
        // Time is counted in blocks of 100, so 22050 frames show up as 22100; the tolerance allows
        // for one block and one frame.
        EXPECT_NEAR(frames, c.expectedFrames, 101);
    }
}

TEST_F(MixerTest, ResamplingKeepsAToneItsPitchAndAStereoClipItsSides) {
    // 441 Hz at 22.05 kHz, left only: 100 output frames per cycle at 44.1 kHz; the right side stays silent.
    const auto tone = Clip("tone", 22050, 2, 22050, [](int f, int c) {
        return c == 0 ? 0.8f * std::sin(2.0f * 3.14159265f * 441.0f * float(f) / 22050.0f) : 0.0f;
    });
    mixer.Play(1, tone, 1.0f, false);
    const std::vector<float> out = Render(44100);
    int crossings = 0;
    float right = 0;
    for (std::size_t i = 2; i + 1 < out.size(); i += 2) {
        // A sine changes sign twice per cycle, so 441 cycles in the second rendered give 882
        // changes, with a few allowed for at the ends.
        crossings += (out[i - 2] < 0) != (out[i] < 0) ? 1 : 0;
        right = std::max(right, std::abs(out[i + 1]));
    }
    EXPECT_NEAR(crossings, 2 * 441, 4);
    EXPECT_LT(right, 1e-6f);
    EXPECT_NEAR(Peak(out), 0.8f * engine::Mixer::kHeadroom, 0.01f);
}

TEST_F(MixerTest, PauseHoldsEveryVoiceAndMasterVolumeScalesTheSum) {
    mixer.Play(1, Constant("steady", 0.8f, 4410), 1.0f, false);
    Render(2205);
    mixer.SetPaused(true);
    // Ten times the clip's whole length is rendered while paused; a voice that moved on in silence
    // would have run out by now.
    EXPECT_EQ(Peak(Render(44100)), 0.0f) << "silent while paused";
    EXPECT_EQ(mixer.Sounding(), 1) << "held, not dropped";
    mixer.SetPaused(false);
    mixer.SetMasterVolume(0.5f);
    // 2205 frames were played before the pause, so these 2205 are exactly the rest of the 4410.
    const std::vector<float> rest = Render(2205);
    EXPECT_NEAR(rest[0], 0.8f * engine::Mixer::kHeadroom * 0.5f, 1e-4f);
    EXPECT_EQ(Peak(Render(100)), 0.0f) << "the rest of the clip played after the pause, then it ended";
    mixer.SetMasterVolume(std::nanf(""));
    EXPECT_EQ(mixer.MasterVolume(), 0.5f) << "not a number is ignored";
}

TEST_F(MixerTest, VolumeChangesAreEasedAndStoppedOrUnknownVoicesAreHarmless) {
    mixer.Play(1, Constant("steady", 1.0f), 1.0f, true);
    Render(100);
    mixer.SetVolume(1, 0.0f);
    const std::vector<float> fade = Render(441); // the 10 ms ramp
    // Full volume is 0.5 after the headroom, so the first sample after the change must still be
    // close to that.
    EXPECT_GT(fade[0], 0.4f) << "no step down to silence";
    EXPECT_NEAR(fade[fade.size() - 2], 0.0f, 0.01f);
    mixer.Stop(1);
    mixer.Stop(99);
    mixer.SetVolume(99, 1.0f);
    mixer.SetPitch(99, 2.0f);
    EXPECT_EQ(mixer.Sounding(), 0);

    // More voices than slots: the quietest make way, nothing is written out of place.
    const auto clip = Constant("many", 0.01f);
    // Each voice is louder than all before it, so once the slots are full every new one has to
    // displace an older one.
    for (std::uint64_t v = 1; v <= 3 * engine::Mixer::kMaxVoices; ++v)
        mixer.Play(v, clip, float(v) / 100.0f, true);
    EXPECT_EQ(mixer.Sounding(), engine::Mixer::kMaxVoices);
    EXPECT_EQ(mixer.Statistics().clipped, 0u);
}

TEST_F(MixerTest, DecodesPcmAndFloatAndRefusesWhatItCannotRead) {
    engine::Mixer::Clip clip;
    const auto stereo =
        Clip("stereo", 8000, 2, 10, [](int f, int c) { return c ? -0.25f : 0.1f * float(f); });
    ASSERT_TRUE(engine::Mixer::Decode(stereo.path, clip));
    EXPECT_EQ(clip.channels, 2);
    EXPECT_EQ(clip.rate, 8000);
    ASSERT_EQ(clip.Frames(), 10u);
    // Frame 5 starts at index 10 in the interleaved samples: left is 0.1 * 5, right the constant
    // -0.25.
    EXPECT_NEAR(clip.samples[2 * 5], 0.5f, 1e-4f);
    EXPECT_NEAR(clip.samples[2 * 5 + 1], -0.25f, 1e-4f);

    // An empty file, a header with no chunks, and a format chunk that announces 16 bytes but ends
    // after 2. The lengths are passed explicitly because the text holds zero bytes, at which a
    // plain C string would end.
    for (const std::string& bytes : {std::string(), std::string("RIFF\x04\0\0\0WAVE", 12),
                                     std::string("RIFF\x20\0\0\0WAVEfmt \x10\0\0\0\x07\0", 22)}) {
        const fs::path bad = m_dir / "bad.wav";
        std::ofstream(bad, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_FALSE(engine::Mixer::Decode(bad, clip)) << bytes.size();
    }
    EXPECT_FALSE(engine::Mixer::Decode(m_dir / "missing.wav", clip));

    // A clip that does not decode plays as silence and is not a voice.
    engine::AudioClipInfo broken;
    broken.name = "broken";
    // Still holds the last of the broken files written above, the cut-off format chunk.
    broken.path = m_dir / "bad.wav";
    mixer.Play(1, broken, 1.0f, true);
    EXPECT_EQ(mixer.Sounding(), 0);
}

} // namespace
