// Stations on level 0 (pick-up, drop-off) and level 4 (fuel point): parking, the scenes that follow, the
// gauge, and a marker that goes away.

#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Vehicle.h"
#include "engine/ui/Slider.h"
#include "engine/view/ChaseCamera.h"
#include "engine/view/DebugDraw.h"
#include "levels/BoxCollision.h"
#include "levels/GameManager.h"
#include "levels/GamePlay.h"
#include "support/GameFixture.h"

#include <cmath>
#include <optional>
#include <string>

namespace {

using testing_support::GameFixture;
using Json = nlohmann::json;

using testing_support::kBus;
// Places a bus by hand in the volumes of stations and checks what follows, mostly by reading the
// recorded events with their times. A test starts a level, puts the bus at a chosen gap and angle
// from a marker, steps the game, and then compares the station's flags, the scene objects and the
// event trace with what it expects. Parking needs both the position and the rotation flag. Once it
// happens, a timed sequence runs, so those tests note the parking time and measure the rest from
// it.
const std::string kPickup = "Levels/Level0/Stations/Pickup";
const std::string kDrop = "Levels/Level0/Stations/Dropoff";
// An event can only land on a frame, so it may come up to one frame away from its nominal time.
// The small extra absorbs rounding in the subtraction of times.
constexpr double kTolerance = GameFixture::kFrame + 1e-6;

class StationsTest : public GameFixture {
public:
    // The body is made kinematic so that physics does not move the bus between steps. The engine
    // is started so that a station switching it off can be seen. A test that really drives has to
    // release the body again.
    void Start(const std::string& level, bool withAds = false) {
        Play({{"Levels", level}, {"Bus", "0"}}, withAds);
        Body().SetKinematic(true); // held where the test puts it
        Vehicle().StartEngine();
    }
    engine::GameObject& Bus() { return Object(kBus); }
    engine::Rigidbody& Body() { return *Bus().GetComponent<engine::Rigidbody>(); }
    engine::VehicleController& Vehicle() { return *Bus().GetComponent<engine::VehicleController>(); }
    BoxCollision& Station() { return Get<BoxCollision>(kBus); }
    /// Enters the station's volume at `dz` before its marker, turned by `yaw` degrees.
    void Enter(const std::string& station, float dz, float yaw) {
        const engine::Vec3 at = Object(station + "/Marker").Position();
        // Only the z gap varies: the bus shares the marker's x and sits at height 0, so dz 0.05
        // puts it 5 cm short on the low z side. The single step after this lets the station see
        // the new pose, which means parking can already have happened when Enter returns.
        Bus().SetPose({at.x, 0, at.z - dz}, engine::Quat::Euler(0, yaw, 0));
        Step();
    }
    /// Seconds after `parked` of the first event matching `match` from event number `from` on.
    std::optional<double> After(double parked, const Json& match, std::size_t from) {
        // Event times run on the world clock, so both the scene start and the parking time are
        // taken off. With a scene start at 2, parking at 1 and an event at 8, the result is 5. No
        // match gives an empty result, which callers check before comparing.
        auto found = Matching(match, from);
        if (found.empty()) return std::nullopt;
        return found.front()["t"].get<double>() - sceneStart - parked;
    }
    static Json Door(const char* flag) {
        return {{"kind", "anim"}, {"path", kBus + "/Door"}, {"name", flag}, {"value", true}};
    }
};

TEST_F(StationsTest, ParkingFlagsLatchAcrossFramesAndTheBusIsSnappedOntoTheMarker) {
    Start("0");
    // 0.05 m is inside the 0.1 m limit while 12 degrees is outside the 5 degree one, so exactly
    // one flag is set.
    Enter(kPickup, 0.05f, 12); // close enough, turned too far
    EXPECT_EQ(Station().objectToCompare.get(), &Object(kPickup + "/Marker"));
    EXPECT_TRUE(Station().positionMatched);
    EXPECT_FALSE(Station().rotationMatched);
    Step(5);
    EXPECT_TRUE(Object(kPickup + "/Marker").ActiveSelf()) << "not parked yet";

    Enter(kPickup, 0.8f, 3); // now aligned, though no longer close: the first flag holds
    EXPECT_TRUE(Station().rotationMatched);
    EXPECT_FALSE(Object(kPickup + "/Marker").ActiveSelf());
    // The marker is switched off, not destroyed, so its pose can still be read for the comparison.
    // Equality is exact here because the bus takes over the marker's pose rather than coming near
    // it.
    EXPECT_EQ(Bus().Position(), Object(kPickup + "/Marker").Position());
    EXPECT_EQ(Bus().Rotation(), Object(kPickup + "/Marker").Rotation());
    EXPECT_FALSE(Vehicle().EngineRunning());
    EXPECT_FALSE(Station().ispick);
}

TEST_F(StationsTest, ExactlyOnAThresholdDoesNotCount) {
    const engine::Quat turned = engine::Quat::Euler(0, 5, 0);
    const float angle = BoxCollision::ParkingAngle(engine::Quat::Identity(), turned);
    EXPECT_NEAR(angle, 5, 1e-3);
    EXPECT_EQ(BoxCollision::ParkingAngle(turned, turned), 0) << "a dot product above 0.999999 reads 0";
    // q and -q are one rotation.
    EXPECT_EQ(BoxCollision::ParkingAngle({0, 0, 0, 1}, {0, 0, 0, -1}), 0);

    const struct {
        float dz, yaw;
        bool position, rotation;
    } cases[] = {
        {0.1f, 0, false, true}, {0.0999f, 0, true, true}, {0, 5, true, false}, {0, 4.99f, true, true}};
    // The level starts anew for each row because the flags latch: a match in one row would
    // otherwise still read true in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dz) + " " + std::to_string(c.yaw));
        Start("0");
        const engine::GameObject& marker = Object(kPickup + "/Marker");
        // The thresholds set to exactly what this pose measures, for the cases on the line.
        const engine::Vec3 pose{marker.Position().x, 0, marker.Position().z - c.dz};
        const engine::Quat rotation = engine::Quat::Euler(0, c.yaw, 0);
        // Placing the bus at 0.1 m may measure a hair more or less in floats. Taking the threshold
        // from the same Distance call makes the two equal, so the row fails if the comparison
        // accepts equality. The 0.0999 row keeps the default threshold.
        if (c.dz == 0.1f) Station().positionThreshold = engine::Distance(pose, marker.Position());
        if (c.yaw == 5) Station().rotationThreshold = BoxCollision::ParkingAngle(rotation, marker.Rotation());
        Bus().SetPose(pose, rotation);
        Step();
        EXPECT_EQ(Station().positionMatched, c.position);
        EXPECT_EQ(Station().rotationMatched, c.rotation);
    }
}

