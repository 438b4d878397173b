/*
 * Drives a simulated bus from rest and compares the speed, heading and position it ends up with
 * against hand-calculated values. The fixture registers the physics components, builds a world,
 * and installs physics and then input, so a test needs only to load a JSON scene, set the controls
 * and step time. Controls go in through the input system or through a script's drive steps.
 * Results come back from the controller and the object itself, or from the pose events that a
 * probe step writes to the trace. A test that builds another world has to install physics, and
 * input if it drives, all over again.
 */
#include "engine/physics/Vehicle.h"

#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsScript.h"
#include "engine/script/Script.h"
#include "support/WorldFixture.h"

#include <cmath>
#include <string>

namespace {

using engine::ControlScheme;
using engine::DriveInput;
using engine::Vec3;
using engine::VehicleController;

// Holds the world with its physics and input, plus short helpers for the bus. The helpers look
// things up by the name Bus, so a scene must be loaded before they are used.
class VehicleTest : public testing_support::WorldFixture {
public:
    // Points at the input system installed in the current world and owns nothing. After another
    // MakeWorld it must be set again before Drive is called.
    engine::InputSystem* input = nullptr;

    void SetUp() override {
        // Registered before any scene is loaded, because the JSON names components by type. The
        // registry outlives a single world, so tests that call MakeWorld again do not repeat this.
        engine::RegisterPhysicsComponents(registry);
        MakeWorld();
        engine::InstallPhysics(*world);
        input = &engine::InstallInput(*world);
    }

