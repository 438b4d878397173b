// What a player hears: a whole level through the mixer the window build uses, the menu's music and clicks,
// the volume slider and the horn's place.

#include "app/common/Game.h"
#include "app/common/LevelPilot.h"
#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/Mixer.h"
#include "engine/core/GameObject.h"
#include "engine/input/PlayerActions.h"
#include "engine/platform/Platform.h"
#include "engine/store/Store.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A headless platform whose sound goes to `output` instead of nowhere.
class AudioPlatform final : public engine::Platform {
public:
    // Only a reference is kept, so the output has to outlive the platform, and the platform the
    // game. The tests declare output, platform and game in that order, and destruction then runs
    // the other way round.
    explicit AudioPlatform(engine::AudioOutput& output) : m_output(output) {}
    bool PumpEvents(engine::World&) override { return true; }
    void Present(engine::World&) override {}
    // The same 1/60 s the tests pass to Step by hand, so no wall clock enters the timing.
    double NextFrameDelta() override { return 1.0 / 60.0; }
    engine::AudioOutput& Audio() override { return m_output; }
    engine::LinkOpener& Links() override { return m_links; }
    engine::DeviceSettings Device() const override { return {}; }
    std::filesystem::path StoreLocation() const override { return {}; }

private:
    class NoLinks final : public engine::LinkOpener {
    public:
        bool Open(const std::string&) override { return true; }
    };
    engine::AudioOutput& m_output;
    NoLinks m_links;
};

/// Which clip each voice sounding on the output plays, the master volume and the pause.
class HeardOutput final : public engine::AudioOutput {
public:
    // The voice id is the key, so a second Play on one id replaces the clip name instead of adding
    // a voice, while `plays` counts every call. The last two arguments are dropped.
    void Play(std::uint64_t voice, const engine::AudioClipInfo& clip, float, bool) override {
        sounding[voice] = clip.name;
        ++plays[clip.name];
    }
    // An id that is not in the map changes nothing. `plays` is left alone, which lets a test tell
    // "has played" from "is sounding".
    void Stop(std::uint64_t voice) override { sounding.erase(voice); }
    void SetVolume(std::uint64_t, float) override {}
    void SetPaused(bool value) override { paused = value; }
    void SetMasterVolume(float volume) override { master = volume; }
    // Walks the values because the map is keyed by voice. Two voices may carry the same clip, and
    // the answer stays true until both are stopped.
    bool Sounds(const std::string& clip) const {
        for (const auto& [voice, name] : sounding)
            if (name == clip) return true;
        return false;
    }
    std::map<std::uint64_t, std::string> sounding;
    std::map<std::string, int> plays;
    // Outside the range of volumes, so a check for 0.4 or 1.0 can pass only after SetMasterVolume
    // was called.
    float master = -1;
    bool paused = false;
};

// Gives back a game that has loaded `scene` with `prefs` and run one frame. A failed start is
// reported through EXPECT, which does not end the test, so the caller gets the game in either
// case.
std::unique_ptr<app::Game> Start(engine::Platform& platform, const std::string& scene,
                                 std::vector<std::pair<std::string, std::string>> prefs = {}) {
    app::GameOptions options;
    options.prefsFile = ":memory:";
    options.prefs = std::move(prefs);
    options.scene = scene;
    auto game = std::make_unique<app::Game>(options, &platform);
    game->World().Log().SetEcho(false);
    std::string error;
    EXPECT_EQ(game->Start(error), 0) << error;
    game->Step(1.0 / 60.0);
    return game;
}

// Throws instead of returning null: GoogleTest turns the exception into a failure of the running
// test, and callers can use the reference at once. The two messages tell a wrong path from a
// missing component.
template <class T> T& Get(app::Game& game, const std::string& path) {
    engine::GameObject* object = game.World().Find(path);
    if (!object) throw std::runtime_error("no object " + path);
    T* component = object->GetComponent<T>();
    if (!component) throw std::runtime_error("no component on " + path);
    return *component;
}

