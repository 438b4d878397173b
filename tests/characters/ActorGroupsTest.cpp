// Cut-scene actor groups: walking and idling their characters, the drop-off group's DropOn, empty groups.

#include "characters/DriverHostressWalking.h"
#include "characters/DropPassengers.h"
#include "characters/LevelMovedCharacters.h"
#include "characters/PickupPassengers.h"
#include "engine/physics/PathFollower.h"
#include "engine/view/Animator.h"
#include "support/SceneFixture.h"

namespace {

// Loads small scenes written as JSON, calls the actor groups and checks their characters through
// the path follower and the animator together. Character writes the JSON of one actor, and the
// fixture's Walking and Idle read its state back. Groups are reached through their static instance
// or by object name. Frames are stepped after loading and before a character's walking or idling
// is checked, while showing and hiding objects is checked straight after the call.
std::string Character(const std::string& name, bool active = true) {
    // The name goes in unescaped and serves as the object's path too, so keep it to plain letters.
    // Character("A", false) gives an object "A" with "active": false.
    return R"({"name": ")" + name + R"(", "active": )" + (active ? "true" : "false") +
           R"(, "components": [{"type": "Animator"},
               {"type": "PathFollower", "points": [[0, 0, 0], [0, 0, 100]], "speed": 1}]})";
}

class ActorGroupsTest : public testing_support::SceneFixture {
public:
    // Movement and both animator flags must agree. This is not the opposite of Idle: a moving
    // actor with both flags set is neither, so half-changed states fail both checks.
    bool Walking(const std::string& path) {
        return Get<engine::PathFollower>(path).IsMoving() && Get<engine::Animator>(path).GetBool("Walking") &&
               !Get<engine::Animator>(path).GetBool("Idle");
    }
    bool Idle(const std::string& path) {
        return !Get<engine::PathFollower>(path).IsMoving() &&
               !Get<engine::Animator>(path).GetBool("Walking") && Get<engine::Animator>(path).GetBool("Idle");
    }
};

TEST_F(ActorGroupsTest, IdleHostessStopsOnlyHerAndTheRestWalkOn) {
    Load(Character("A") + "," + Character("B") + R"(,
         {"name": "Group", "components": [{"type": "DriverHostressWalking", "Hostess": ["A", "B"],
                                           "Hostes": "B"}]})");
    StepFrames(1);
    EXPECT_TRUE(Idle("A"));
    EXPECT_TRUE(Idle("B")) << "the group starts idle";
    // One call sets the whole list walking, B included, although B is also named on its own as
    // "Hostes".
    DriverHostressWalking::Instance->PickupDriverFn();
    StepFrames(10);
    EXPECT_TRUE(Walking("A"));
    EXPECT_TRUE(Walking("B"));
    // Acts on "Hostes" alone: B stops, while A, found only in the list, keeps walking.
    DriverHostressWalking::Instance->IdleHostess();
    StepFrames(10);
    EXPECT_TRUE(Walking("A"));
    EXPECT_TRUE(Idle("B"));
}

TEST_F(ActorGroupsTest, DropOnShowsHiddenPassengersStandingAndTheFirstGroupKeepsTheInstance) {
    Load(Character("A", false) + "," + Character("B", false) + R"(,
         {"name": "First", "components": [{"type": "DropPassengers", "DropPassengersBus": ["A", "B"]}]},
         {"name": "Second", "components": [{"type": "DropPassengers", "DropPassengersBus": ["A"]}]})");
    StepFrames(1);
    // Both groups are loaded by now, so this shows that the second did not take over the instance.
    ASSERT_EQ(DropPassengers::instance.get(), &Get<DropPassengers>("First"));
    // The passengers become active within the call itself; their idle pose is checked a frame
    // later.
    DropPassengers::instance->DropOn();
    EXPECT_TRUE(Object("A").ActiveSelf());
    EXPECT_TRUE(Object("B").ActiveSelf());
    StepFrames(1);
    EXPECT_TRUE(Idle("A"));
    EXPECT_TRUE(Idle("B"));
    DropPassengers::instance->DropFn();
    StepFrames(1);
    EXPECT_TRUE(Walking("B"));
}

TEST_F(ActorGroupsTest, WalkersStartWalkingAndAnEmptyGroupDoesNothing) {
    Load(Character("A") + R"(,
         {"name": "Walkers", "components": [{"type": "LevelMovedCharacters", "LevelCharacters": ["A"]}]},
         {"name": "Station", "components": [{"type": "PickupPassengers", "PickupCutscene": "Station/Cut"}],
          "children": [{"name": "Cut", "active": false}]})");
    // No group method is called here: the walkers set off just by being loaded and stepped.
    StepFrames(2);
    EXPECT_TRUE(Walking("A"));
    // Comparing the trace's line count around the call shows that an empty group leaves no event
    // behind either.
    const std::size_t before = world->Trace().Lines().size();
    Get<PickupPassengers>("Station").PickupFn();
    EXPECT_FALSE(Object("Station/Cut").ActiveSelf()) << "no one to walk: the cut-scene stays hidden";
    EXPECT_EQ(world->Trace().Lines().size(), before);
}

TEST_F(ActorGroupsTest, PickupFnWalksTheGroupAndShowsItsCutScene) {
    Load(Character("A") + R"(,
         {"name": "Station", "components": [{"type": "PickupPassengers", "PickupPassengerBus": ["A"],
                                             "PickupCutscene": "Station/Cut"}],
          "children": [{"name": "Cut", "active": false}]})");
    StepFrames(1);
    EXPECT_TRUE(Idle("A"));
    // Same scene as the empty station but with "A" in the list, which is what makes the cut-scene
    // appear.
    Get<PickupPassengers>("Station").PickupFn();
    EXPECT_TRUE(Object("Station/Cut").ActiveSelf());
    StepFrames(1);
    EXPECT_TRUE(Walking("A"));
}

} // namespace