    /// A 36 km/h bus (10 m/s, 5 s to top speed at 2 m/s²) on open ground, turned by `yaw`.
    void LoadBus(float yaw = 0, const std::string& extra = "") {
        // LoadText returns an error text, and an empty one means success. The extra text is pasted
        // right behind the wheelbase value, still inside the controller's braces, so it has to
        // begin with a comma.
        ASSERT_EQ(LoadText(R"({"objects": [{"name": "Bus", "tag": "Player", "rotation": [0, )" +
                           std::to_string(yaw) +
                           R"(, 0], "components": [{"type": "Rigidbody", "mass": 8000},
               {"type": "BoxCollider", "size": [2.5, 3, 10]},
               {"type": "VehicleController", "topSpeed": 36, "acceleration": 2, "brake": 6,
                "coastDeceleration": 2, "wheelbase": 6)" +
                           extra + R"(}]}]})"),
                  "");
    }
    // Looked up at each call, so a test that loads the bus again in a loop does not go on using an
    // object from the previous scene. The result is not checked for null.
    engine::GameObject& Bus() { return *world->Find("Bus"); }
    VehicleController& Vehicle() { return *Bus().GetComponent<VehicleController>(); }
    void Drive(float throttle, float brake = 0, float steer = 0, bool handbrake = false) {
        // Replaces the whole input: controls left out go back to zero, so Drive(0, 1) also lets go
        // of the throttle. The input then holds until the next Drive, however long the test steps.
        input->SetDrive(DriveInput{throttle, brake, steer, handbrake});
    }
};

TEST_F(VehicleTest, ReachesTopSpeedAndRollsToRestWithoutThrottle) {
    struct Case {
        const char* name;
        void (*cut)(VehicleController&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case. The
    // order matters too: the check after the loop relies on the input case being last.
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
        // 10 m/s at 2 m/s² takes 5 s and about 25 m; the other 3 s at top speed add about 30 m.
        // Roughly 55 m in all leaves room above the 40 m asked for below.
        StepSeconds(8);
        EXPECT_NEAR(Vehicle().SpeedKmh(), 36.0f, 0.5f);
        EXPECT_GT(Bus().Position().z, 40.0f);
        EXPECT_NEAR(Bus().Position().x, 0.0f, 1e-3f);

        // The throttle is still fully pressed here, so the slowing down that follows comes from
        // the cut alone and not from a released pedal.
        c.cut(Vehicle());
        StepSeconds(6); // 10 m/s at 2 m/s²: 5 s
        EXPECT_EQ(Vehicle().SpeedKmh(), 0.0f);
        const float parked = Bus().Position().z;
        // Two more seconds with the throttle held show that the bus really stands, rather than
        // passing through zero speed on its way to something else.
        StepSeconds(2);
        EXPECT_NEAR(Bus().Position().z, parked, 1e-4f);
    }
    // The last bus lost its input through SetAcceptInput(false), so the newest vehicle event must
    // report that.
    EXPECT_EQ(Events("vehicle").back()["input"], false);
}

TEST_F(VehicleTest, DrivesAlongItsForwardAndSteersRightWithPositiveSteer) {
    for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(yaw);
        LoadBus(yaw, R"(, "engineRunning": true, "acceptInput": true)");
        Drive(1);
        StepSeconds(2);
        // The bus starts at the origin, so its position is also the direction it has travelled.
        const Vec3 moved = Bus().Position();
        // Yaw 0 faces +z and yaw 90 faces +x: sin 90 = 1 and cos 90 = 0 give (1, 0, 0).
        const Vec3 expected{std::sin(yaw * engine::kDegToRad), 0, std::cos(yaw * engine::kDegToRad)};
        // A dot product of 0.9999 between unit vectors allows an error of about 0.8 degrees.
        EXPECT_GT(engine::Dot(moved.Normalized(), expected), 0.9999f);
        EXPECT_NEAR(Bus().EulerAngles().y, yaw == 0 ? 0.0f : yaw, 0.01f);

        Drive(1, 0, 1);
        StepSeconds(1);
        // Adding 360 before fmod keeps the result from going negative when the heading wraps. From
        // yaw 270 to a heading of 10 it gives 10 - 270 + 360 = 100. A slight left turn of 10
        // degrees would come out as 350 and fail the upper limit below.
        const float turned = std::fmod(Bus().EulerAngles().y - yaw + 360.0f, 360.0f);
        EXPECT_GT(turned, 5.0f);
        EXPECT_LT(turned, 180.0f);
    }
}

TEST_F(VehicleTest, BrakeStopsThenReverses) {
    LoadBus(0, R"(, "engineRunning": true, "acceptInput": true, "reverseTopSpeed": 9)");
    Drive(1);
    // 3 s at 2 m/s² gives about 6 m/s.
    StepSeconds(3);
    const float forward = Vehicle().Speed();
    ASSERT_GT(forward, 5.0f);
    Drive(0, 1);
    // Braking at 6 m/s² needs speed / 6 seconds, so about 1 s from 6 m/s. The extra 0.1 s is kept
    // short because a brake still held after the stop starts to reverse the bus.
    StepSeconds(forward / 6.0f + 0.1f);
    EXPECT_NEAR(Vehicle().Speed(), 0.0f, 0.3f);
    // The brake was not released in between: the same pedal that stopped the bus now drives it
    // backwards up to its reverse limit, 9 / 3.6 = 2.5 m/s.
    StepSeconds(3);
    EXPECT_NEAR(Vehicle().Speed(), -2.5f, 0.05f); // 9 km/h backwards
    // Sideways the bus does not slide: shoved, it soon goes straight again.
    Bus().GetComponent<engine::Rigidbody>()->SetVelocity({5, 0, Vehicle().Speed()});
    // Half a second must be enough to take away the 5 m/s of sideways speed.
    StepSeconds(0.5);
    EXPECT_NEAR(Bus().GetComponent<engine::Rigidbody>()->Velocity().x, 0.0f, 0.05f);
}

TEST_F(VehicleTest, TiltSteersOutsideTheDeadZoneAndAHeldBrakeKeepsItStanding) {
    struct Case {
        float g, expected;
    };
    // With a dead zone of 0.1 and full control at 0.5, a tilt of 0.3 gives (0.3 - 0.1) / (0.5 -
    // 0.1) = 0.5. The edge of the zone still counts as zero, 0.9 is capped at 1, the sign is kept,
    // and NaN becomes 0 instead of reaching the steering.
    for (Case c : {Case{0.05f, 0}, Case{0.1f, 0}, Case{-0.1f, 0}, Case{0.3f, 0.5f}, Case{-0.3f, -0.5f},
                   Case{0.9f, 1}, Case{NAN, 0}}) {
        EXPECT_FLOAT_EQ(VehicleController::TiltToControl(c.g, 0.1f, 0.5f), c.expected) << c.g;
    }

    // Drive has not been called in this test yet, so with this scheme the tilt alone must set the
    // bus moving.
    LoadBus(0, R"(, "engineRunning": true, "acceptInput": true, "controlScheme": 2)");
    // Tipped forward to go, and a small sideways tilt inside the dead zone: straight ahead.
    input->SetTilt({0.08f, 0.5f, -0.8f});
    StepSeconds(3);
    EXPECT_GT(Vehicle().Speed(), 5.0f);
    EXPECT_NEAR(Bus().EulerAngles().y, 0.0f, 1e-3f);
    // The brake held beats the forward tilt and the bus stands, neither creeping nor reversing.
    Drive(0, 1);
    // About 1 s is enough to stop from 6 m/s. The rest of the 4 s is there to catch a reversing
    // bus: unlike in BrakeStopsThenReverses, the held brake must leave the speed at exactly zero.
    StepSeconds(4);
    const Vec3 stopped = Bus().Position();
    EXPECT_EQ(Vehicle().Speed(), 0.0f);
    StepSeconds(2);
    EXPECT_NEAR(Distance(Bus().Position(), stopped), 0.0f, 1e-4f);
    // Released and tilted right past the dead zone: it goes again and turns right.
    Drive(0);
    input->SetTilt({0.4f, 0.5f, -0.8f});
    StepSeconds(2);
    // The bus was facing 0 until now, so the angle can be read as it is. A left turn would read
    // just below 360 and miss the upper limit.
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
    // Find also returns inactive objects, which is how C can be switched on by name further down.
    auto vehicleOf = [&](const char* name) { return world->Find(name)->GetComponent<VehicleController>(); };
    // Prop is enabled after B but is not a player vehicle, and C is inactive, so neither may take
    // the place.
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("B"));
    world->Find("C")->SetActive(true);
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("C"));
    vehicleOf("A")->MakeCurrent();
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("A"));
    world->Find("A")->SetActive(false);
    // C was enabled after B, so it is next in line once the vehicle that was made current goes
    // away.
    EXPECT_EQ(VehicleController::Current(*world), vehicleOf("C"));
    world->Find("C")->SetActive(false);
    world->Find("B")->SetActive(false);
    // Prop is still active here. It must not be picked even when no player vehicle is left.
    EXPECT_EQ(VehicleController::Current(*world), nullptr);
}

