// Voice lines of the gameplay scene and the global audio pause.

#include "characters/SoundControls.h"

#include "characters/SoundController.h"
#include "engine/audio/Audio.h"
#include "engine/ui/Button.h"
#include "levels/GamePlay.h"
#include "support/GameFixture.h"

#include <string>

namespace {

using testing_support::GameFixture;

class SoundControlsTest : public GameFixture {
public:
    engine::AudioSource& Source(const std::string& name) {
        return Get<engine::AudioSource>("Sounds/" + name);
    }
    // Runs an operation by its registered name rather than by a direct C++ call, so a missing
    // registration fails here too. It dereferences the shared instance, so Play must have loaded
    // the scene first. The ASSERT leaves only this helper; the calling test goes on.
    void Call(const std::string& op) {
        SoundControls& sounds = *SoundControls::instance;
        const engine::OpDesc* desc = sounds.Class().FindOp(op);
        ASSERT_NE(desc, nullptr) << op;
        engine::CallOp(sounds, *desc, {});
    }
};

TEST_F(SoundControlsTest, EachOperationPlaysItsOwnLine) {
    Play({{"Levels", "4"}});
    // Operation name on the left, source object on the right. The spellings do not follow one
    // pattern (ParkSoundVM plays ParkSound, TurnleftSound plays TurnLeft), so the pairs are
    // written out instead of derived.
    const std::pair<const char*, const char*> lines[] = {
        {"HeyCaptainSound", "HeyCaptain"},
        {"DearPassengersSound", "DearPassengers"},
        {"AttentionPleaseSound", "AttentionPlease"},
        {"ExcellentRideSound", "ExcellentRide"},
        {"PeopleCrowdSound", "PeopleCrowd"},
        {"LetsGoSound", "LetsGo"},
        {"ParkSoundVM", "ParkSound"},
        {"peopleWalkSound", "PeopleWalk"},
        {"TurnleftSound", "TurnLeft"},
        {"TurnRightSound", "TurnRight"},
        {"GoStraightSound", "GoStraight"},
    };
    for (const auto& [op, source] : lines) {
        SCOPED_TRACE(op);
        // Taken just before the call, so sounds that the scene started earlier, or an earlier row
        // played, are not counted.
        std::size_t mark = Mark();
        Call(op);
        auto plays = Matching({{"kind", "audio"}, {"op", "play"}}, mark);
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0]["path"], std::string("Sounds/") + source);
        EXPECT_EQ(plays[0]["clip"], source);
    }
}

TEST_F(SoundControlsTest, PlayingALineAgainRestartsIt) {
    Play({{"Levels", "4"}});
    Call("AttentionPleaseSound");
    StepSeconds(2);
    Call("LetsGoSound");
    // Almost the full 2 s have run, so starting the second line did not rewind the first.
    EXPECT_GT(Source("AttentionPlease").PlaybackTime(), 1.9);
    EXPECT_TRUE(Source("LetsGo").IsPlaying()) << "two lines may play together";
    EXPECT_TRUE(Source("AttentionPlease").IsPlaying());
    Call("AttentionPleaseSound");
    EXPECT_LT(Source("AttentionPlease").PlaybackTime(), 1e-6);
    // Without the restart the line would be 2 + 5 = 7 s in and already over.
    StepSeconds(5);
    EXPECT_TRUE(Source("AttentionPlease").IsPlaying()) << "6 s line, restarted 5 s ago";
}

TEST_F(SoundControlsTest, TheFirstInstanceKeepsPlayingTheLines) {
    Play({{"Levels", "4"}});
    auto& first = Get<SoundControls>("Sounds");
    auto& other = World().CreateObject("OtherSounds");
    auto& source = other.AddComponent<engine::AudioSource>();
    // The second component gets a source of its own, so the path in the play event tells which
    // instance answered.
    other.AddComponent<SoundControls>().AttentionPlease = &source;
    // The step gives the new component its chance to take over the shared instance before the
    // check.
    Step();
    EXPECT_EQ(SoundControls::instance.get(), &first);
    std::size_t mark = Mark();
    Call("AttentionPleaseSound");
    auto plays = Matching({{"kind", "audio"}, {"op", "play"}}, mark);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0]["path"], "Sounds/AttentionPlease");
}

TEST_F(SoundControlsTest, SoundButtonsChoiceOutlivesThePausePanel) {
    Play({{"Levels", "4"}});
    auto& audio = *World().GetSystem<engine::AudioSystem>();
    auto click = [&](const std::string& path) { EXPECT_TRUE(Get<engine::Button>(path).Click()) << path; };
    click("Canvas/Drive_cavs/PauseButton");
    EXPECT_TRUE(audio.Paused()) << "the pause panel holds all sound";
    click("Canvas/pausePannel/SoundOffButton");
    click("Canvas/pausePannel/ResumeButton");
    EXPECT_FALSE(Object("Canvas/pausePannel").ActiveSelf());
    EXPECT_TRUE(audio.Paused()) << "sound off stays off after Resume";

    // Read while audio is already paused, so it serves both as the value that must hold and as the
    // base for measuring progress after sound is switched on again.
    const double before = Source("GP_1").PlaybackTime();
    StepSeconds(1);
    EXPECT_NEAR(Source("GP_1").PlaybackTime(), before, 1e-9) << "paused audio holds where it is";
    click("Canvas/Drive_cavs/PauseButton");
    click("Canvas/pausePannel/SoundOnButton");
    click("Canvas/pausePannel/ResumeButton");
    EXPECT_FALSE(audio.Paused());
    StepSeconds(1);
    EXPECT_GT(Source("GP_1").PlaybackTime(), before + 0.9);
}

TEST_F(SoundControlsTest, LoadingOverlayPausesAllSoundWhileItShows) {
    Play({{"Levels", "4"}}, true);
    auto& audio = *World().GetSystem<engine::AudioSystem>();
    auto& screens = Get<GamePlay>("GamePlay");
    auto& overlay = Object("AdsManager/LoadingCanvas/Timer_Panel");
    // The overlay's own component must be there, because the test changes the pause below just by
    // showing and hiding this object.
    ASSERT_NE(overlay.GetComponent<SoundController>(), nullptr);
    EXPECT_FALSE(audio.Paused());
    overlay.SetActive(true);
    EXPECT_TRUE(audio.Paused());
    screens.SoundOn();
    EXPECT_FALSE(audio.Paused()) << "whichever acts last wins";
    // The pause is one shared flag, not a count of requests. Sound off sets it, and hiding the
    // overlay then clears it without regard to who set it.
    screens.SoundOff();
    overlay.SetActive(false);
    EXPECT_FALSE(audio.Paused()) << "hiding the overlay resumes even after a sound-off button";
}

} // namespace
