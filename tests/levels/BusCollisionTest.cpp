// The bus contact handler on level 0's sample route: markers, chains and points, hazards, the barrier and
// the score label.

#include "levels/BusCollision.h"

#include "engine/physics/Physics.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/view/Animator.h"
#include "support/GameFixture.h"

#include <string>

namespace {

using testing_support::GameFixture;
using Json = nlohmann::json;

using testing_support::kBus;
const std::string kRoute = "Levels/Level0/Route/";

// The tests place the bus on a marker rather than drive it there, then read the outcome from the
// stored points, the panels and the event trace.
class BusCollisionTest : public GameFixture {
public:
    void SetUp() override {
        // The balance of 100 is the base of the sums below, such as 105 after the first
        // checkpoint.
        Play({{"Levels", "0"}, {"Bus", "0"}, {"Points", "100"}});
        // Forces do not move a kinematic body, so the bus cannot drift off a marker between being
        // placed and being checked.
        Bus().GetComponent<engine::Rigidbody>()->SetKinematic(true); // held where the test puts it
    }
    engine::GameObject& Bus() { return Object(kBus); }
    /// Puts the bus on an object (or at a point) and runs a physics step's worth of frames.
    void DriveOnto(const std::string& path, float dx = 0) {
        const engine::Vec3 at = Object(path).Position();
        // The height is set to 0 whatever the marker's own height. The rotation is left as it was,
        // and dx shifts the bus sideways when its centre should not be on the marker itself.
        Bus().SetPosition({at.x + dx, 0, at.z});
        Step(2);
    }
    void Away() {
        // Moving off ends the contact, so the next touch counts as a new one. It also undoes any
        // turn a test gave the bus.
        Bus().SetPose({-30, 0, 0}, engine::Quat::Identity());
        Step(2);
    }
    int Points() { return Prefs().GetInt("Points"); }
    bool Failed() { return Object("Canvas/FailPannel").ActiveSelf(); }
};

TEST_F(BusCollisionTest, VoiceMarkersHideThemselvesAndPlayTheirLine) {
    const struct {
        const char* marker;
        const char* line;
    } cases[] = {{"attention", "AttentionPlease"},
                 {"letsgo", "LetsGo"},
                 {"left", "TurnLeft"},
                 {"right", "TurnRight"},
                 {"straight", "GoStraight"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        // A fresh mark for each case, so the count of one covers this marker alone, though the bus
        // stays on it for two steps.
        const std::size_t mark = Mark();
        DriveOnto(kRoute + c.marker);
        EXPECT_FALSE(Object(kRoute + c.marker).ActiveSelf());
        EXPECT_EQ(
            Matching({{"kind", "audio"}, {"op", "play"}, {"path", std::string("Sounds/") + c.line}}, mark)
                .size(),
            1u);
        Away();
    }
    EXPECT_EQ(Points(), 100) << "voice lines pay nothing";
}

TEST_F(BusCollisionTest, ChainMarkersPayOnceAndSpawnTheirEffectFiveUnitsUp) {
    const std::string chain = "Levels/Level0/CheckpointChain/";
    const std::string gifts = "Levels/Level0/GiftChain/";
    // Checkpoint, touched twice: the second time the marker is gone and pays nothing.
    DriveOnto(chain + "Checkpoint1");
    // 100 + 5 for the first checkpoint.
    EXPECT_EQ(Points(), 105);
    EXPECT_TRUE(Object(chain + "Checkpoint2").ActiveSelf()) << "the chain shows its next marker";
    Away();
    DriveOnto(chain + "Checkpoint1");
    EXPECT_EQ(Points(), 105);
    Away();

    // The last checkpoint is a "RewardCheck": it pays like a dollar.
    DriveOnto(chain + "Checkpoint2");
    Away();
    DriveOnto(chain + "Checkpoint3");
    // The second and third checkpoints together add 10 to the 105 held before.
    EXPECT_EQ(Points(), 115);
    Away();

    // A gift: 30 points at once, the message for exactly 1 s, the effect 5 units above the gift.
    const engine::Vec3 gift = Object(gifts + "Gift1").Position();
    const std::size_t mark = Mark();
    DriveOnto(gifts + "Gift1", -3);
    // 115 + 30, paid within the two steps of DriveOnto().
    EXPECT_EQ(Points(), 145);
    auto shown = Matching(Active("Canvas/GiftText", true), mark);
    ASSERT_EQ(shown.size(), 1u);
    StepSeconds(1.5);
    auto hidden = Matching(Active("Canvas/GiftText", false), mark);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_NEAR(hidden[0]["t"].get<double>() - shown[0]["t"].get<double>(), 1.0, kFrame + 1e-6);

    std::vector<engine::GameObject*> effects;
    // The effect is spawned as a root object and not under the gift, so its position can be
    // compared with the gift's world position plus 5 in y.
    for (const auto& root : World().Roots()) {
        if (root->Name() == "CheckPointParticles2") effects.push_back(root.get());
    }
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0]->Position(), (gift + engine::Vec3{0, 5, 0}));
    EXPECT_EQ(effects[0]->Rotation(), engine::Quat::Identity());
}

