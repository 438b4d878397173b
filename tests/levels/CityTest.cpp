// The city the levels are routes through: solid buildings, traffic that yields at a junction.

#include "characters/AI.h"
#include "engine/input/Input.h"
#include "engine/physics/PathFollower.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Vehicle.h"
#include "support/GameFixture.h"

#include <cmath>
#include <string>

namespace {

using testing_support::GameFixture;

class CityTest : public GameFixture {};

TEST_F(CityTest, TheBusStopsAgainstABuilding) {
    Play({{"Levels", "0"}, {"Bus", "0"}});
    // Across Police Avenue at full throttle, into the police station's front, 10 m west of the avenue's
    // middle.
    auto& bus = Object("Buses/Bus0");
    bus.SetPose({4, 0, 4}, engine::Quat::Euler(0, -90, 0));
    auto& vehicle = Get<engine::VehicleController>("Buses/Bus0");
    vehicle.StartEngine();
    vehicle.SetAcceptInput(true);
    engine::DriveInput full;
    full.throttle = 1;
    World().GetSystem<engine::InputSystem>()->SetDrive(full);
    StepSeconds(6);
    EXPECT_TRUE(Seen({{"kind", "contact"},
                      {"object", "Buses/Bus0"},
                      {"other", "Environment/City/PoliceStation"},
                      {"type", "solid"}}));
    // The bus's front (5.5 m ahead of its middle) stands at the wall, not in it.
    EXPECT_GT(bus.Position().x, -10 + 5.5f - 0.3f);
    EXPECT_LT(bus.Position().x, -10 + 5.5f + 0.5f) << "it got there";
    EXPECT_LT(std::abs(vehicle.Speed()), 0.5f);
}

TEST_F(CityTest, ACarCrossingAJunctionHoldsWhileTheBusStandsInItsWayAndDrivesOnAfterwards) {
    Play({{"Levels", "1"}, {"Bus", "0"}});
    // Level 1's car rounds the block east along Market Row, then north up Police Avenue; the bus stands
    // across its lane in the junction.
    const std::string carPath = "Levels/Level1/Traffic/block1/block1car1";
    auto& car = Object(carPath);
    const engine::Vec3 junction{0, 0, 150};
    auto& bus = Object("Buses/Bus0");
    bus.SetPose({junction.x - 6, 0, junction.z - 2.5f}, engine::Quat::Identity());
    ASSERT_TRUE(RunUntil(
        [&] {
            return Seen({{"kind", "path"}, {"object", carPath}, {"state", "pause"}});
        },
        60))
        << "the car reached the bus and held";
    const auto& ai = Get<AI>(carPath);
    EXPECT_FALSE(ai.isPause);
    const engine::Vec3 held = car.Position();
    StepSeconds(3);
    EXPECT_LT(engine::Distance(car.Position(), held), 0.01f) << "held while the bus is in the way";

    bus.SetPose({junction.x - 60, 0, junction.z + 60}, engine::Quat::Identity());
    const std::size_t from = Mark();
    StepSeconds(7);
    EXPECT_TRUE(Seen({{"kind", "path"}, {"object", carPath}, {"state", "resume"}}, from));
    EXPECT_TRUE(ai.isPause) << "driving again";
    EXPECT_GT(engine::Distance(car.Position(), held), 1.0f);
}

} // namespace
