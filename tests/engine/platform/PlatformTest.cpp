/*
 * Puts a fake platform under the engine and checks what the engine sends to it and takes from it:
 * sound calls, opened links, device facts, frame timing and the place of the saved progress. Some
 * tests build a bare world on the fake and install one service, while the GameRun tests start the
 * whole game on it. The fake writes calls down in order, so the expected lists fix the sequence as
 * well as the content. The first test covers the opposite case, a world that has to make do
 * without installed services.
 */
#include "app/common/Game.h"
#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"
#include "engine/device/App.h"
#include "engine/platform/NullPlatform.h"
#include "engine/store/Store.h"
#include "support/WorldFixture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/// A platform that writes down what the engine asks of it and closes its window after a few frames.
class RecordingPlatform final : public engine::Platform {
public:
    class Output final : public engine::AudioOutput {
    public:
        std::vector<std::string> calls;
        void Play(std::uint64_t voice, const engine::AudioClipInfo& clip, float volume, bool loop) override {
            // to_string gives six decimals, so 0.5 is "0.500000" and the first four characters
            // leave "0.50". That keeps the expected lists short.
            calls.push_back("play " + std::to_string(voice) + " " + clip.name + " " +
                            std::to_string(volume).substr(0, 4) + (loop ? " loop" : ""));
        }
        void Stop(std::uint64_t voice) override { calls.push_back("stop " + std::to_string(voice)); }
        void SetVolume(std::uint64_t voice, float volume) override {
            calls.push_back("volume " + std::to_string(voice) + " " + std::to_string(volume).substr(0, 4));
        }
        void SetPaused(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
    };
    class Links final : public engine::LinkOpener {
    public:
        std::vector<std::string> opened;
        bool Open(const std::string& url) override {
            // Recorded before the result is known, so a link that fails to open still shows up in
            // the list. An address containing "fail" plays the opener that does not start.
            opened.push_back(url);
            return url.find("fail") == std::string::npos;
        }
    };

    int framesUntilClose = 3;
    int pumped = 0, presented = 0;
    Output output;
    Links links;

    bool PumpEvents(engine::World&) override {
        ++pumped;
        // With the default of 3, calls one to three return true and the fourth returns false. That
        // last call is counted too, so a full run pumps once more than it presents.
        return pumped <= framesUntilClose;
    }
    void Present(engine::World&) override { ++presented; }
    // A fixed time step keeps runs the same whatever the speed of the machine.
    double NextFrameDelta() override { return 0.05; }
    engine::AudioOutput& Audio() override { return output; }
    engine::LinkOpener& Links() override { return links; }
    engine::DeviceSettings Device() const override { return {1536, true}; }
    std::filesystem::path StoreLocation() const override { return storeLocation; }
    std::filesystem::path storeLocation;
};

class PlatformTest : public testing_support::WorldFixture {
public:
    RecordingPlatform platform;

    void MakeWorldOn(engine::Platform& on) {
        // Replaces the fixture's world, so services have to be installed after this call.
        world = std::make_unique<engine::World>(registry, &on);
        world->Log().SetEcho(false);
        world->Trace().SetRecording(true);
    }
};

TEST_F(PlatformTest, AWorldWithoutServicesStillHasAStoreAndSilentAudio) {
    MakeWorld();
    world->Prefs().SetInt("Levels", 4);
    EXPECT_EQ(world->Prefs().GetInt("Levels"), 4);
    EXPECT_FALSE(world->Prefs().IsPersistent());

    engine::AudioSystem& standIn = world->Service<engine::AudioSystem>();
    EXPECT_EQ(&standIn, &world->Service<engine::AudioSystem>()) << "one stand-in per world";
    EXPECT_EQ(world->GetSystem<engine::AudioSystem>(), nullptr) << "a stand-in is not installed";
    standIn.SetPaused(true);
    EXPECT_TRUE(standIn.Paused());
    EXPECT_EQ(standIn.FindClip("HeyCaptain"), nullptr);
    StepFrames(2); // a stand-in takes no part in frames
    EXPECT_EQ(standIn.Clock(), 0);

    engine::AudioSystem& installed = engine::InstallAudio(*world);
    EXPECT_EQ(&world->Service<engine::AudioSystem>(), &installed);

    auto store = engine::Store::InMemory(world->Log());
    world->SetStore(store.get());
    // The store that was just set is empty. The world's own store is put aside with its value, not
    // copied over.
    EXPECT_FALSE(world->Prefs().HasKey("Levels"));
    // The world was given a plain pointer, so it is taken back while the local store still exists.
    world->SetStore(nullptr);
    EXPECT_EQ(world->Prefs().GetInt("Levels"), 4) << "back to the world's own store";
}

TEST_F(PlatformTest, SourcesPlayThroughThePlatformsOutput) {
    engine::RegisterAudioComponents(registry);
    MakeWorldOn(platform);
    engine::AudioSystem& audio = engine::InstallAudio(*world);
    // The clip's length is read through the same lookup further down, so a missing clip has to end
    // the test here.
    ASSERT_TRUE(audio.FindClip("HeyCaptain")) << "the bundled clips are missing";
    // Music starts by itself as the scene loads and takes voice 1. That is why the first explicit
    // play below is voice 2.
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Line", "components": [{"type": "AudioSource", "clip": "HeyCaptain", "volume": 0.5}]},
        {"name": "Music", "components": [{"type": "AudioSource", "clip": "GP_1", "loop": true,
                                          "playOnAwake": true}]}]})"),
              "");
    auto& line = *world->Find("Line")->GetComponent<engine::AudioSource>();
    line.Play();
    // A one-shot gets a voice of its own, number 3, next to the running clip and with the source's
    // volume. The volume change that follows therefore reaches both voices.
    line.PlayOneShot("BusDoorSound");
    line.SetVolume(0.25f);
    // The restart ends voice 2 and begins voice 4, but leaves the one-shot on voice 3 playing.
    line.Play(); // a restart ends the voice before
    audio.SetPaused(true);
    // Unlike a restart, Stop ends the one-shot as well, after the main voice. It also gets through
    // while the sound is paused.
    line.Stop();
    // Switching the object off must end the loop, which would otherwise go on without a source.
    world->Find("Music")->SetActive(false);

    EXPECT_EQ(platform.output.calls, (std::vector<std::string>{
                                         "play 1 GP_1 1.00 loop",
                                         "play 2 HeyCaptain 0.50",
                                         "play 3 BusDoorSound 0.50",
                                         "volume 2 0.25",
                                         "volume 3 0.25",
                                         "stop 2",
                                         "play 4 HeyCaptain 0.25",
                                         "pause",
                                         "stop 4",
                                         "stop 3",
                                         "stop 1",
                                     }));

    // The engine's clock ends a play; the output is told so it never sounds longer than the trace says.
    platform.output.calls.clear();
    audio.SetPaused(false);
    line.Play();
    // The added 0.2 s is four steps of 0.05, so the clip's end is surely passed. No call to Stop
    // is made: the stop in the list comes from the engine's own clock.
    StepSeconds(audio.FindClip("HeyCaptain")->lengthSeconds + 0.2, 0.05);
    EXPECT_EQ(platform.output.calls,
              (std::vector<std::string>{"resume", "play 5 HeyCaptain 0.25", "stop 5"}));
}