TEST_F(BusCollisionTest, AFailVolumeFailsAtOnceAndAFailSolidHalfASecondAfterTheHit) {
    DriveOnto(kRoute + "failzone");
    EXPECT_TRUE(Failed());

    // A fresh start clears the failure above. It also drops the kinematic setting made in SetUp(),
    // which belonged to the old scene's bus.
    Play({{"Levels", "0"}});
    const std::size_t mark = Mark();
    Bus().SetPosition({4.5f - 1.5f, 0, 185}); // against the wall
    Step(2);
    auto hit = Matching({{"kind", "contact"}, {"tag", "Fail"}, {"type", "solid"}}, mark);
    ASSERT_EQ(hit.size(), 1u);
    // 0.45 s and then 0.1 s more put one check on each side of the half second. The trace times
    // below then measure the delay to within a frame.
    StepSeconds(0.45);
    EXPECT_FALSE(Failed());
    StepSeconds(0.1);
    EXPECT_TRUE(Failed());
    auto failed = Matching(Active("Canvas/FailPannel", true), mark);
    EXPECT_NEAR(failed[0]["t"].get<double>() - hit[0]["t"].get<double>(), 0.5, kFrame + 1e-6);
}

TEST_F(BusCollisionTest, AMineFreezesTheBusLightsItsFireAndFailsTwoSecondsLater) {
    // SetUp() made the bus kinematic. Without undoing that, the check after the mine would pass
    // even if the mine froze nothing.
    Bus().GetComponent<engine::Rigidbody>()->SetKinematic(false);
    const std::size_t mark = Mark();
    DriveOnto(kRoute + "mine");
    EXPECT_TRUE(Bus().GetComponent<engine::Rigidbody>()->IsKinematic());
    EXPECT_TRUE(Object(kBus + "/Fire").ActiveSelf());
    EXPECT_TRUE(Object(kRoute + "mine").ActiveSelf()) << "the mine stays";
    // 1.9 s and then 2.1 s after the touch, one check on each side of the two-second delay.
    StepSeconds(1.9);
    EXPECT_FALSE(Failed());
    StepSeconds(0.2);
    EXPECT_TRUE(Failed());
    EXPECT_EQ(Matching(Active("Canvas/FailPannel", true), mark).size(), 1u);
}

TEST_F(BusCollisionTest, ObstacleHitsDrainThePowerMeterAndTheLastOneFails) {
    auto& power = Get<engine::Slider>("Canvas/Drive_cavs/PowerSlider");
    ASSERT_EQ(power.Value(), 3);
    for (int hit = 1; hit <= 3; ++hit) {
        SCOPED_TRACE(hit);
        // Crosswise, so the bus touches one cone only.
        Bus().SetPose({4.5f - 6.0f, 0, 155.0f + 5.0f * static_cast<float>(hit)},
                      engine::Quat::Euler(0, 90, 0));
        Step(2);
        EXPECT_EQ(power.Value(), 3 - hit);
        EXPECT_EQ(Failed(), hit == 3) << "fails exactly when the meter reaches its minimum";
        // Ends this contact before the bus is placed at the next cone.
        Away();
    }
}

TEST_F(BusCollisionTest, TheBarrierIsOpenWhileTheBusIsInsideItsVolume) {
    auto& barrier = Get<engine::Animator>("Levels/Level0/Barrior");
    DriveOnto("Levels/Level0/Barrior");
    // Holding the bus inside for more frames shows that the barrier stays open and does not just
    // open on entry. The two flags are kept opposite, and leaving swaps them.
    Step(10);
    EXPECT_TRUE(barrier.GetBool("BarriorOpen"));
    EXPECT_FALSE(barrier.GetBool("barriorClose"));
    Away();
    EXPECT_FALSE(barrier.GetBool("BarriorOpen"));
    EXPECT_TRUE(barrier.GetBool("barriorClose"));
}

TEST_F(BusCollisionTest, ScoreFollowsThePointsWhoeverChangesThem) {
    auto& score = Get<engine::Text>("Canvas/Drive_cavs/ScoreText");
    EXPECT_EQ(score.GetText(), "100");
    // Written straight to the store, past the bus handler, so the label has to follow the stored
    // value. The reward then adds 15: 7 + 15 = 22.
    Prefs().SetInt("Points", 7); // as the garage would
    Step();
    EXPECT_EQ(score.GetText(), "7");
    Get<BusCollision>(kBus).rewardFunction();
    Step();
    EXPECT_EQ(score.GetText(), "22");
    // Whatever else writes the label, the next frame shows the balance again, though it did not change.
    score.SetText("");
    Step();
    EXPECT_EQ(score.GetText(), "22");
}

TEST_F(BusCollisionTest, AwardsSaturateAtTheStoredIntegersRange) {
    // The reward is 15. 2147483640 + 15 would pass the largest int and stops there, 2147483632 +
    // 15 lands on it exactly, and the smallest int rises normally to -2147483633. The smallest is
    // written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const struct {
        int stored;
        int after;
    } cases[] = {{2147483640, 2147483647}, {2147483632, 2147483647}, {-2147483647 - 1, -2147483633}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Prefs().SetInt("Points", c.stored);
        Get<BusCollision>(kBus).rewardFunction();
        EXPECT_EQ(Points(), c.after);
    }
}

} // namespace
