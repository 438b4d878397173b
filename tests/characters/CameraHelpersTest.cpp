// The orbit rig, LookAt, the shadow and the spinner.

#include "characters/CAmeraOrbit.h"
#include "characters/LookAt.h"
#include "characters/Shadow.h"
#include "support/SceneFixture.h"

#include <cmath>

namespace {

using engine::Quat;
using engine::Vec3;

// The fixture adds nothing of its own; the class gives these tests a suite name.
class CameraHelpersTest : public testing_support::SceneFixture {};

TEST_F(CameraHelpersTest, OrbitTurnsOnlyAboutTheVerticalInProportionToInputAndFrameTime) {
    Load(R"({"name": "Rig", "components": [{"type": "CAmeraOrbit", "mouseSensitivity": 100}]})");
    // One frame runs before any input is set, so the cases measure turns of a rig that has already
    // been stepped.
    StepFrames(1);
    // Expected yaw is axis value times sensitivity times frame time: 0.6 * 100 / 60 gives 1
    // degree, and a frame twice as long gives 2. The first and last rows also drag vertically,
    // which must add nothing.
    const struct {
        float x, y;
        double dt;
        float yaw;
    } cases[] = {{0, 5, kFrame, 0}, {0.6f, 0, kFrame, 1}, {0.6f, 3, 2 * kFrame, 2}};
    float yaw = 0;
    for (const auto& c : cases) {
        Input().SetAxis("Mouse X", c.x);
        Input().SetAxis("Mouse Y", c.y);
        world->Step(c.dt);
        // The rig is not reset between cases, so the expected yaw adds up: 0, then 1, then 3.
        yaw += c.yaw;
        auto& orbit = Get<CAmeraOrbit>("Rig");
        EXPECT_NEAR(orbit.rotationy, yaw, 1e-3);
        EXPECT_EQ(orbit.rotationx, 0.0f) << "vertical drags never tilt the rig";
        EXPECT_NEAR(Object("Rig").EulerAngles().y, yaw, 1e-3);
        EXPECT_NEAR(Object("Rig").EulerAngles().x, 0, 1e-4);
    }
}

TEST_F(CameraHelpersTest, LookAtWithoutAPlayerVehicleStaysStill) {
    Load(R"({"name": "Head", "rotation": [0, 30, 0], "components": [{"type": "LookAt"}]})");
    StepFrames(5);
    EXPECT_EQ(Get<LookAt>("Head").target.get(), nullptr);
    // The scene's own 30 degrees must survive; a rotation reset to identity would read 0.
    EXPECT_NEAR(Object("Head").EulerAngles().y, 30, 1e-3);
}

TEST_F(CameraHelpersTest, LookAtFacesTheVehicleCurrentAtStart) {
    Load(R"({"name": "Bus", "position": [10, 0, 0], "components": [{"type": "Rigidbody"},
                {"type": "BoxCollider"}, {"type": "VehicleController"}]},
            {"name": "Head", "components": [{"type": "LookAt"}]})");
    StepFrames(2);
    // An unturned head faces +z, so a forward x near 1 shows that it turned towards the bus at +x.
    EXPECT_GT(Object("Head").Forward().x, 0.99f);
}

TEST_F(CameraHelpersTest, ShadowUnderABusOnARampKeepsTheHeadingAndStaysLevel) {
    // The bus climbs a ramp: heading 40 degrees, nose up 15.
    Load(R"({"name": "Bus", "position": [2, 3, 5], "rotation": [-15, 40, 0],
             "children": [{"name": "Shadow", "components": [{"type": "Shadow", "target": "Bus", "offset": 0.2}]}]})");
    StepFrames(1);
    engine::GameObject* shadow = world->Find("Shadow");
    ASSERT_NE(shadow, nullptr) << "the shadow leaves the bus and becomes a root";
    const Quat r = shadow->Rotation();
    EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1, 1e-5) << "unit length: no scale, no skew";
    EXPECT_NEAR(shadow->EulerAngles().y, 40, 1e-2);
    EXPECT_NEAR(shadow->Up().y, 1, 1e-5) << "level";
    // The offset goes along world up, 3 + 0.2 = 3.2. Along the bus's own tilted up axis it would
    // shift x and z too.
    const Vec3 p = shadow->Position();
    EXPECT_NEAR(p.x, 2, 1e-5);
    EXPECT_NEAR(p.y, 3.2f, 1e-5);
    EXPECT_NEAR(p.z, 5, 1e-5);
    // A target turned so that y and w are both 0 gives no rotation rather than a zero quaternion.
    EXPECT_EQ(Shadow::Heading({1, 0, 0, 0}), Quat::Identity());
}

TEST_F(CameraHelpersTest, RotateObjectSpinsAboutItsForwardAxisInGameTime) {
    Load(R"({"name": "Wheel", "rotation": [0, 90, 0], "components": [{"type": "RotateObject",
                                                                      "rotationSpeed": 30}]})");
    StepSeconds(1);
    world->SetTimeScale(0);
    StepSeconds(1);
    // Only the first second counts: 30 degrees, then nothing at time scale 0. Multiplying on the
    // right turns about the wheel's own z axis, which the 90 degree yaw has pointed along world
    // +x.
    const Quat expected = Quat::Euler(0, 90, 0) * Quat::AxisAngle({0, 0, 1}, 30);
    EXPECT_NEAR(engine::Angle(Object("Wheel").Rotation(), expected), 0, 0.05);
}

} // namespace
