// Checkpoint and gift chains of level 0, and the marker spinner.

#include "characters/RotateCheckpoint.h"
#include "levels/CheckpointManager.h"
#include "levels/GreenCheckPointsmanager.h"
#include "support/GameFixture.h"

#include <functional>
#include <string>

namespace {

using testing_support::GameFixture;

class CheckpointTest : public GameFixture {};

TEST_F(CheckpointTest, ChainsShowOneMarkerAfterAnotherWithASound) {
    struct Case {
        const char* chain;
        const char* marker; // marker names end in 1, 2, 3
        // Reads _ins when it is called and not when the table is built, so it acts on the chain
        // registered at that moment.
        std::function<void()> advance;
    };
    Play({{"Levels", "0"}});
    const Case cases[] = {
        {"Levels/Level0/CheckpointChain", "Checkpoint", [] { CheckpointManager::_ins->NextPoint(); }},
        {"Levels/Level0/GiftChain", "Gift", [] { GreenCheckPointsmanager::_ins->NextGreenPoint(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        const std::string base = std::string(c.chain) + "/" + c.marker;
        // For example, n = 2 on the gift chain gives "Levels/Level0/GiftChain/Gift2".
        auto visible = [&](int n) { return Object(base + std::to_string(n)).ActiveSelf(); };
        EXPECT_TRUE(visible(1));
        EXPECT_FALSE(visible(2));
        EXPECT_FALSE(visible(3));

        // The sound is traced under the path of the chain object itself, so the two chains cannot
        // be confused.
        const nlohmann::json sound = {{"kind", "audio"}, {"path", c.chain}, {"op", "play"}};
        std::size_t mark = Mark();
        c.advance();
        EXPECT_TRUE(visible(2));
        EXPECT_FALSE(visible(3)) << "the chain does not skip ahead";
        EXPECT_TRUE(visible(1)) << "an untouched marker stays";
        c.advance();
        EXPECT_TRUE(visible(3));
        EXPECT_EQ(Matching(sound, mark).size(), 2u);
        mark = Mark();
        c.advance();
        // Mark() is a position in the event trace, so an equal value means that the call recorded
        // no event of any kind.
        EXPECT_EQ(Mark(), mark) << "past the last marker nothing shows and nothing plays";
    }
}

TEST_F(CheckpointTest, LatestChainReplacesTheEarlier) {
    Play({{"Levels", "0"}});
    auto& first = Get<CheckpointManager>("Levels/Level0/CheckpointChain");
    EXPECT_EQ(CheckpointManager::_ins.get(), &first);
    // The first chain still exists here; adding a second component is enough to take over _ins.
    auto& second = World().CreateObject("SecondChain").AddComponent<CheckpointManager>();
    EXPECT_EQ(CheckpointManager::_ins.get(), &second);
}

TEST_F(CheckpointTest, SpinnerTurnsByAStepPerFrameAboutTheFirstSetAxis) {
    Play({{"Levels", "0"}});
    auto& object = World().CreateObject("Spinner");
    auto& spinner = object.AddComponent<RotateCheckpoint>();
    // Both axes are set, and x must win. A turn about z would leave the forward vector where it
    // was and fail the check below.
    spinner.rotateX = true;
    spinner.rotateZ = true;
    auto turned = [&](float degrees) {
        engine::Vec3 expected = engine::Quat::AxisAngle({1, 0, 0}, degrees) * engine::Vec3{0, 0, 1};
        engine::Vec3 actual = object.Forward();
        return std::abs(actual.x - expected.x) < 1e-3f && std::abs(actual.y - expected.y) < 1e-3f &&
               std::abs(actual.z - expected.z) < 1e-3f;
    };
    Step(60); // one second at 60 frames a second
    // 2 degrees a frame: 60 frames give 120, 30 more with time stopped give 180, and 15 slow
    // frames give 210. Scaled by time, those 15 frames would have counted as a full second.
    EXPECT_TRUE(turned(120));
    World().SetTimeScale(0);
    Step(30);
    EXPECT_TRUE(turned(180)) << "the time scale does not hold it";
    World().SetTimeScale(1);
    for (int i = 0; i < 15; ++i)
        game->Step(1.0 / 15); // slow frames: still one step each
    EXPECT_TRUE(turned(210));
    spinner.SetEnabled(false);
    Step(10);
    EXPECT_TRUE(turned(210));
}

TEST_F(CheckpointTest, SpinnerTurnsAboutItsOwnAxisWhenTilted) {
    Play({{"Levels", "0"}});
    auto& object = World().CreateObject("TiltedSpinner");
    const engine::Quat tilt = engine::Quat::Euler(0, 0, 90);
    object.SetLocalRotation(tilt);
    object.AddComponent<RotateCheckpoint>().rotateY = true;
    Step(45); // 90 degrees
    // The turn is multiplied on the right, which applies it in the object's own frame. The other
    // order would turn the object about the world's y. 45 frames at 2 degrees make the 90.
    const engine::Quat own = tilt * engine::Quat::AxisAngle({0, 1, 0}, 90);
    EXPECT_LT(engine::Angle(object.Rotation(), own), 0.1f)
        << "about its own y, which the tilt has laid along the world's x";
}

} // namespace
