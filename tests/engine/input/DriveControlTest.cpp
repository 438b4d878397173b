// On-screen driving controls feeding the vehicle, and the chase camera behind it.

#include "engine/input/DriveControl.h"

#include "engine/physics/Vehicle.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Slider.h"
#include "engine/view/ChaseCamera.h"
#include "support/SceneFixture.h"

#include <string>

namespace {

std::string Pedal(const std::string& name, const std::string& control) {
    return R"({"name": ")" + name + R"(", "components": [{"type": "DriveControl", "control": ")" + control +
           R"("}, {"type": "PointerTrigger",
               "onPointerDown": [{"target": "Controls/)" +
           name + R"(", "component": "DriveControl", "op": "Press"}],
               "onPointerUp": [{"target": "Controls/)" +
           name + R"(", "component": "DriveControl", "op": "Release"}]}]})";
}

class DriveControlTest : public testing_support::SceneFixture {
public:
    void SetUp() override {
        Load(R"({"name": "Bus", "components": [{"type": "Rigidbody", "mass": 1000},
                   {"type": "BoxCollider", "size": [2.5, 3, 11]},
                   {"type": "VehicleController", "engineRunning": true, "acceptInput": true}]},
                {"name": "Camera", "position": [50, 50, 50], "components": [{"type": "ChaseCamera",
                   "distance": 14, "height": 6, "smoothing": 4}]},
                {"name": "Wall", "position": [100, 0, -9], "components": [{"type": "BoxCollider", "size": [20, 10, 1]}]},
                {"name": "Gate", "position": [100, 0, -7], "components": [{"type": "BoxCollider", "size": [20, 10, 1], "isTrigger": true}]},
                {"name": "Marker", "position": [0, 0, 500]},
                {"name": "Controls", "children": [)" +
             Pedal("Throttle", "throttle") + "," + Pedal("Brake", "brake") + "," + Pedal("Left", "left") +
             "," + Pedal("Right", "right") + R"(,
                  {"name": "Wheel", "components": [{"type": "DriveControl", "control": "wheel"},
                     {"type": "Slider", "minValue": -1, "maxValue": 1, "springBack": 4, "onValueChanged": [
                       {"target": "Controls/Wheel", "component": "DriveControl", "op": "Steer", "arg": 0.0}]}]}]})");
        StepFrames(1);
    }
    engine::PointerTrigger& Trigger(const std::string& name) {
        return Get<engine::PointerTrigger>("Controls/" + name);
    }
};

TEST_F(DriveControlTest, HeldButtonsDriveAndSteerTheBusAndLettingGoLetsItRoll) {
    Trigger("Throttle").PointerDown();
    Trigger("Right").PointerDown();
    EXPECT_EQ(Input().Drive().throttle, 1);
    EXPECT_EQ(Input().Drive().steer, 1);
    StepSeconds(2);
    const engine::Vec3 p = Object("Bus").Position();
    EXPECT_GT(p.z, 2);
    EXPECT_GT(p.x, 0.1f) << "turned right";

    // Left taken while right is held, then right let go: the wheel stays left.
    Trigger("Left").PointerDown();
    Trigger("Right").PointerUp();
    EXPECT_EQ(Input().Drive().steer, -1);
    Trigger("Left").PointerUp();
    Trigger("Throttle").PointerUp();
    EXPECT_EQ(Input().Drive(), engine::DriveInput{});

    // A hidden control lets go of what it held.
    Trigger("Brake").PointerDown();
    Object("Controls").SetActive(false);
    EXPECT_EQ(Input().Drive().brake, 0);
}

TEST_F(DriveControlTest, TheWheelSteersByItsTurnAndLettingGoCentresIt) {
    auto& wheel = Get<engine::Slider>("Controls/Wheel");
    ASSERT_TRUE(wheel.Slide(-0.4f));
    EXPECT_FLOAT_EQ(Input().Drive().steer, -0.4f);
    Get<engine::DriveControl>("Controls/Wheel").Release();
    EXPECT_EQ(Input().Drive().steer, 0);

    // Spring-loaded: held, the wheel stays where it was turned; let go, it turns back to the centre.
    ASSERT_TRUE(wheel.Slide(0.93f));
    StepSeconds(1);
    EXPECT_FLOAT_EQ(Input().Drive().steer, 0.93f);
    wheel.Release();
    StepSeconds(0.1);
    EXPECT_GT(Input().Drive().steer, 0.2f);
    EXPECT_LT(Input().Drive().steer, 0.7f);
    StepSeconds(0.2);
    EXPECT_EQ(wheel.Value(), 0);
    EXPECT_EQ(Input().Drive().steer, 0);
}