TEST_F(StationsTest, PickupTimelineFromTheMomentOfParking) {
    Start("0");
    // The mark is taken before the bus enters, since the crowd sound at 0 s belongs to the parking
    // frame and a later mark would miss it.
    const std::size_t from = Mark();
    Enter(kPickup, 0, 0);
    // FirstAt counts from the scene start, as StepTo does, so the parking time can be used
    // directly as a base for both.
    const double parked = *FirstAt({{"kind", "station"}, {"event", "park"}});
    EXPECT_FALSE(Object("DriveCamera").ActiveSelf());
    EXPECT_FALSE(Object("Canvas/Controllerbuttons").ActiveSelf());
    EXPECT_TRUE(Object(kPickup + "/Cutscene").ActiveSelf());
    EXPECT_TRUE(Body().IsKinematic());
    // One second beyond the last row, so that all the events are in the trace by the time the loop
    // searches it.
    StepTo(parked + 19);
    const struct {
        const char* what;
        Json match;
        double at;
    } rows[] = {
        {"crowd", {{"kind", "audio"}, {"path", "Sounds/PeopleCrowd"}, {"op", "play"}}, 0},
        {"doors open", Door("OpenDoor"), 5},
        {"doors close", Door("CloseDoor"), 13},
        {"camera back", Active("DriveCamera", true), 18},
        {"controls back", Active("Canvas/Controllerbuttons", true), 18},
        {"cut-scene off", Active(kPickup + "/Cutscene", false), 18},
        {"seated passengers", Active(kBus + "/SitPassengers", true), 18},
        {"engine", {{"kind", "vehicle"}, {"object", kBus}, {"engine", true}}, 18},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto at = After(parked, r.match, from);
        ASSERT_TRUE(at);
        EXPECT_NEAR(*at, r.at, kTolerance);
    }
    EXPECT_FALSE(Body().IsKinematic()) << "the bus is free again";
    EXPECT_FALSE(Object("Canvas/Complet_Pannel").ActiveSelf());
}

