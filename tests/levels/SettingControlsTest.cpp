// Choosing the steering method: the stored word, the buttons left pressable and the scheme every vehicle
// drives with.

#include "engine/input/Input.h"
#include "engine/physics/Vehicle.h"
#include "engine/store/Store.h"
#include "levels/Setting_controls.h"
#include "support/SceneFixture.h"

#include <string>

namespace {

// Loads a bus and a settings panel into one scene and checks how the word stored under
// "Controller" reaches the panel's buttons and the bus. A test either writes the word and raises
// controlChange, or clicks a button whose onClick calls the panel, which stores the word itself.
// Frames must then be stepped before the scheme shows on the bus. The flag drops once a known word
// has been applied and stays up while none has.
class SettingControlsTest : public testing_support::SceneFixture {
public:
    void SetUp() override {
        Make();
        // Bus 1 starts on the wheel so a chosen scheme shows on it.
        Load(R"({"name": "Bus", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"},
                   {"type": "VehicleController", "controlScheme": 1, "engineRunning": true}]},
                {"name": "Panel", "components": [{"type": "Setting_controls",
                   "SteeringControler": "Panel/Steering", "ButtonsControler": "Panel/Buttons",
                   "TiltControler": "Panel/Tilt", "SelectButton": "Panel/Highlight"}],
                 "children": [{"name": "Steering", "components": [{"type": "Button", "onClick": [
                                  {"target": "Panel", "component": "Setting_controls", "op": "SteeringFunction"}]}]},
                              {"name": "Buttons", "components": [{"type": "Button", "onClick": [
                                  {"target": "Panel", "component": "Setting_controls", "op": "ButtonsFunction"}]}]},
                              {"name": "Tilt", "components": [{"type": "Button", "onClick": [
                                  {"target": "Panel", "component": "Setting_controls", "op": "TiltFunction"}]}]},
                              {"name": "Highlight", "components": [{"type": "Animator", "enabled": false}]}]})");
    }
    Setting_controls& Controls() { return Get<Setting_controls>("Panel"); }
    // Gives one digit per button in the fixed order Steering, Buttons, Tilt, with 1 for pressable.
    // "110" therefore means that only Tilt is blocked.
    std::string Pressable() {
        std::string out;
        for (const char* b : {"Steering", "Buttons", "Tilt"})
            out += Get<engine::Button>(std::string("Panel/") + b).Interactable() ? "1" : "0";
        return out;
    }
    engine::ControlScheme Scheme() { return Get<engine::VehicleController>("Bus").Scheme(); }
};

TEST_F(SettingControlsTest, EachStoredWordAppliesItsSchemeAndLeavesItsButtonUnpressable) {
    const struct {
        const char* word;
        engine::ControlScheme scheme;
        const char* pressable; // Steering, Buttons, Tilt
    } cases[] = {{"buttons", engine::ControlScheme::Buttons, "101"},
                 {"steering", engine::ControlScheme::SteeringWheel, "011"},
                 {"tilt", engine::ControlScheme::Tilt, "110"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        store->SetString("Controller", c.word);
        // Each row ends with the flag down, so it is raised again to have the newly stored word
        // applied.
        Controls().controlChange = true;
        StepFrames(2);
        EXPECT_FALSE(Controls().controlChange);
        EXPECT_EQ(Pressable(), c.pressable);
        EXPECT_EQ(Scheme(), c.scheme);
    }
}

TEST_F(SettingControlsTest, AFreshInstallOrAWrongCaseWordAppliesNothingAndKeepsLooking) {
    for (const char* stored : {"", "Tilt"}) {
        SCOPED_TRACE(stored);
        // The empty entry writes nothing, so the first pass runs without a word from this test.
        // The second pass goes on in the same scene, with the flag still up.
        if (*stored) store->SetString("Controller", stored);
        StepFrames(3);
        EXPECT_TRUE(Controls().controlChange);
        EXPECT_EQ(Pressable(), "111");
        // SteeringWheel is the scheme the bus was loaded with, so this shows that nothing replaced
        // it.
        EXPECT_EQ(Scheme(), engine::ControlScheme::SteeringWheel);
        EXPECT_FALSE(Input().HasControlScheme());
    }
}

TEST_F(SettingControlsTest, PressingTiltStoresItAndSwitchesTheBusNextFrame) {
    StepFrames(1);
    EXPECT_FALSE(Get<engine::Animator>("Panel/Highlight").Enabled());
    // The click stores the word and enables the highlight at once, before a frame is stepped. The
    // button states and the bus's scheme are read only after two frames.
    ASSERT_TRUE(Get<engine::Button>("Panel/Tilt").Click());
    EXPECT_EQ(store->GetString("Controller"), "tilt");
    EXPECT_TRUE(Get<engine::Animator>("Panel/Highlight").Enabled());
    StepFrames(2);
    EXPECT_EQ(Pressable(), "110");
    EXPECT_EQ(Scheme(), engine::ControlScheme::Tilt);
}

} // namespace