TEST(GameAudio, AWholeLevelWithMusicEngineVoicesAndEffectsNeverClips) {
    // Level 0 has a pick-up and a drop-off: music, engine, crowd, footsteps, doors, announcements, jingle.
    for (int level : {0}) {
        // A mixer for each level, so its statistics start afresh and cover that level alone.
        engine::Mixer mixer{44100};
        AudioPlatform platform(mixer);
        auto started = Start(platform, "GamePlay", {{"Levels", std::to_string(level)}, {"Bus", "0"}});
        app::Game& game = *started;
        auto* pilot = game.World().GetSystem<app::LevelPilot>();
        ASSERT_NE(pilot, nullptr);
        pilot->SetActive(true);

        // One frame of game, then that frame's audio, as the device would take it.
        std::vector<float> block(735 * 2);
        float peakSeconds = 0;
        double seconds = 0;
        // The cap of 900 game seconds keeps a pilot that never arrives from looping for ever; the
        // Finished check after the loops then fails.
        for (; seconds < 15 * 60 && !pilot->Finished(); seconds += 1.0 / 60.0) {
            game.Step(1.0 / 60.0);
            mixer.Render(block.data(), 735);
            // Takes the absolute value because a negative swing is as loud as a positive one. This
            // peak stops at the outcome, while the mixer's own also covers the five seconds after
            // it.
            for (float s : block)
                peakSeconds = std::max(peakSeconds, std::abs(s));
        }
        // Past the outcome the jingle and the panel's sounds play out.
        for (int i = 0; i < 5 * 60; ++i) {
            game.Step(1.0 / 60.0);
            mixer.Render(block.data(), 735);
        }
        ASSERT_TRUE(pilot->Finished());
        // Has to be an ASSERT: back() on an empty list is undefined.
        ASSERT_FALSE(pilot->Results().empty());
        EXPECT_TRUE(pilot->Results().back().completed);

        const engine::Mixer::Stats& stats = mixer.Statistics();
        std::printf(
            "level %d: %.0f s of audio, peak %.3f (%.3f before the limiter), %.2f %% of frames limited, "
            "%llu clipped\n",
            level, double(stats.frames) / 44100.0, double(stats.peak), double(stats.peakBeforeLimiter),
            100.0 * double(stats.limited) / double(stats.frames),
            static_cast<unsigned long long>(stats.clipped));
        EXPECT_EQ(stats.clipped, 0u);
        // The small allowance is for float rounding at the ceiling itself.
        EXPECT_LE(stats.peak, engine::Mixer::kCeiling + 1e-6f);
        EXPECT_GT(stats.peak, 0.25f) << "the level was heard at a useful level";
        EXPECT_GT(peakSeconds, 0.25f);
        // 60 s is 2,646,000 frames, or 3600 blocks of 735. The tail after the outcome supplies 300
        // of them, so the drive itself must last more than 55 s.
        EXPECT_GT(stats.frames, 44100u * 60) << "a whole level, not a moment of it";
    }
}

TEST(GameAudio, TheMenuPlaysMusicUntilTheLevelAndEveryButtonClicks) {
    HeardOutput heard;
    AudioPlatform platform(heard);
    auto game = Start(platform, "MainMenu");
    EXPECT_TRUE(heard.Sounds("MenuMusic"));
    // Indexing a clip that never played adds it with a count of 0, so this reads as zero and does
    // not throw.
    EXPECT_EQ(heard.plays["ButtonClick"], 0);

    // A hidden button refuses its click, as the last click below shows, so the panel has to be
    // active first.
    game->World().Find("Canvas/MainMenuPannel")->SetActive(true);
    ASSERT_TRUE(Get<engine::Button>(*game, "Canvas/MainMenuPannel/SoundButton").Click());
    // The click counts although the same press pauses the sound: `plays` records calls, not what
    // is audible.
    EXPECT_EQ(heard.plays["ButtonClick"], 1);
    EXPECT_TRUE(heard.paused) << "the sound switch still pauses everything, music too";
    ASSERT_TRUE(Get<engine::Button>(*game, "Canvas/MainMenuPannel/SoundOffButton").Click());
    EXPECT_FALSE(heard.paused);
    Get<engine::Button>(*game, "Canvas/MainMenuPannel/SoundOffButton").Click(); // hidden now: refused
    EXPECT_EQ(heard.plays["ButtonClick"], 2) << "a refused click makes no sound";

    ASSERT_TRUE(game->World().LoadSceneNow("GamePlay"));
    game->Step(1.0 / 60.0);
    EXPECT_FALSE(heard.Sounds("MenuMusic")) << "the music ends with its scene";
    // Together with the check above: the music was started once in the whole run and was then
    // stopped, not left to be started again.
    EXPECT_EQ(heard.plays["MenuMusic"], 1);
}

