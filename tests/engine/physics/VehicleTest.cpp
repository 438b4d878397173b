#include "engine/physics/Vehicle.h"

#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "support/WorldFixture.h"

#include <cmath>
#include <string>

namespace {

using engine::ControlScheme;
using engine::DriveInput;
using engine::Vec3;
using engine::VehicleController;

class VehicleTest : public testing_support::WorldFixture {
public:
    engine::InputSystem* input = nullptr;

    void SetUp() override {
        engine::RegisterPhysicsComponents(registry);
        MakeWorld();
        engine::InstallPhysics(*world);
        input = &engine::InstallInput(*world);
    }

    /// A 36 km/h bus (10 m/s, 5 s to top speed at 2 m/s²) on open ground, turned by `yaw`.
    void LoadBus(float yaw = 0, const std::string& extra = "") {
        ASSERT_EQ(LoadText(R"({"objects": [{"name": "Bus", "tag": "Player", "rotation": [0, )" +
                           std::to_string(yaw) +
                           R"(, 0], "components": [{"type": "Rigidbody", "mass": 8000},
               {"type": "BoxCollider", "size": [2.5, 3, 10]},
               {"type": "VehicleController", "topSpeed": 36, "acceleration": 2, "brake": 6,
                "coastDeceleration": 2, "wheelbase": 6)" +
                           extra + R"(}]}]})"),
                  "");
    }
    engine::GameObject& Bus() { return *world->Find("Bus"); }
    VehicleController& Vehicle() { return *Bus().GetComponent<VehicleController>(); }
    void Drive(float throttle, float brake = 0, float steer = 0, bool handbrake = false) {
        input->SetDrive(DriveInput{throttle, brake, steer, handbrake});
    }
};

TEST_F(VehicleTest, ReachesTopSpeedAndRollsToRestWithoutThrottle) {
    struct Case {
        const char* name;
        void (*cut)(VehicleController&);
    };
    for (const Case& c :
         {Case{"engine killed", [](VehicleController& v) { v.KillEngine(); }},
          Case{"input no longer accepted", [](VehicleController& v) { v.SetAcceptInput(false); }}}) {
        SCOPED_TRACE(c.name);
        LoadBus();
        Drive(1);
        // Throttle does nothing before the engine runs and input is accepted.
        StepSeconds(1);
        EXPECT_EQ(Vehicle().SpeedKmh(), 0.0f);
        Vehicle().StartEngine();
        Vehicle().SetAcceptInput(true);
        StepSeconds(8);
        EXPECT_NEAR(Vehicle().SpeedKmh(), 36.0f, 0.5f);
        EXPECT_GT(Bus().Position().z, 40.0f);
        EXPECT_NEAR(Bus().Position().x, 0.0f, 1e-3f);

        c.cut(Vehicle());
        StepSeconds(6); // 10 m/s at 2 m/s²: 5 s
        EXPECT_EQ(Vehicle().SpeedKmh(), 0.0f);
        const float parked = Bus().Position().z;
        StepSeconds(2);
        EXPECT_NEAR(Bus().Position().z, parked, 1e-4f);
    }
    EXPECT_EQ(Events("vehicle").back()["input"], false);
}

TEST_F(VehicleTest, DrivesAlongItsForwardAndSteersRightWithPositiveSteer) {
    for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(yaw);
        LoadBus(yaw, R"(, "engineRunning": true, "acceptInput": true)");
        Drive(1);
        StepSeconds(2);
        const Vec3 moved = Bus().Position();
        const Vec3 expected{std::sin(yaw * engine::kDegToRad), 0, std::cos(yaw * engine::kDegToRad)};
        EXPECT_GT(engine::Dot(moved.Normalized(), expected), 0.9999f);
        EXPECT_NEAR(Bus().EulerAngles().y, yaw == 0 ? 0.0f : yaw, 0.01f);

        Drive(1, 0, 1);
        StepSeconds(1);
        const float turned = std::fmod(Bus().EulerAngles().y - yaw + 360.0f, 360.0f);
        EXPECT_GT(turned, 5.0f);
        EXPECT_LT(turned, 180.0f);
    }
}