TEST_F(VehicleTest, AutopilotBringsTheBusToAPoint) {
    LoadBus(0, R"(, "engineRunning": true, "acceptInput": true)");
    auto& pilot = world->AddSystem<engine::Autopilot>();
    // The target is 50 m away (30² + 40² = 50²) and about 37 degrees to the right, so the pilot
    // has to steer as well as stop.
    pilot.SetTarget({30, 0, 40});
    // Arrived alone is not enough, because the bus may still be rolling. Waiting for near
    // standstill as well makes the distance below that of its resting place, with 2 m allowed
    // beyond the arrival radius.
    ASSERT_TRUE(RunUntil([&] { return pilot.Arrived() && Vehicle().SpeedKmh() < 0.5f; }, 60));
    EXPECT_LT(Distance(Bus().Position(), Vec3{30, 0, 40}), pilot.arriveRadius + 2.0f);
}

// The game's bus (60 km/h, 6 m wheelbase, the controller's own handling) driven by a script and measured
// with the pose probe, as a player would feel it.
TEST_F(VehicleTest, HandlingSoftensWithSpeedAndTurnsLikeACityBus) {
    struct Case {
        const char* name;
        const char* extra; // fields of the bus
        const char* steps; // drive steps; the probe samples Bus every frame from frame 1
        // For the steering taps the window opens at 7.9, just before the wheel moves at 8, so it
        // holds the whole change. For the held locks it opens later, once the turn is steady.
        double from, to;   // game seconds measured between
        bool radius;       // measure the turning radius (m) between, else the heading change (degrees)
        // Both limits are inclusive. Heading changes are signed, positive to the right, which is
        // why the left tap has negative limits.
        double low, high;
    };
    // The radius limits follow from wheelbase / tan(lock): 6 / tan 32 is about 9.6 m, 33 degrees
    // gives 9.2 and 29 gives 10.8, all within 9 to 12. At 60 km/h about a third of the lock is
    // left, 10.6 degrees, and 6 / tan 10.6 is about 32 m, within 27 to 40.
    const Case cases[] = {
        {"0.2 s full-steer tap at 60 km/h", "",
         R"({"frame": 1, "do": "drive", "throttle": 1}, {"at": 8, "do": "drive", "steer": 1},
            {"at": 8.2, "do": "drive", "steer": 0})",
         7.9, 10, false, 2, 5},
        {"0.5 s tap at 60 km/h stays a lane change", "",
         R"({"frame": 1, "do": "drive", "throttle": 1}, {"at": 8, "do": "drive", "steer": 1},
            {"at": 8.5, "do": "drive", "steer": 0})",
         7.9, 10, false, 6, 16},
        {"full lock held at walking pace", R"(, "topSpeed": 5)",
         R"({"frame": 1, "do": "drive", "throttle": 1, "steer": 1})", 4, 12, true, 9, 12},
        // The garage's nimblest and stiffest buses.
        {"a 33 degree lock at walking pace", R"(, "topSpeed": 5, "steerAngle": 33)",
         R"({"frame": 1, "do": "drive", "throttle": 1, "steer": 1})", 4, 12, true, 9, 12},
        {"a 29 degree lock at walking pace", R"(, "topSpeed": 5, "steerAngle": 29)",
         R"({"frame": 1, "do": "drive", "throttle": 1, "steer": 1})", 4, 12, true, 9, 12},
        {"a 0.2 s tap at 60 km/h with a 33 degree lock", R"(, "steerAngle": 33)",
         R"({"frame": 1, "do": "drive", "throttle": 1}, {"at": 8, "do": "drive", "steer": 1},
            {"at": 8.2, "do": "drive", "steer": 0})",
         7.9, 10, false, 2, 5},
        {"a tap to the left mirrors it", "",
         R"({"frame": 1, "do": "drive", "throttle": 1}, {"at": 8, "do": "drive", "steer": -1},
            {"at": 8.2, "do": "drive", "steer": 0})",
         7.9, 10, false, -5, -2},
        {"full lock held at 60 km/h turns about three times wider", "",
         R"({"frame": 1, "do": "drive", "throttle": 1}, {"at": 8, "do": "drive", "steer": 1})", 10, 13, true,
         27, 40},
        {"the on-screen wheel takes the same lock limit", R"(, "controlScheme": 1)",
         R"({"frame": 1, "do": "drive", "throttle": 1}, {"at": 8, "do": "drive", "steer": 1})", 10, 13, true,
         27, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world starts game time and the trace from the beginning, so the times in the steps
        // fit and no pose of the previous case is measured.
        MakeWorld();
        engine::InstallPhysics(*world);
        input = &engine::InstallInput(*world);
        // The extra fields come last on purpose: topSpeed 5 or steerAngle 33 repeats a key set
        // just before, and these cases count on the later value winning.
        ASSERT_EQ(LoadText(std::string(R"({"objects": [{"name": "Bus", "components": [
               {"type": "Rigidbody", "mass": 8000}, {"type": "BoxCollider", "size": [2.5, 3, 10]},
               {"type": "VehicleController", "topSpeed": 60, "wheelbase": 6, "steerAngle": 32, "engineRunning": true,
                "acceptInput": true)") +
                           c.extra + "}]}]}"),
                  "");
        auto& runner = world->AddSystem<engine::ScriptRunner>();
        // Both sets of verbs must be known before LoadText, which checks the steps: drive comes
        // with the input verbs, probe with the physics ones.
        engine::RegisterInputScriptVerbs(runner);
        engine::RegisterPhysicsScriptVerbs(runner);
        std::string error;
        ASSERT_TRUE(runner.LoadText(
            std::string(R"([{"frame": 1, "do": "probe", "object": "Bus", "every": 1}, )") + c.steps + "]",
            "handling.json", error))
            << error;
        runner.Attach(*world);
        // Runs slightly past the window so that its end is sampled too.
        StepSeconds(c.to + 0.1);
        ASSERT_FALSE(runner.Failure()) << *runner.Failure();

        // Heading unwrapped over the window; radius as speed over yaw rate, averaged.
        double heading = 0, last = 0, speed = 0;
        int samples = 0;
        bool first = true;
        for (const auto& e : Events("pose")) {
            const double t = e["t"];
            if (t < c.from || t > c.to) continue;
            const double h = e["heading"];
            // The remainder brings a step into -180 to 180, so going from 359 to 1 counts as +2
            // and not -358. The first sample has nothing to be compared with and adds nothing.
            if (!first) heading += std::remainder(h - last, 360.0);
            first = false;
            last = h;
            speed += double(e["speed"]);
            ++samples;
        }
        ASSERT_GT(samples, 10);
        // At 5 km/h, or 1.39 m/s, a heading change of 66 degrees in 8 s is 0.145 rad/s, which
        // gives a radius of about 9.6 m. The absolute value makes left and right turns measure
        // alike.
        const double measured =
            c.radius ? (speed / samples) / (std::abs(heading) * engine::kDegToRad / (c.to - c.from))
                     : heading;
        EXPECT_GE(measured, c.low);
        EXPECT_LE(measured, c.high);
    }
}

