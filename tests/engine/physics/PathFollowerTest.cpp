/*
 * Steps a world holding a PathFollower and checks where its object is, which way it faces and
 * which "path" events came out. The fixture registers the components, makes the world and loads a
 * car with a three-point path; two tests then load a scene of their own. Expected places are
 * worked out as speed times the game time spent moving.
 */
#include "engine/physics/PathFollower.h"

#include "engine/core/GameObject.h"
#include "engine/physics/Physics.h"
#include "support/WorldFixture.h"

#include <string>

namespace {

using engine::PathFollower;
using engine::Vec3;

class PathFollowerTest : public testing_support::WorldFixture {
public:
    // Registration comes before the load because the scene text names components by type. LoadText
    // returns an error text, so an empty string means success. The car stands at [3, 0, 3], off
    // the path, which makes the jump to the first point visible.
    void SetUp() override {
        engine::RegisterPhysicsComponents(registry);
        MakeWorld();
        // 10 along +x, then 10 along +z, at 5 units per second.
        ASSERT_EQ(LoadText(R"({"objects": [
          {"name": "Car", "position": [3, 0, 3], "components": [{"type": "PathFollower", "speed": 5,
             "points": [[0, 0, 0], [10, 0, 0], [10, 0, 10]]}]}]})"),
                  "");
    }
    engine::GameObject& Car() { return *world->Find("Car"); }
    PathFollower& Follower() { return *Car().GetComponent<PathFollower>(); }
    // Compares x and z only; the paths here are flat.
    void ExpectAt(Vec3 p, float tolerance = 0.01f) {
        EXPECT_NEAR(Car().Position().x, p.x, tolerance);
        EXPECT_NEAR(Car().Position().z, p.z, tolerance);
    }
    std::vector<std::string> States() const {
        std::vector<std::string> out;
        for (const auto& e : Events("path"))
            out.push_back(e["state"]);
        return out;
    }
};

TEST_F(PathFollowerTest, FollowsFacingAheadAndEndsAtTheLastPoint) {
    StepSeconds(1);
    ExpectAt({3, 0, 3}); // not started on its own
    Follower().StartFollowing();
    ExpectAt({0, 0, 0});
    StepSeconds(1);
    ExpectAt({5, 0, 0});
    EXPECT_NEAR(Car().EulerAngles().y, 90.0f, 0.01f);
    // 2.5 s of travel makes 12.5 units: the first leg uses 10 and the remaining 2.5 carry over
    // round the corner onto +z.
    StepSeconds(1.5);
    ExpectAt({10, 0, 2.5f});
    EXPECT_NEAR(Car().EulerAngles().y, 0.0f, 0.01f);
    StepSeconds(5);
    ExpectAt({10, 0, 10});
    EXPECT_TRUE(Follower().Finished());
    EXPECT_FALSE(Follower().IsMoving());
    EXPECT_EQ(States(), (std::vector<std::string>{"start", "end"}));
}

TEST_F(PathFollowerTest, TimedPauseResumesByItselfAndAnOpenOneWaitsForResume) {
    Follower().StartFollowing();
    StepSeconds(1);
    Follower().Pause(1.0f);
    StepSeconds(0.5);
    ExpectAt({5, 0, 0});
    EXPECT_TRUE(Follower().IsPaused());
    // The pause still has 0.5 s to run, so only half of this second is travel: 5 + 0.5 * 5 = 7.5.
    StepSeconds(1.0); // resumed 0.5 s ago
    ExpectAt({7.5f, 0, 0}, 0.1f);
    EXPECT_TRUE(Follower().IsMoving());

    // Zero and a negative time both pause without a limit. Each round travels about 1 unit after
    // Resume, so the car ends near 9.5, still on the straight first leg.
    for (float open : {0.0f, -1.0f}) {
        Follower().Pause(open);
        const Vec3 held = Car().Position();
        StepSeconds(10);
        EXPECT_EQ(Car().Position(), held);
        EXPECT_FALSE(Follower().IsMoving());
        Follower().Resume();
        StepSeconds(0.2);
        EXPECT_NEAR(Distance(Car().Position(), held), 1.0f, 0.1f);
    }
    // Game time drives it: with the clock stopped nothing moves, a pause does not run out either.
    Follower().Pause(0.5f);
    world->SetTimeScale(0);
    const Vec3 frozen = Car().Position();
    StepSeconds(2);
    EXPECT_EQ(Car().Position(), frozen);
    EXPECT_TRUE(Follower().IsPaused());
    world->SetTimeScale(1);
    StepSeconds(1);
    EXPECT_TRUE(Follower().IsMoving());
    EXPECT_EQ(States(), (std::vector<std::string>{"start", "pause", "resume", "pause", "resume", "pause",
                                                  "resume", "pause", "resume"}));
}

TEST_F(PathFollowerTest, StopThenStartFromCurrentOrFromTheBeginning) {
    Follower().StartFollowing();
    StepSeconds(1);
    Follower().Stop();
    StepSeconds(1);
    ExpectAt({5, 0, 0});
    Follower().StartFromCurrent();
    StepSeconds(1);
    ExpectAt({10, 0, 0});
    Follower().StartFollowing();
    ExpectAt({0, 0, 0});
    // The car was just placed on point 0, so it already heads for point 1.
    EXPECT_EQ(Follower().TargetIndex(), 1u);
}

TEST_F(PathFollowerTest, LoopGoesRoundAndObjectWaypointsAreFollowedWhereTheyAre) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "A", "position": [0, 0, 0]}, {"name": "B", "position": [4, 0, 0]}, {"name": "C", "position": [4, 0, 4]},
      {"name": "Car", "components": [{"type": "PathFollower", "speed": 4, "loop": true, "followOnStart": true,
         "waypoints": ["A", "B", "C"]}]}]})"),
              "");
    // Perimeter 4 + 4 + 5.657: one lap in 3.414 s.
    StepSeconds(3.414 + 0.5);
    ExpectAt({2, 0, 0}, 0.1f);
    EXPECT_FALSE(Follower().Finished());
    // A waypoint moved from code is headed for at its new place; a destroyed one is passed over.
    world->Find("B")->SetPosition({8, 0, 0});
    world->Destroy(*world->Find("C"));
    // From x 2 to B's new place at x 8 is 6 units, 1.5 s at speed 4.
    StepSeconds(1.5);
    ExpectAt({8, 0, 0}, 0.1f);
    // With C gone the path wraps from B to A, so one second takes the car 4 units back from x 8.
    StepSeconds(1.0);
    ExpectAt({4, 0, 0}, 0.1f);
}

TEST_F(PathFollowerTest, KinematicBodyOnAPathPushesADynamicOne) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Car", "components": [{"type": "Rigidbody", "bodyType": 1}, {"type": "BoxCollider", "size": [2, 1, 4]},
         {"type": "PathFollower", "speed": 5, "followOnStart": true, "points": [[0, 0, 0], [0, 0, 40]]}]},
      {"name": "Crate", "position": [0, 0, 8], "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"}]}]})"),
              "");
    engine::InstallPhysics(*world);
    StepSeconds(3);
    // The car went on as its path says and shoved the crate ahead of it.
    EXPECT_NEAR(Car().Position().z, 15.0f, 0.2f);
    // The car's box is 4 long, so its front is near z 17; the crate started at 8 and gets past 16
    // only by being pushed.
    EXPECT_GT(world->Find("Crate")->Position().z, 16.0f);
}

} // namespace
