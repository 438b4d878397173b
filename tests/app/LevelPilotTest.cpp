// The autopilot plays levels of the gameplay scene through the driving inputs.

#include "app/common/LevelPilot.h"

#include "engine/physics/PathFollower.h"
#include "engine/physics/Vehicle.h"
#include "frontend/MainMenu.h"
#include "frontend/VehicleFigures.h"
#include "support/GameFixture.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using testing_support::GameFixture;

class LevelPilotTest : public GameFixture {
public:
    app::LevelPilot& Pilot() { return *World().GetSystem<app::LevelPilot>(); }

    /// Plays `level` by autopilot to its outcome (at most 15 game minutes).
    app::LevelResult PlayLevel(int level, int bus = -1) {
        Play({{"Levels", std::to_string(level)}, {"Bus", std::to_string(bus < 0 ? level % 4 : bus)}});
        Pilot().SetActive(true);
        EXPECT_TRUE(RunUntil([&] { return Pilot().Finished(); }, 15 * 60)) << "level " << level;
        return Pilot().Results().empty() ? app::LevelResult{} : Pilot().Results().back();
    }
};

TEST_F(LevelPilotTest, ParksOnEveryStationWithinTheThresholdsAndCompletes) {
    struct Case {
        int level;
        std::vector<std::string> stations;
    };
    const Case cases[] = {{0, {"Pickup", "Dropoff"}}, {6, {"Pickup", "Pickup2", "Dropoff"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const app::LevelResult result = PlayLevel(c.level);
        EXPECT_TRUE(result.completed);
        EXPECT_GT(result.points, 0);
        EXPECT_EQ(result.hits, 0);
        EXPECT_LT(result.gameTime, 300);
        const auto& approaches = Pilot().Approaches();
        ASSERT_EQ(approaches.size(), c.stations.size());
        for (std::size_t i = 0; i < approaches.size(); ++i) {
            EXPECT_EQ(approaches[i].stop, c.stations[i]);
            // Well inside the station's 0.1 m and 5 degrees.
            EXPECT_LT(approaches[i].lateral, 0.03f) << approaches[i].stop;
            EXPECT_LT(approaches[i].angle, 1.0f) << approaches[i].stop;
        }
        // The station handler, not the autopilot, decides that the bus stands on the marker.
        EXPECT_EQ(Matching({{"kind", "station"}, {"event", "park"}}).size(), c.stations.size());
    }
}

TEST_F(LevelPilotTest, RunsAreTheSameToTheByte) {
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run) {
        PlayLevel(3);
        const auto& lines = World().Trace().Lines();
        if (run == 0) {
            first.assign(lines.begin(), lines.end());
            continue;
        }
        ASSERT_EQ(lines.size(), first.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], first[i]) << "line " << i;
    }
}

TEST_F(LevelPilotTest, HoldsBackForACarStandingInItsLaneAndGoesOnOnceItHasGone) {
    Play({{"Levels", "4"}});
    Pilot().SetActive(true);
    // Level 4 runs north from its start; a car stands across the lane 60 m on.
    auto& car = Object("Levels/Level4/Traffic/lane1/car1");
    car.GetComponent<engine::PathFollower>()->Stop();
    car.SetPose({4000, 0, 60}, engine::Quat::Euler(0, 90, 0));
    auto& bus = Object("Buses/Bus0");
    ASSERT_TRUE(RunUntil([&] { return bus.Position().z > 20; }, 60));
    StepSeconds(20);
    const auto& vehicle = Get<engine::VehicleController>("Buses/Bus0");
    EXPECT_NEAR(vehicle.Speed(), 0, 0.05f) << "waiting";
    EXPECT_GT(60 - bus.Position().z, 5.5f + 1.0f + 2) << "short of the car, not touching it";
    EXPECT_FALSE(Seen({{"kind", "contact"}, {"type", "solid"}})) << "no bump";

    car.SetActive(false);
    ASSERT_TRUE(RunUntil([&] { return Pilot().Finished(); }, 10 * 60));
    EXPECT_TRUE(Pilot().Results().back().completed);
}

TEST_F(LevelPilotTest, TheCautiousDriverStaysUnderThirtyReactsASecondLateAndStillCompletes) {
    const app::LevelResult quick = PlayLevel(0, 0);
    Play({{"Levels", "0"}, {"Bus", "0"}});
    Pilot().SetCautious(true);
    Pilot().SetActive(true);
    const auto& vehicle = Get<engine::VehicleController>("Buses/Bus0");
    float fastest = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            fastest = std::max(fastest, vehicle.SpeedKmh());
            return Pilot().Finished();
        },
        15 * 60));
    const app::LevelResult careful = Pilot().Results().back();
    EXPECT_TRUE(careful.completed);
    EXPECT_EQ(careful.points, quick.points);
    EXPECT_LE(fastest, 30.5f);
    EXPECT_GT(careful.gameTime, quick.gameTime * 1.2);
    const auto closed = FirstAt(Active("Canvas/Instructon_Panel", false));
    const auto engine = FirstAt({{"kind", "vehicle"}, {"object", "Buses/Bus0"}, {"engine", true}});
    ASSERT_TRUE(closed && engine);
    EXPECT_GE(*engine - *closed, 1.0 - kFrame) << "the engine starts a reaction after the clock does";
}

TEST_F(LevelPilotTest, TheFourBusesDriveDifferentlyEachCompletesLevelZeroAndTheGarageShowsTheirFigures) {
    using Figures = std::array<float, 4>; // top speed, acceleration, steering lock, brakes
    std::vector<Figures> driven;
    for (int bus = 0; bus < 4; ++bus) {
        SCOPED_TRACE("bus " + std::to_string(bus));
        const app::LevelResult result = PlayLevel(0, bus);
        EXPECT_TRUE(result.completed);
        EXPECT_GT(result.points, 0);
        const auto& v = Get<engine::VehicleController>("Buses/Bus" + std::to_string(bus));
        driven.push_back({v.topSpeed, v.acceleration, v.steerAngle, v.brake});
    }
    for (std::size_t a = 0; a < driven.size(); ++a) {
        for (std::size_t b = a + 1; b < driven.size(); ++b) {
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_NE(driven[a][k], driven[b][k]) << "buses " << a << " and " << b << ", figure " << k;
        }
    }

    ASSERT_TRUE(World().LoadSceneNow("MainMenu")) << World().LastFailure();
    Step(2);
    auto* menu = MainMenu::_Instance.get();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->Vehicle.size(), driven.size());
    for (std::size_t bus = 0; bus < driven.size(); ++bus) {
        const auto* shown = menu->Vehicle[bus]->GetComponent<VehicleFigures>();
        ASSERT_TRUE(shown) << bus;
        EXPECT_EQ((Figures{shown->topSpeed, shown->acceleration, shown->steerAngle, shown->brake}),
                  driven[bus])
            << "the garage shows what bus " << bus << " drives like";
    }
    Object("Canvas/VehicleSelectionPannel").SetActive(true);
    Step();
    EXPECT_EQ(Get<engine::Text>("Canvas/VehicleSelectionPannel/Figures").GetText(),
              menu->Vehicle[0]->GetComponent<VehicleFigures>()->Readout());
}

} // namespace