TEST_F(VehicleTest, ProbeWritesPoseEveryNFramesUntilStopped) {
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Bus", "rotation": [0, 90, 0], "components": [
        {"type": "Rigidbody"}, {"type": "VehicleController", "engineRunning": true, "acceptInput": true}]},
        {"name": "Sign", "position": [1, 2, 3]}]})"),
              "");
    auto& runner = world->AddSystem<engine::ScriptRunner>();
    engine::RegisterInputScriptVerbs(runner);
    engine::RegisterPhysicsScriptVerbs(runner);
    std::string error;
    ASSERT_TRUE(runner.LoadText(R"([
        {"frame": 1, "do": "drive", "throttle": 1},
        {"frame": 1, "do": "probe", "object": "Bus", "every": 30},
        {"frame": 1, "do": "probe", "object": "Sign", "every": 60},
        {"frame": 100, "do": "probe", "object": "Bus", "every": 0}
    ])",
                                "probe.json", error))
        << error;
    runner.Attach(*world);
    StepFrames(200);
    ASSERT_FALSE(runner.Failure()) << *runner.Failure();
    std::vector<std::int64_t> busFrames;
    for (const auto& e : Events("pose")) {
        // Both probes write to the same trace, so the events are told apart by object name.
        if (e["object"] == "Bus") {
            busFrames.push_back(e["frame"]);
            EXPECT_NEAR(double(e["heading"]), 90.0, 1e-3);
            EXPECT_NEAR(double(e["position"][2]), 0.0, 1e-3) << e; // east, without drifting
            // 3 m/s² from rest: the probe's speed is the body's.
            EXPECT_NEAR(double(e["speed"]), 3.0 * (double(e["t"]) - kFrame), 0.1) << e;
        } else {
            EXPECT_EQ(e["position"], nlohmann::json::parse("[1,2,3]"));
            EXPECT_EQ(e["speed"], 0);
        }
    }
    // The next sample would fall on frame 121, but the period of 0 set at frame 100 ends the probe
    // first.
    EXPECT_EQ(busFrames, (std::vector<std::int64_t>{1, 31, 61, 91}));
    EXPECT_EQ(Events("pose").size(), 4u + 4u); // Sign at 1, 61, 121, 181

    // A probe on a missing object fails its step; a negative period fails the load.
    engine::ScriptRunner bad;
    engine::RegisterPhysicsScriptVerbs(bad);
    // The runner has no world here, so the error must come from checking the field and not from
    // looking for the object.
    EXPECT_FALSE(bad.LoadText(R"([{"do": "probe", "object": "Bus", "every": -1}])", "bad.json", error));
    EXPECT_NE(error.find("\"every\""), std::string::npos) << error;
    MakeWorld();
    engine::InstallPhysics(*world);
    ASSERT_EQ(LoadText(R"({"objects": []})"), "");
    auto& missing = world->AddSystem<engine::ScriptRunner>();
    engine::RegisterPhysicsScriptVerbs(missing);
    // An unknown object still loads: names are looked up when the step runs, so the failure shows
    // only after stepping.
    ASSERT_TRUE(missing.LoadText(R"([{"do": "probe", "object": "Nobody", "every": 5}])", "m.json", error));
    missing.Attach(*world);
    StepFrames(2);
    ASSERT_TRUE(missing.Failure());
    EXPECT_NE(missing.Failure()->find("Nobody"), std::string::npos);
}

TEST_F(VehicleTest, LockNarrowsWithSpeed) {
    LoadBus();
    const VehicleController& v = Vehicle();
    EXPECT_FLOAT_EQ(v.LockAt(0), v.steerAngle);
    EXPECT_FLOAT_EQ(v.LockAt(-5), v.steerAngle); // reversing at walking pace: full lock too
    // LoadBus sets no steerAngle, so the check is made as a share of the controller's own value.
    EXPECT_NEAR(v.LockAt(60) / v.steerAngle, 0.33f, 1e-4f);
    EXPECT_LT(v.LockAt(30), v.LockAt(20));
    EXPECT_GT(v.LockAt(30), v.LockAt(60));
    // A NaN speed falls back to the full lock. NaN compares equal to nothing, so letting it
    // through would fail here.
    EXPECT_FLOAT_EQ(v.LockAt(NAN), v.steerAngle);
}

} // namespace
