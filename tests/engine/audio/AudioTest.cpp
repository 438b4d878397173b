/*
 * Runs audio sources in a small scene against the bundled clips and checks them in two ways: by
 * the state they report and by the trace of audio events they leave. SetUp builds the world,
 * installs the audio system and loads four sources under one parent. The tests then step time and
 * compare. Expected times are worked out from the clips' own lengths, so most of them still hold
 * when a clip is recorded anew.
 */
#include "engine/audio/Audio.h"

#include "support/WorldFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::AudioSource;

class AudioTest : public testing_support::WorldFixture {
public:
    // Set from the reference that InstallAudio returns; the fixture does not delete it.
    engine::AudioSystem* audio = nullptr;

    void SetUp() override {
        // The component types must be registered before the scene text that names them is loaded.
        // LoadText returns an error message, so an empty string means success.
        engine::RegisterAudioComponents(registry);
        MakeWorld();
        audio = &engine::InstallAudio(*world);
        ASSERT_TRUE(audio->FindClip("HeyCaptain")) << "the bundled clips are missing";
        ASSERT_EQ(LoadText(R"({"objects": [
            {"name": "Sounds", "children": [
              {"name": "HeyCaptain", "components": [{"type": "AudioSource", "clip": "HeyCaptain"}]},
              {"name": "Music", "components": [{"type": "AudioSource", "clip": "GP_1", "loop": true,
                                                "playOnAwake": true, "volume": 3}]},
              {"name": "Door", "components": [{"type": "AudioSource", "clip": "BusDoorSound"}]},
              {"name": "Broken", "components": [{"type": "AudioSource", "clip": "NoSuchClip"}]}]}]})"),
                  "");
    }

    AudioSource& Source(const char* name) {
        return *world->Find(std::string("Sounds/") + name)->GetComponent<AudioSource>();
    }
    double Length(const char* clip) { return audio->FindClip(clip)->lengthSeconds; }

    // Flattens the trace of one source into short strings: the operation, then a refusal or a
    // reason after a colon, as in "play:inactive". Comparing whole lists also catches extra events
    // and wrong order.
    std::vector<std::string> AudioOps(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& e : Events("audio")) {
            // Events without a path, such as the global pause, read as "" and are skipped.
            if (e.value("path", "") != path) continue;
            std::string op = e["op"];
            if (e.contains("refused")) op += ":" + e["refused"].get<std::string>();
            if (e.contains("reason")) op += ":" + e["reason"].get<std::string>();
            out.push_back(op);
        }
        return out;
    }
};

TEST_F(AudioTest, PlayRunsForTheClipLengthOfRealTimeAndRestartsFromTheBeginning) {
    AudioSource& line = Source("HeyCaptain");
    const double length = Length("HeyCaptain");
    ASSERT_GT(length, 1.0);
    EXPECT_FALSE(line.IsPlaying()) << "sources without playOnAwake wait to be played";

    line.Play();
    StepSeconds(1.0);
    EXPECT_TRUE(line.IsPlaying());
    EXPECT_NEAR(line.PlaybackTime(), 1.0, 1e-6);

    // Restarting mid-line starts over: it now ends a full length after the restart.
    line.Play();
    EXPECT_NEAR(line.PlaybackTime(), 0.0, 1e-9);
    world->SetTimeScale(0); // a paused game does not hold audio: it runs on real time
    // The first play would have ended length - 1 s from here, so still playing at length - 0.1
    // proves the restart. The next 0.2 s carries it 0.1 s past the end.
    StepSeconds(length - 0.1);
    EXPECT_TRUE(line.IsPlaying());
    StepSeconds(0.2);
    EXPECT_FALSE(line.IsPlaying());
    // The restart shows as a second play with no end or stop between, and the line ends once.
    EXPECT_EQ(AudioOps("Sounds/HeyCaptain"), (std::vector<std::string>{"play", "play", "end"}));

    // A looping source keeps playing past its clip's length until stopped.
    AudioSource& music = Source("Music");
    EXPECT_TRUE(music.IsPlaying()) << "playOnAwake starts it when the scene wakes";
    EXPECT_FLOAT_EQ(music.Volume(), 1) << "scene volume is clamped to 0..1";
    music.Stop();
    EXPECT_FALSE(music.IsPlaying());
}