TEST_F(DriveControlTest, ChaseCameraSitsBehindTheBusAndEasesAfterIt) {
    // It starts right behind the bus, whatever its own pose.
    engine::GameObject& camera = Object("Camera");
    EXPECT_NEAR(camera.Position().z, -14, 1e-3);
    EXPECT_NEAR(camera.Position().y, 6, 1e-3);
    Object("Bus").SetPosition({0, 0, 10});
    StepFrames(1);
    const float afterOne = camera.Position().z;
    EXPECT_GT(afterOne, -14.0f);
    EXPECT_LT(afterOne, -4.0f) << "eases, does not jump";
    StepSeconds(3);
    EXPECT_NEAR(camera.Position().z, -4, 0.01);
    EXPECT_GT(camera.Forward().z, 0.9f) << "looks at the bus";
}

TEST_F(DriveControlTest, ChaseCameraPullsInBeforeABuildingAndComesBackOutBehindIt) {
    engine::GameObject& camera = Object("Camera");
    auto& chase = Get<engine::ChaseCamera>("Camera");
    // A wall 8.5 m behind the bus's middle (its face), across the camera's place 14 m back; the trigger
    // nearer the bus is seen through.
    Object("Bus").SetPose({100, 0, 0}, engine::Quat::Identity());
    StepFrames(1);
    chase.SnapToTarget();
    EXPECT_NEAR(camera.Position().z, -8.5f + chase.wallMargin, 1e-3) << "just short of the wall";
    EXPECT_NEAR(camera.Position().x, 100, 1e-3);
    EXPECT_NEAR(camera.Position().y, 6, 1e-3) << "pulled in, not lowered";
    StepSeconds(1);
    EXPECT_GT(camera.Position().z, -8.5f) << "easing never takes it into the wall";
    // Away from it the camera eases back out to its place.
    Object("Bus").SetPose({60, 0, 0}, engine::Quat::Identity());
    StepSeconds(3);
    EXPECT_NEAR(camera.Position().z, -14, 0.01);
    EXPECT_NEAR(camera.Position().x, 60, 0.01);
}

TEST_F(DriveControlTest, ChaseCameraRisesAndTiltsOntoAFocusInTheLastMetres) {
    engine::GameObject& camera = Object("Camera");
    auto& chase = Get<engine::ChaseCamera>("Camera");
    chase.focus = &Object("Marker");
    struct Case {
        float ahead; // the marker's distance in front of the bus
        float lowHeight, highHeight;
    };
    const Case cases[] = {{40, 6, 6}, {16, 6, 6}, {7.5f, 8, 13}, {3, 12, 15}, {0, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        Object("Marker").SetPosition({0, 0, c.ahead});
        chase.SnapToTarget();
        EXPECT_GE(camera.Position().y, c.lowHeight - 1e-3f);
        EXPECT_LE(camera.Position().y, c.highHeight + 1e-3f);
        // In the last metres the marker stays near the middle of the view, under the bus or not.
        const engine::Vec3 toMarker = (Object("Marker").Position() - camera.Position()).Normalized();
        if (c.ahead <= chase.focusRange) {
            EXPECT_GT(engine::Dot(toMarker, camera.Forward()), 0.95f);
        }
    }
    EXPECT_NEAR(camera.Position().z, -chase.focusDistance, 1e-3) << "over the marker: closer and above";
    EXPECT_LT(camera.Forward().y, -0.8f) << "looking down onto it";
    chase.focus = nullptr;
    chase.SnapToTarget();
    EXPECT_NEAR(camera.Position().y, 6, 1e-3);
}

} // namespace

TEST(DriveControlScheme, EachSchemeShowsItsOwnControls) {
    using engine::ControlScheme;
    struct Case {
        const char* control;
        bool buttons, wheel, tilt;
    };
    const Case cases[] = {
        {"throttle", true, true, true}, {"brake", true, true, true},   {"handbrake", true, true, true},
        {"left", true, false, false},   {"right", true, false, false}, {"wheel", false, true, false},
    };
    for (const Case& c : cases) {
        engine::DriveControl control;
        control.control = c.control;
        EXPECT_EQ(control.ShownIn(ControlScheme::Buttons), c.buttons) << c.control;
        EXPECT_EQ(control.ShownIn(ControlScheme::SteeringWheel), c.wheel) << c.control;
        EXPECT_EQ(control.ShownIn(ControlScheme::Tilt), c.tilt) << c.control;
    }
}
