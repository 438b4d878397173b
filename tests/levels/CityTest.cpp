// The city the levels are routes through: traffic that yields at a junction.

#include "characters/AI.h"
#include "engine/physics/PathFollower.h"
#include "engine/physics/Physics.h"
#include "support/GameFixture.h"

#include <string>

namespace {

using testing_support::GameFixture;

class CityTest : public GameFixture {};

TEST_F(CityTest, ACarCrossingAJunctionHoldsWhileTheBusStandsInItsWayAndDrivesOnAfterwards) {
    Play({{"Levels", "1"}, {"Bus", "0"}});
    // Level 1's car rounds the block east along Market Row, then north up Police Avenue; the bus stands
    // across its lane in the junction.
    const std::string carPath = "Levels/Level1/Traffic/block1/block1car1";
    auto& car = Object(carPath);
    const engine::Vec3 junction{1000, 0, 150};
    auto& bus = Object("Buses/Bus0");
    bus.SetPose({junction.x - 6, 0, junction.z - 2.5f}, engine::Quat::Identity());
    ASSERT_TRUE(RunUntil([&] { return Seen({{"kind", "path"}, {"object", carPath}, {"state", "pause"}}); }, 60))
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
