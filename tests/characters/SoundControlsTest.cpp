// Voice lines of the gameplay scene and the global audio pause.

#include "characters/SoundControls.h"

#include "levels/GamePlay.h"
#include "engine/audio/Audio.h"
#include "support/GameFixture.h"

#include <string>

namespace {

using testing_support::GameFixture;

class SoundControlsTest : public GameFixture {
public:
    engine::AudioSource& Source(const std::string& name) {
        return Get<engine::AudioSource>("Sounds/" + name);
    }
    void Call(const std::string& op) {
        SoundControls& sounds = *SoundControls::instance;
        const engine::OpDesc* desc = sounds.Class().FindOp(op);
        ASSERT_NE(desc, nullptr) << op;
        World().CallOp(sounds, *desc, {});
    }
};

TEST_F(SoundControlsTest, EachOperationPlaysItsOwnLine) {
    Play({{"Levels", "4"}});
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
    EXPECT_GT(Source("AttentionPlease").PlaybackTime(), 1.9);
    EXPECT_TRUE(Source("LetsGo").IsPlaying()) << "two lines may play together";
    EXPECT_TRUE(Source("AttentionPlease").IsPlaying());
    Call("AttentionPleaseSound");
    EXPECT_LT(Source("AttentionPlease").PlaybackTime(), 1e-6);
    StepSeconds(5);
    EXPECT_TRUE(Source("AttentionPlease").IsPlaying()) << "6 s line, restarted 5 s ago";
}

TEST_F(SoundControlsTest, SoundControllerAndSoundButtonsShareTheGlobalPause) {
    Play({{"Levels", "4"}});
    auto& audio = *World().GetSystem<engine::AudioSystem>();
    auto& screens = Get<GamePlay>("GamePlay");
    auto& panel = Object("Canvas/pausePannel"); // carries the SoundController
    EXPECT_FALSE(audio.Paused());
    panel.SetActive(true);
    EXPECT_TRUE(audio.Paused());
    screens.SoundOn();
    EXPECT_FALSE(audio.Paused()) << "whichever acts last wins";
    screens.SoundOff();
    EXPECT_TRUE(audio.Paused());
    panel.SetActive(false);
    EXPECT_FALSE(audio.Paused()) << "disabling the controller resumes even after a sound-off button";

    const double before = Source("GP_1").PlaybackTime();
    screens.SoundOff();
    StepSeconds(1);
    EXPECT_NEAR(Source("GP_1").PlaybackTime(), before, 1e-9) << "paused audio holds where it is";
    screens.SoundOn();
    StepSeconds(1);
    EXPECT_GT(Source("GP_1").PlaybackTime(), before + 0.9);
}

} // namespace