TEST_F(StationsTest, DropoffTimelineEndsWithTheInterstitialThenTheCompletePanel) {
    Start("0", true);
    // The pick-up is skipped in this test, so the passengers are seated by hand. That gives the
    // drop-off something to switch off at 15 s.
    Object(kBus + "/SitPassengers").SetActive(true);
    const std::size_t from = Mark();
    Enter(kDrop, 0, 0);
    const double parked = *FirstAt({{"kind", "station"}, {"event", "park"}});
    EXPECT_TRUE(Object(kDrop + "/Cutscene/Passengers/Man").ActiveSelf())
        << "the passengers stand at the door";
    StepTo(parked + 16);
    const struct {
        const char* what;
        Json match;
        double at;
    } rows[] = {
        {"crowd", {{"kind", "audio"}, {"path", "Sounds/PeopleCrowd"}, {"op", "play"}}, 0},
        {"doors open", Door("OpenDoor"), 2},
        {"seated passengers gone", Active(kBus + "/SitPassengers", false), 15},
        {"doors close", Door("CloseDoor"), 15},
        {"cut-scene off", Active(kDrop + "/Cutscene", false), 15},
        {"complete", Active("Canvas/Complet_Pannel", true), 15},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto at = After(parked, r.match, from);
        ASSERT_TRUE(at);
        EXPECT_NEAR(*at, r.at, kTolerance);
    }
    // The doors' interstitial comes before the panel, and the panel asks for one of its own.
    std::vector<std::string> order;
    for (const auto& e : Events()) {
        // The window opens one second before the doors close at 15 s, which keeps an interstitial
        // shown earlier out of the order.
        if (e["t"].get<double>() - sceneStart < parked + 14) continue;
        if (e["kind"] == "ads" && e.value("call", "") == "show" && e.value("ad", "") == "interstitial")
            order.push_back("interstitial");
        if (e["kind"] == "active" && e["path"] == "Canvas/Complet_Pannel" && e["value"] == true)
            order.push_back("panel");
    }
    // More than two entries are allowed because the panel's own request may add another
    // interstitial. Only the first two decide the order.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "interstitial");
    EXPECT_EQ(order[1], "panel");
}

TEST_F(StationsTest, APickupDrivenThroughThenADropOffParkedOnRunsTheDropOff) {
    Start("0");
    // 3 m and 20 degrees miss both limits, so neither flag latches and ispick stays set when the
    // bus moves on to the drop-off.
    Enter(kPickup, 3, 20); // through the pick-up's volume without parking
    ASSERT_TRUE(Station().ispick);
    Enter(kDrop, 0, 0);
    EXPECT_TRUE(Object(kDrop + "/Cutscene").ActiveSelf());
    EXPECT_FALSE(Object(kPickup + "/Cutscene").ActiveSelf());
    EXPECT_TRUE(Object(kPickup + "/Marker").ActiveSelf()) << "the pick-up was never taken";
    // Parking happens within the step that Enter makes, so the clock read right after it serves as
    // the parking time.
    const double parked = World().Time().time - sceneStart;
    StepTo(parked + 16);
    EXPECT_TRUE(Object("Canvas/Complet_Pannel").ActiveSelf());
    EXPECT_FALSE(Seen(Active(kPickup + "/Cutscene", true))) << "no boarding scene ran";
}

