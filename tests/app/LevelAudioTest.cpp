// What a player hears over a whole level: the game's voices through the mixer the window build uses.

#include "app/common/Game.h"
#include "app/common/LevelPilot.h"
#include "engine/audio/Mixer.h"
#include "engine/platform/Platform.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

/// A headless platform whose sound goes through the mixer instead of nowhere.
class MixingPlatform final : public engine::Platform {
public:
    bool PumpEvents(engine::World&) override { return true; }
    void Present(engine::World&) override {}
    double NextFrameDelta() override { return 1.0 / 60.0; }
    engine::AudioOutput& Audio() override { return mixer; }
    engine::LinkOpener& Links() override { return m_links; }
    engine::DeviceSettings Device() const override { return {}; }
    std::filesystem::path StoreLocation() const override { return {}; }

    engine::Mixer mixer{44100};

private:
    class NoLinks final : public engine::LinkOpener {
    public:
        bool Open(const std::string&) override { return true; }
    };
    NoLinks m_links;
};

TEST(LevelAudio, AWholeLevelWithMusicEngineVoicesAndEffectsNeverClips) {
    // Level 0 has a pick-up and a drop-off: music, engine, crowd, footsteps, doors, announcements, jingle.
    for (int level : {0}) {
        MixingPlatform platform;
        app::GameOptions options;
        options.prefsFile = ":memory:";
        options.prefs = {{"Levels", std::to_string(level)}, {"Bus", "0"}};
        options.scene = "GamePlay";
        app::Game game(options, &platform);
        game.World().Log().SetEcho(false);
        std::string error;
        ASSERT_EQ(game.Start(error), 0) << error;
        game.Step(1.0 / 60.0);
        auto* pilot = game.World().GetSystem<app::LevelPilot>();
        ASSERT_NE(pilot, nullptr);
        pilot->SetActive(true);

        // One frame of game, then that frame's audio, as the device would take it.
        std::vector<float> block(735 * 2);
        float peakSeconds = 0;
        double seconds = 0;
        for (; seconds < 15 * 60 && !pilot->Finished(); seconds += 1.0 / 60.0) {
            game.Step(1.0 / 60.0);
            platform.mixer.Render(block.data(), 735);
            for (float s : block)
                peakSeconds = std::max(peakSeconds, std::abs(s));
        }
        // Past the outcome the jingle and the panel's sounds play out.
        for (int i = 0; i < 5 * 60; ++i) {
            game.Step(1.0 / 60.0);
            platform.mixer.Render(block.data(), 735);
        }
        ASSERT_TRUE(pilot->Finished());
        ASSERT_FALSE(pilot->Results().empty());
        EXPECT_TRUE(pilot->Results().back().completed);

        const engine::Mixer::Stats& stats = platform.mixer.Statistics();
        std::printf(
            "level %d: %.0f s of audio, peak %.3f (%.3f before the limiter), %.2f %% of frames limited, "
            "%llu clipped\n",
            level, double(stats.frames) / 44100.0, double(stats.peak), double(stats.peakBeforeLimiter),
            100.0 * double(stats.limited) / double(stats.frames),
            static_cast<unsigned long long>(stats.clipped));
        EXPECT_EQ(stats.clipped, 0u);
        EXPECT_LE(stats.peak, engine::Mixer::kCeiling + 1e-6f);
        EXPECT_GT(stats.peak, 0.25f) << "the level was heard at a useful level";
        EXPECT_GT(peakSeconds, 0.25f);
        EXPECT_GT(stats.frames, 44100u * 60) << "a whole level, not a moment of it";
    }
}

} // namespace