TEST_F(VehicleTest, BrakeStopsThenReverses) {
    LoadBus(0, R"(, "engineRunning": true, "acceptInput": true, "reverseTopSpeed": 9)");
    Drive(1);
    StepSeconds(3);
    const float forward = Vehicle().Speed();
    ASSERT_GT(forward, 5.0f);
    Drive(0, 1);
    StepSeconds(forward / 6.0f + 0.1f);
    EXPECT_NEAR(Vehicle().Speed(), 0.0f, 0.3f);
    StepSeconds(3);
    EXPECT_NEAR(Vehicle().Speed(), -2.5f, 0.05f); // 9 km/h backwards
    // Sideways the bus does not slide: shoved, it soon goes straight again.
    Bus().GetComponent<engine::Rigidbody>()->SetVelocity({5, 0, Vehicle().Speed()});
    StepSeconds(0.5);
    EXPECT_NEAR(Bus().GetComponent<engine::Rigidbody>()->Velocity().x, 0.0f, 0.05f);
}

TEST_F(VehicleTest, TiltSteersOutsideTheDeadZoneAndAHeldBrakeKeepsItStanding) {
    struct Case {
        float g, expected;
    };
    for (Case c : {Case{0.05f, 0}, Case{0.1f, 0}, Case{-0.1f, 0}, Case{0.3f, 0.5f}, Case{-0.3f, -0.5f},
                   Case{0.9f, 1}, Case{NAN, 0}}) {
        EXPECT_FLOAT_EQ(VehicleController::TiltToControl(c.g, 0.1f, 0.5f), c.expected) << c.g;
    }

    LoadBus(0, R"(, "engineRunning": true, "acceptInput": true, "controlScheme": 2)");
    // Tipped forward to go, and a small sideways tilt inside the dead zone: straight ahead.
    input->SetTilt({0.08f, 0.5f, -0.8f});
    StepSeconds(3);
    EXPECT_GT(Vehicle().Speed(), 5.0f);
    EXPECT_NEAR(Bus().EulerAngles().y, 0.0f, 1e-3f);
    // The brake held beats the forward tilt and the bus stands, neither creeping nor reversing.
    Drive(0, 1);
    StepSeconds(4);
    const Vec3 stopped = Bus().Position();
    EXPECT_EQ(Vehicle().Speed(), 0.0f);
    StepSeconds(2);
    EXPECT_NEAR(Distance(Bus().Position(), stopped), 0.0f, 1e-4f);
    // Released and tilted right past the dead zone: it goes again and turns right.
    Drive(0);
    input->SetTilt({0.4f, 0.5f, -0.8f});
    StepSeconds(2);
    const float yaw = Bus().EulerAngles().y;
    EXPECT_GT(yaw, 5.0f);
    EXPECT_LT(yaw, 180.0f);
}

TEST_F(VehicleTest, CurrentVehicleIsTheLastEnabledOrTheOneMadeCurrent) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "A", "components": [{"type": "Rigidbody"}, {"type": "VehicleController"}]},
      {"name": "B", "components": [{"type": "Rigidbody"}, {"type": "VehicleController"}]},
      {"name": "Prop", "components": [{"type": "Rigidbody"}, {"type": "VehicleController", "playerVehicle": false}]},
      {"name": "C", "active": false, "components": [{"type": "Rigidbody"}, {"type": "VehicleController"}]}]})"),
              "");
    auto vehicleOf = [&](const char* name) { return world->Find(name)->GetComponent<VehicleController>(); };
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("B"));
    world->Find("C")->SetActive(true);
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("C"));
    vehicleOf("A")->MakeCurrent();
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("A"));
    world->Find("A")->SetActive(false);
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("C"));
    world->Find("C")->SetActive(false);
    world->Find("B")->SetActive(false);
    EXPECT_EQ(VehicleController::Current(*world), nullptr);
}

TEST_F(VehicleTest, AutopilotBringsTheBusToAPoint) {
    LoadBus(0, R"(, "engineRunning": true, "acceptInput": true)");
    auto& pilot = world->AddSystem<engine::Autopilot>();
    pilot.SetTarget({30, 0, 40});
    ASSERT_TRUE(RunUntil([&] { return pilot.Arrived() && Vehicle().SpeedKmh() < 0.5f; }, 60));
    EXPECT_LT(Distance(Bus().Position(), Vec3{30, 0, 40}), pilot.arriveRadius + 2.0f);
}

} // namespace