TEST_F(StationsTest, AfterAnOutcomeTheBusCoastsToAStopAndNoStationStarts) {
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failed" : "completed");
        Start("0");
        // Start leaves the body held, and a held body would not pick up speed from the throttle.
        Body().SetKinematic(false);
        Vehicle().SetAcceptInput(true);
        auto& input = World().Service<engine::InputSystem>();
        input.SetDrive({1, 0, 0, false});
        StepSeconds(2);
        // This speed is the yardstick for the coasting check: with the throttle still held, a
        // later speed below it shows that the input is ignored.
        const float driving = Vehicle().SpeedKmh();
        ASSERT_GT(driving, 5);
        fail ? Get<GamePlay>("GamePlay").FailFun() : Get<GamePlay>("GamePlay").CompleteFun();
        Step();
        EXPECT_FALSE(Vehicle().AcceptInput());
        Get<GameManager>("GameManager").SetEngine(); // the start-engine button
        Step();
        EXPECT_FALSE(Vehicle().AcceptInput())
            << "starting the engine after the outcome gives no control back";
        StepSeconds(1);
        EXPECT_LT(Vehicle().SpeedKmh(), driving) << "the held throttle does nothing";
        StepSeconds(20);
        EXPECT_LT(Vehicle().SpeedKmh(), 0.5f) << "and the bus comes to a stop";

        // The bus is held again so that it stays at the pose set next during the five further
        // steps.
        Body().SetKinematic(true);
        const std::size_t mark = Mark();
        // 0.05 m and 0 degrees would pass both limits, so the outcome is the only thing left that
        // keeps the station from starting. The mark just before it leaves out sounds from the
        // drive.
        Enter(kPickup, 0.05f, 0);
        Step(5);
        EXPECT_FALSE(Station().ispick);
        EXPECT_TRUE(Object(kPickup + "/Marker").ActiveSelf());
        EXPECT_FALSE(Seen({{"kind", "station"}}, mark));
        EXPECT_FALSE(Seen({{"kind", "audio"}, {"op", "play"}}, mark)) << "no station sounds";
        // Releases the throttle held since the beginning of this pass.
        input.SetDrive({});
    }
}

TEST_F(StationsTest, GaugeRisesHalfAUnitPerRenderedFrameAndCompletesOneAndAHalfSecondsAfterFull) {
    Start("4");
    auto& gauge = Get<engine::Slider>("Canvas/FuelGauge");
    // The bus goes onto the fuel point itself, without a Marker child, so Enter is not used.
    Bus().SetPosition(Object("Levels/Level4/FuelPoint").Position());
    Step();
    ASSERT_TRUE(Station().fillslide);
    EXPECT_TRUE(Object("Canvas/FuelGauge").ActiveSelf());
    const float before = gauge.Value();
    // Frames of another length: the step is per frame, not per second.
    for (int i = 0; i < 10; ++i)
        game->Step(1.0 / 30);
    // Ten frames at half a unit each give 5, whatever their length.
    EXPECT_FLOAT_EQ(gauge.Value(), before + 5);
    ASSERT_TRUE(RunUntil([&] { return !Station().fillslide; }, 10));
    EXPECT_EQ(gauge.Value(), gauge.MaxValue());
    const double full = World().Time().time - sceneStart;
    EXPECT_FALSE(Object("Canvas/FuelGauge").ActiveSelf());
    EXPECT_TRUE(Object("Canvas/FuelText").ActiveSelf());
    EXPECT_FALSE(Body().IsKinematic());
    // A tenth of a second past the expected 1.5 s, enough for the panel's event to be recorded.
    StepTo(full + 1.6);
    auto complete = FirstAt(Active("Canvas/Complet_Pannel", true));
    ASSERT_TRUE(complete);
    EXPECT_NEAR(*complete - full, 1.5, kTolerance);
    EXPECT_FALSE(Object("Canvas/FuelText").ActiveSelf());
}

TEST_F(StationsTest, AMarkerDestroyedBeforeParkingEndsTheCheck) {
    Start("0");
    Enter(kPickup, 3, 20); // inside the volume, nowhere near parked
    ASSERT_TRUE(Station().objectToCompare);
    World().Destroy(Object(kPickup + "/Marker"));
    Step();
    // The station's reference turns empty once its object is destroyed, so the parking check has
    // nothing left to compare with.
    EXPECT_FALSE(Station().objectToCompare) << "reads empty";
    Bus().SetPose({0, 0, 240}, engine::Quat::Identity());
    Step(3);
    EXPECT_FALSE(Seen({{"kind", "station"}, {"event", "park"}}));
}

} // namespace