TEST_F(PlatformTest, LinksAndDeviceComeFromThePlatform) {
    MakeWorldOn(platform);
    engine::AppService& app = engine::InstallApp(*world);
    EXPECT_EQ(app.SystemMemoryMB(), 1536);
    EXPECT_TRUE(app.IsMobilePlatform());
    EXPECT_TRUE(app.OpenURL("https://example.org/a"));
    EXPECT_FALSE(app.OpenURL("https://example.org/fail")) << "an opener that does not start is a failure";
    // Refused before it gets to the platform: the list below holds the two web addresses and not
    // this one.
    EXPECT_FALSE(app.OpenURL("file:///etc/passwd"));
    EXPECT_EQ(platform.links.opened,
              (std::vector<std::string>{"https://example.org/a", "https://example.org/fail"}));
    EXPECT_EQ(world->Service<engine::AppService>().SystemMemoryMB(), 1536);
}

TEST(GameRun, StepsWhatThePlatformsClockGivesUntilItsWindowCloses) {
    RecordingPlatform platform;
    app::GameOptions options;
    options.prefsFile = ":memory:";
    app::RunOptions run;
    run.quiet = true;
    EXPECT_EQ(app::Game::Run(options, run, platform), app::kExitOk);
    // Three frames run, and the fourth pump reports the closed window before anything is
    // presented.
    EXPECT_EQ(platform.pumped, 4);
    EXPECT_EQ(platform.presented, 3);

    RecordingPlatform limited;
    // The window would stay open for 100 frames, so the frame limit in the run options must be
    // what ends this run.
    limited.framesUntilClose = 100;
    run.frames = 2;
    EXPECT_EQ(app::Game::Run(options, run, limited), app::kExitOk);
    EXPECT_EQ(limited.presented, 2);

    options.scene = "NoSuchScene";
    // A scene that cannot be found ends the run with the exit code for bad data.
    EXPECT_EQ(app::Game::Run(options, run, limited), app::kExitData);
}

TEST(GameRun, ProgressIsKeptWhereThePlatformSaysUnlessTheOptionsNameAPlace) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("busline-platform-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same id may have left, since an old file would make the
    // exists check pass for nothing.
    std::filesystem::remove_all(dir);
    RecordingPlatform platform;
    // The folder "kept" does not exist at this point, so the game has to create it before the
    // store can be opened.
    platform.storeLocation = dir / "kept" / "prefs.sqlite";
    struct Case {
        std::string prefsFile;
        bool persistent;
        std::filesystem::path file;
    } cases[] = {
        {"", true, platform.storeLocation},
        {":memory:", false, {}},
        {(dir / "named.sqlite").string(), true, dir / "named.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefsFile);
        app::GameOptions options;
        options.prefsFile = c.prefsFile;
        // The game lives for one pass of the loop, so it is gone before the next case starts and
        // before the folder is deleted.
        app::Game game(options, &platform);
        game.World().Log().SetEcho(false);
        std::string error;
        ASSERT_EQ(game.Start(error), 0) << error;
        EXPECT_EQ(game.Prefs().IsPersistent(), c.persistent);
        // The in-memory case has no file to look for.
        if (!c.file.empty()) {
            EXPECT_TRUE(std::filesystem::exists(c.file));
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
