// Traffic cars yielding to the bus: held while pushed, driving on 6 s after each leave.

#include "characters/AI.h"

#include "characters/RotateCheckpoint.h"
#include "engine/physics/PathFollower.h"
#include "support/SceneFixture.h"

#include <string>
#include <vector>

namespace {

class AITest : public testing_support::SceneFixture {
public:
    // A car on a long path and a held (kinematic) pusher that the test moves in and out of touch.
    void SetUp() override {
        Load(R"({"name": "Car", "position": [0, 0, 0], "components": [
                   {"type": "Rigidbody", "bodyType": 1}, {"type": "BoxCollider", "size": [2, 1, 4]},
                   {"type": "PathFollower", "points": [[0, 0, 0], [0, 0, 1000]], "speed": 0.001,
                    "followOnStart": true},
                   {"type": "AI", "Wheelss": ["Car/Wheel"]}],
                 "children": [{"name": "Wheel", "components": [{"type": "RotateCheckpoint", "rotateX": true}]}]},
                {"name": "Pusher", "tag": "Player", "position": [20, 0, 0], "components": [
                   {"type": "Rigidbody", "isKinematic": true}, {"type": "BoxCollider", "size": [2, 1, 4]}]},
                {"name": "Stranger", "tag": "Untagged", "position": [-20, 0, 0], "components": [
                   {"type": "Rigidbody", "isKinematic": true}, {"type": "BoxCollider", "size": [2, 1, 4]}]})");
        StepFrames(1);
    }
    void Touch(const std::string& who, bool touching) {
        Object(who).SetPosition({touching ? 1.5f : (who == "Pusher" ? 20.0f : -20.0f), 0, 0});
    }
    engine::PathFollower& Path() { return Get<engine::PathFollower>("Car"); }
    bool WheelTurns() { return Get<RotateCheckpoint>("Car/Wheel").Enabled(); }
    std::size_t ColliderLines() {
        std::size_t n = 0;
        for (const auto& e : Events("log"))
            n += e["msg"] == "AI is Colliding......" ? 1 : 0;
        return n;
    }
};

TEST_F(AITest, HeldWhileTouchedWithALogLineEachStepThenDrivesOnSixSecondsAfterTheLeave) {
    ASSERT_TRUE(Path().IsMoving());
    Touch("Pusher", true);
    StepSeconds(1); // 60 frames of 1/60 s: 50 physics steps
    EXPECT_TRUE(Path().IsPaused());
    EXPECT_FALSE(WheelTurns());
    EXPECT_FALSE(Get<AI>("Car").isPause);
    EXPECT_EQ(ColliderLines(), 50u);

    Touch("Pusher", false);
    StepSeconds(5.9);
    EXPECT_TRUE(Path().IsPaused()) << "still waiting";
    StepSeconds(0.2);
    EXPECT_TRUE(Path().IsMoving());
    EXPECT_TRUE(WheelTurns());
    EXPECT_TRUE(Get<AI>("Car").isPause);
}

TEST_F(AITest, ARetouchDuringTheWaitDoesNotCancelTheEarlierResume) {
    Touch("Pusher", true);
    StepSeconds(0.5);
    Touch("Pusher", false);
    StepSeconds(3);
    Touch("Pusher", true); // and stays
    StepSeconds(2.9);
    EXPECT_TRUE(Path().IsPaused());
    // 6 s after the first leave the old wait resumes the car; the next step of the contact holds it again.
    bool resumed = false;
    for (int i = 0; i < 30 && !resumed; ++i) {
        StepFrames(1);
        for (const auto& e : Events("path"))
            resumed = resumed || e["state"] == "resume";
    }
    EXPECT_TRUE(resumed);
    StepFrames(2);
    EXPECT_TRUE(Path().IsPaused());
    EXPECT_FALSE(WheelTurns());
}

TEST_F(AITest, TwoLeavesResumeTheCarEachOnItsOwnClock) {
    auto resumes = [&] {
        std::vector<double> at;
        for (const auto& e : Events("path")) {
            if (e["state"] == "resume") at.push_back(e["t"].get<double>());
        }
        return at;
    };
    Touch("Pusher", true);
    StepSeconds(0.5);
    Touch("Pusher", false);
    StepFrames(2); // the contact ends on the next physics step
    const double firstLeave = world->Time().time;
    StepSeconds(2);
    Touch("Pusher", true);
    StepSeconds(1);
    Touch("Pusher", false);
    StepFrames(2);
    const double secondLeave = world->Time().time;
    StepSeconds(3.5);
    // The first leave's wait ends 6 s after it, though the car was touched and left again since.
    ASSERT_EQ(resumes().size(), 1u);
    EXPECT_NEAR(resumes()[0], firstLeave + 6, 0.1);
    EXPECT_TRUE(Path().IsMoving());
    Touch("Pusher", true); // and stays
    StepSeconds(3);
    // The second leave's wait still runs and ends 6 s after that leave; the touch holds the car again.
    ASSERT_EQ(resumes().size(), 2u);
    EXPECT_NEAR(resumes()[1], secondLeave + 6, 0.1);
    EXPECT_TRUE(Path().IsPaused());
}

TEST_F(AITest, OtherTagsNeitherHoldNorResume) {
    Touch("Stranger", true);
    StepSeconds(1);
    EXPECT_TRUE(Path().IsMoving());
    Touch("Stranger", false);
    StepSeconds(7);
    EXPECT_TRUE(Path().IsMoving());
    EXPECT_EQ(ColliderLines(), 0u);
    EXPECT_EQ(Events("path").size(), 1u) << "only the start";
}

} // namespace