TEST_F(AudioTest, OneShotsOverlapThePlayAndStopEndsEverything) {
    AudioSource& door = Source("Door");
    door.Play();
    door.PlayOneShot();
    door.PlayOneShot("LetsGo");
    EXPECT_TRUE(door.IsPlaying()) << "a one-shot does not cut the play";
    EXPECT_EQ(door.OneShotsPlaying(), 2);
    // This needs LetsGo to be more than 0.05 s shorter than BusDoorSound; otherwise the door's own
    // sounds would be over as well and the counts below would fail.
    StepSeconds(Length("LetsGo") + 0.05);
    EXPECT_EQ(door.OneShotsPlaying(), 1);
    door.Stop();
    EXPECT_FALSE(door.IsPlaying());
    EXPECT_EQ(door.OneShotsPlaying(), 0);
    // The one end belongs to LetsGo. A single stop covers both the play and the one-shot still
    // running.
    EXPECT_EQ(AudioOps("Sounds/Door"),
              (std::vector<std::string>{"play", "one_shot", "one_shot", "end", "stop"}));
}

TEST_F(AudioTest, GlobalPauseHoldsEveryPlayAcrossSceneTimeUntilLifted) {
    AudioSource& line = Source("HeyCaptain");
    const double length = Length("HeyCaptain");
    line.Play();
    StepSeconds(0.5);
    audio->SetPaused(true);
    StepSeconds(length * 3);
    EXPECT_TRUE(line.IsPlaying()) << "paused time does not count";
    EXPECT_NEAR(line.PlaybackTime(), 0.5, 1e-6);
    line.PlayOneShot(); // started while paused: waits with the rest
    StepSeconds(1.0);
    EXPECT_EQ(line.OneShotsPlaying(), 1);

    audio->SetPaused(false);
    // 0.5 s ran before the pause, so this leaves 0.1 s of the line; the next 0.2 s takes it past
    // the end.
    StepSeconds(length - 0.5 - 0.1);
    EXPECT_TRUE(line.IsPlaying());
    StepSeconds(0.2);
    EXPECT_FALSE(line.IsPlaying());

    // The pause belongs to the application, not to a scene.
    audio->SetPaused(true);
    ASSERT_EQ(LoadText(R"({"objects": []})", "Other"), "");
    EXPECT_TRUE(audio->Paused());
    const auto pauses = Events("audio");
    int pauseEvents = 0;
    for (const auto& e : pauses)
        pauseEvents += e["op"] == "pause" ? 1 : 0;
    // Lifting the pause is traced under the same operation name, so on, off and on make 3. Loading
    // the other scene adds none.
    EXPECT_EQ(pauseEvents, 3);
}

TEST_F(AudioTest, InactiveDisabledOrClipLessSourcesDoNotPlay) {
    AudioSource& line = Source("HeyCaptain");
    line.Play();
    world->Find("Sounds")->SetActive(false);
    EXPECT_FALSE(line.IsPlaying()) << "deactivation stops a play";
    // A play on an inactive source is refused, not queued: the source stays silent after the
    // parent is active again.
    line.Play();
    world->Find("Sounds")->SetActive(true);
    EXPECT_FALSE(line.IsPlaying());

    line.SetEnabled(false);
    line.PlayOneShot();
    EXPECT_EQ(line.OneShotsPlaying(), 0);
    line.SetEnabled(true);

    Source("Broken").Play();
    EXPECT_FALSE(Source("Broken").IsPlaying());
    EXPECT_EQ(AudioOps("Sounds/HeyCaptain"),
              (std::vector<std::string>{"play", "stop:inactive", "play:inactive", "one_shot:disabled"}));
    EXPECT_EQ(AudioOps("Sounds/Broken"), (std::vector<std::string>{"play:unknown clip"}));
    const auto logs = Events("log");
    ASSERT_FALSE(logs.empty());
    // A wrong clip name does not fail the scene load; it is logged with the source's path and the
    // clip name.
    EXPECT_EQ(logs.back()["msg"], "AudioSource \"Sounds/Broken\": no clip \"NoSuchClip\"");
}

TEST_F(AudioTest, VolumeIsClampedAndOnlyChangesAreTraced) {
    AudioSource& door = Source("Door");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Starting from 1, the rows change the volume to 0.2, 0, 1 and 0.5, which makes four events.
    // The repeated 0.2 changes nothing, and NaN leaves the 1 set by the row before it.
    const std::pair<float, float> cases[] = {{0.2f, 0.2f}, {0.2f, 0.2f}, {-1, 0},
                                             {7, 1},       {nan, 1},     {0.5f, 0.5f}};
    for (const auto& [set, expected] : cases) {
        door.SetVolume(set);
        EXPECT_FLOAT_EQ(door.Volume(), expected) << set;
    }
    EXPECT_EQ(AudioOps("Sounds/Door"), (std::vector<std::string>{"volume", "volume", "volume", "volume"}));
}

} // namespace
