/*
 * Loads a small scene from JSON text, drives its animators through their own calls, and compares
 * the rows they leave in the world's trace with an expected list. The fixture registers the
 * animation components before a scene names them, then turns trace events into short strings, so
 * one vector comparison checks content, count and order together. The trace is cleared between
 * phases, because the helper returns whatever has gathered since the last clear.
 */
#include "engine/view/Animator.h"

#include "support/WorldFixture.h"

#include <string>
#include <vector>

namespace {

class AnimatorTest : public testing_support::WorldFixture {
public:
    void SetUp() override {
        engine::RegisterAnimationComponents(registry);
        MakeWorld();
    }

    // Each row is the path and the op, then whichever optional fields the event has. An event with
    // path "Bus/Door", op "bool", name "OpenDoor" and value true becomes "Bus/Door bool
    // OpenDoor=true"; the value is joined without a space.
    std::vector<std::string> AnimEvents() const {
        std::vector<std::string> out;
        for (const auto& e : Events("anim")) {
            std::string row = e["path"].get<std::string>() + " " + e["op"].get<std::string>();
            if (e.contains("name")) row += " " + e["name"].get<std::string>();
            if (e.contains("state")) row += " " + e["state"].get<std::string>();
            if (e.contains("value")) row += e["value"].get<bool>() ? "=true" : "=false";
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(AnimatorTest, FlagsStateAndEnabledSwitchGoToTheTrace) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Bus", "children": [{"name": "Door", "components": [{"type": "Animator",
          "parameters": [{"name": "OpenDoor", "value": false}, {"name": "CloseDoor", "value": true}]}]}]},
        {"name": "Panel", "components": [{"type": "Animator", "enabled": false}]}]})"),
              "");
    auto& door = *world->Find("Bus/Door")->GetComponent<engine::Animator>();
    auto& panel = *world->Find("Panel")->GetComponent<engine::Animator>();
    EXPECT_TRUE(door.GetBool("CloseDoor"));
    EXPECT_FALSE(door.GetBool("Walking")) << "a flag never set reads false";
    // Panel loads with "enabled" false, so it adds no row here; only the door's does.
    EXPECT_EQ(AnimEvents(), (std::vector<std::string>{"Bus/Door enabled=true"}))
        << "waking enables the door's";
    world->Trace().ClearLines();

    door.SetBool("OpenDoor", true);
    door.SetBool("CloseDoor", false);
    door.SetBool("OpenDoor", true); // a repeat is still a request the trace should show
    // The scene declares only OpenDoor and CloseDoor. Setting an undeclared name is accepted and
    // adds it, which HasParameter confirms below.
    door.SetBool("FOpenDoor", true);
    panel.SetEnabled(true);
    panel.Play("Slide");
    panel.SetEnabled(false);
    EXPECT_TRUE(door.GetBool("OpenDoor"));
    EXPECT_FALSE(door.GetBool("CloseDoor"));
    EXPECT_TRUE(door.HasParameter("FOpenDoor"));
    EXPECT_EQ(panel.State(), "Slide");
    EXPECT_EQ(AnimEvents(),
              (std::vector<std::string>{"Bus/Door bool OpenDoor=true", "Bus/Door bool CloseDoor=false",
                                        "Bus/Door bool OpenDoor=true", "Bus/Door bool FOpenDoor=true",
                                        "Panel enabled=true", "Panel play Slide", "Panel enabled=false"}));

    // Deactivating the object switches its animator off too.
    world->Trace().ClearLines();
    // Only the parent is deactivated, yet the row expected is the child's: the switch-off has to
    // reach animators further down the tree.
    world->Find("Bus")->SetActive(false);
    EXPECT_EQ(AnimEvents(), (std::vector<std::string>{"Bus/Door enabled=false"}));
}

} // namespace