TEST(GameAudio, TheVolumeSliderSetsAndStoresTheVolumeForTheNextStart) {
    HeardOutput heard;
    AudioPlatform platform(heard);
    // The preference holds whole per cent as text: "40" becomes a master volume of 0.4.
    auto game = Start(platform, "GamePlay", {{"Volume", "40"}});
    EXPECT_FLOAT_EQ(heard.master, 0.4f) << "the stored volume applies before any panel opens";

    game->World().Find("Canvas/pausePannel")->SetActive(true);
    auto& slider = Get<engine::Slider>(*game, "Canvas/pausePannel/VolumeSlider");
    EXPECT_FLOAT_EQ(slider.Value(), 0.4f) << "the slider shows the stored volume";
    ASSERT_TRUE(slider.Slide(0.75f));
    // Slide and Release make one complete drag. Volume and preference are looked at only after
    // both, so the test does not fix which of the two calls stores the value.
    slider.Release();
    EXPECT_FLOAT_EQ(heard.master, 0.75f);
    EXPECT_EQ(game->Prefs().GetInt("Volume"), 75);
    EXPECT_FALSE(heard.paused) << "the volume is not the sound switch";

    // Out of range in storage reads as the nearest volume there is.
    HeardOutput second;
    AudioPlatform again(second);
    // A second game with its own output and preferences. 250 per cent would be 2.5; both the
    // output and the slider must show 1.0.
    auto loud = Start(again, "MainMenu", {{"Volume", "250"}});
    EXPECT_FLOAT_EQ(second.master, 1.0f);
    loud->World().Find("Canvas/MainMenuPannel")->SetActive(true);
    EXPECT_FLOAT_EQ(Get<engine::Slider>(*loud, "Canvas/MainMenuPannel/VolumeSlider").Value(), 1.0f);
}

TEST(GameAudio, TheHornIsThereOnlyWhileThePlayerDrives) {
    HeardOutput heard;
    AudioPlatform platform(heard);
    auto game = Start(platform, "GamePlay", {{"Levels", "4"}});
    auto& actions = game->World().Local<engine::PlayerActions>();
    EXPECT_EQ(actions.TargetOf("horn", game->World()), nullptr) << "not before the engine is started";
    ASSERT_TRUE(Get<engine::Button>(*game, "Canvas/StartEngineButton").Click());
    game->Step(1.0 / 60.0);
    EXPECT_NE(actions.TargetOf("horn", game->World()), nullptr);
    auto* audio = game->World().GetSystem<engine::AudioSystem>();
    // Plays the cue straight through the audio system, not through the horn control, so this half
    // checks the clip and its voice. 0 is the answer for a cue that could not be played, as the
    // last line of the test shows.
    const std::uint64_t horn = audio->PlayCue("Horn", 0.9f, true);
    ASSERT_NE(horn, 0u) << "the horn's clip is in the library";
    EXPECT_TRUE(heard.Sounds("Horn"));
    audio->StopCue(horn);
    // No frame is stepped in between: StopCue has to reach the output at once.
    EXPECT_FALSE(heard.Sounds("Horn"));
    EXPECT_EQ(audio->PlayCue("NoSuchClip", 1, false), 0u);
}

} // namespace
