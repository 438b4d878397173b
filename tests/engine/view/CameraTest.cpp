/*
 * Checks the minimap's following by stepping frames while its target moves, and the camera's lens
 * limits by loading bad values and then setting good ones. The fixture registers a moving
 * component beside the camera ones, so a scene can hold a target whose position after any number
 * of frames is known. Expected positions count every frame stepped since loading, so an added step
 * shifts all the later numbers.
 */
#include "engine/view/Camera.h"

#include "engine/view/Minimap.h"
#include "support/WorldFixture.h"

namespace {

/// Drives its object forward and to the side in Update, as a vehicle would.
class Mover : public engine::Component {
public:
    void Update() override { gameObject().SetPosition(gameObject().Position() + engine::Vec3{1, 0.5f, 2}); }
};

class CameraTest : public testing_support::WorldFixture {
public:
    void SetUp() override {
        engine::RegisterCameraComponents(registry);
        registry.Add<Mover>("Mover");
        MakeWorld();
    }
};

TEST_F(CameraTest, MinimapStandsOverItsTargetAfterTheFramesMovement) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Map", "position": [0, 50, 0], "rotation": [90, 0, 0], "components": [{"type": "Minimap"}]},
        {"name": "Bus", "position": [10, 0, -4], "components": [{"type": "Mover"}]}]})"),
              "");
    engine::GameObject& map = *world->Find("Map");
    auto& minimap = *map.GetComponent<engine::Minimap>();
    const engine::Quat tilt = map.Rotation();
    // The bus moves in this frame too, from (10, 0, -4) to (11, 0.5, -2), although the map has no
    // target yet.
    StepFrames(1);
    EXPECT_EQ(map.Position(), (engine::Vec3{0, 50, 0})) << "no target: it stays";

    minimap.SetTarget(world->Find("Bus"));
    // Two more moves put the bus at (13, 1.5, 2). The map takes its x and z but keeps its own
    // height of 50.
    StepFrames(2);
    // The bus moved twice more in Update; the map follows the same frame, keeping its height and tilt.
    EXPECT_EQ(map.Position(), (engine::Vec3{13, 50, 2}));
    EXPECT_EQ(map.Rotation(), tilt);

    world->Destroy(*world->Find("Bus"));
    StepFrames(2);
    EXPECT_EQ(minimap.Target(), nullptr);
    // The map ends one step past (13, 2), so the destroyed bus still made one last move that the
    // map followed. With the target then null, the map stays where it was.
    EXPECT_EQ(map.Position(), (engine::Vec3{14, 50, 4}));
}

TEST_F(CameraTest, CameraKeepsAUsableLens) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Drive", "components": [{"type": "Camera", "fieldOfView": 500, "nearClip": 5, "farClip": 1}]}]})"),
              "");
    auto& camera = *world->Find("Drive")->GetComponent<engine::Camera>();
    // 500 is limited to 179 rather than refused. The clip planes differ: near 5 with far 1 is
    // dropped as a pair, leaving 0.3 and 1000.
    EXPECT_FLOAT_EQ(camera.FieldOfView(), 179);
    EXPECT_FLOAT_EQ(camera.NearClip(), 0.3f) << "a near plane beyond the far one is refused";
    EXPECT_FLOAT_EQ(camera.FarClip(), 1000);
    camera.SetClipPlanes(0.1f, 200);
    camera.SetFieldOfView(45);
    EXPECT_FLOAT_EQ(camera.NearClip(), 0.1f);
    EXPECT_FLOAT_EQ(camera.FarClip(), 200);
    EXPECT_FLOAT_EQ(camera.FieldOfView(), 45);
}

} // namespace