namespace {

TEST_F(StationsTest, TheDrivingCameraTurnsToTheMarkerTheBusRunsOntoInTheLastFifteenMetres) {
    Start("0");
    const auto& chase = Get<engine::ChaseCamera>("DriveCamera");
    engine::GameObject& marker = Object(kPickup + "/Marker");
    const engine::Vec3 at = marker.Position();
    struct Case {
        const char* name;
        engine::Vec3 offset;
        float yaw;
        bool focused;
    };
    const Case cases[] = {
        {"30 m before it", {0, 0, -30}, 0, false},
        {"14 m before it, lined up", {0, 0, -14}, 0, true},
        {"14 m before it, across its axis", {0, 0, -14}, 90, false},
        {"past it", {0, 0, 9}, 0, false},
        {"in its volume", {0, 0, -0.5f}, 8, true},
        {"past it once it waits: the bus must come back to it", {0, 0, 6}, 0, true},
    };
    // The rows share one scene and their order matters. The "in its volume" row makes the marker
    // wait for the bus, and that is why the last row is focused 6 m past it, while the earlier row
    // 9 m past it is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus().SetPose(at + c.offset, engine::Quat::Euler(0, c.yaw, 0));
        Step();
        EXPECT_EQ(chase.focus.get() == &marker, c.focused);
    }
    Enter(kPickup, 0, 0); // parked: the marker goes, and the camera lets go of it
    Step();
    EXPECT_FALSE(chase.focus.get());
}

TEST_F(StationsTest, TheParkingGuideIsPaintedOnlyWhileAMarkerWaits) {
    Start("0");
    engine::DebugDrawList list;
    // The same list is passed each time. Earlier calls fill it and the final check wants it empty,
    // so Paint has to replace the old contents rather than add to them.
    auto paint = [&] { World().Local<engine::DebugDraw>().Paint(World(), list); };
    paint();
    EXPECT_TRUE(list.boxes.empty() && list.readout.empty()) << "no marker waits at the start";

    Enter(kPickup, 0.05f, 12); // close enough, turned too far
    paint();
    ASSERT_EQ(list.boxes.size(), 5u) << "the ghost and its four outline strips";
    const engine::Vec3 marker = Object(kPickup + "/Marker").Position();
    EXPECT_NEAR(list.boxes[0].position.x, marker.x, 1e-4);
    EXPECT_NEAR(list.boxes[0].position.y, marker.y + 1.2f, 1e-4);
    EXPECT_TRUE(list.boxes[0].transparent);
    EXPECT_EQ(list.boxes[1].color, (engine::Color{1, 0.8f, 0.2f, 1})) << "not yet aligned: amber edges";
    ASSERT_EQ(list.readout.size(), 3u);
    EXPECT_EQ(list.readout[0].text, "Distance 0.05 m");
    EXPECT_EQ(list.readout[1].text, "Angle 12.0\xC2\xB0");
    // The gap is given along the bus's own axes. With the marker 0.05 m away in z and the bus
    // turned 12 degrees, ahead is 0.05 * cos 12 = 0.049 and sideways is 0.05 * sin 12 = 0.010,
    // which round to 0.05 and 0.01.
    EXPECT_EQ(list.readout[2].text, "0.05 m ahead, 0.01 m left") << "turned right of the marker's axis";
    EXPECT_EQ(list.readout[0].color, (engine::Color{0.2f, 0.9f, 0.3f, 1})) << "within 0.1 m";
    EXPECT_EQ(list.readout[1].color, (engine::Color{1, 1, 1, 1})) << "beyond 5 degrees";
    // Turned round (so it never parks), in front of and behind the marker: the readout says which way to go.
    Bus().SetPose(marker + engine::Vec3{0.3f, 0, 1.2f}, engine::Quat::Euler(0, 180, 0));
    Step();
    paint();
    ASSERT_EQ(list.readout.size(), 3u);
    // At a yaw of 180 the bus faces down the z axis and its right side points to lower x. The
    // marker lies at -0.3 in x and -1.2 in z from it, so it reads as right and ahead. In the next
    // pose both signs flip, giving left and behind.
    EXPECT_EQ(list.readout[2].text, "1.20 m ahead, 0.30 m right");
    Bus().SetPose(marker + engine::Vec3{-0.25f, 0, -2}, engine::Quat::Euler(0, 180, 0));
    Step();
    paint();
    EXPECT_EQ(list.readout[2].text, "2.00 m behind, 0.25 m left") << "facing the other way";

    Enter(kPickup, 0.0f, 0); // parked: both gaps closed, the station takes over
    paint();
    EXPECT_TRUE(list.boxes.empty() && list.readout.empty()) << "a parked bus has nothing left to line up";
}

} // namespace
