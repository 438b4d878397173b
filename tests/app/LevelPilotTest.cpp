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

// Plays whole levels in the game fixture with the autopilot at the wheel, and reads back its
// results and the trace.
class LevelPilotTest : public GameFixture {
public:
    // Looked up at each call and not kept, so a test may call Play again and still get the current
    // world's pilot. The pointer is not checked: a scene with the pilot in it must be running.
    app::LevelPilot& Pilot() { return *World().GetSystem<app::LevelPilot>(); }

    /// Plays `level` by autopilot to its outcome (at most 15 game minutes).
    app::LevelResult PlayLevel(int level, int bus = -1) {
        // Without a bus given, the level picks one: level 6 takes bus 2, since 6 % 4 is 2. Tests
        // that compare runs pass the bus themselves, so that it does not vary with the level.
        Play({{"Levels", std::to_string(level)}, {"Bus", std::to_string(bus < 0 ? level % 4 : bus)}});
        Pilot().SetActive(true);
        EXPECT_TRUE(RunUntil([&] { return Pilot().Finished(); }, 15 * 60)) << "level " << level;
        // A run that timed out has been reported but not ended, so the list may be empty here. The
        // default result avoids calling back() on it.
        return Pilot().Results().empty() ? app::LevelResult{} : Pilot().Results().back();
    }
};

TEST_F(LevelPilotTest, ParksOnEveryStationWithinTheThresholdsAndCompletes) {
    struct Case {
        int level;
        std::vector<std::string> stations;
    };
    // Stations are listed in the order the bus must stop at them, as each approach is compared by
    // its index.
    const Case cases[] = {{0, {"Pickup", "Dropoff"}}, {6, {"Pickup", "Pickup2", "Dropoff"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const app::LevelResult result = PlayLevel(c.level);
        EXPECT_TRUE(result.completed);
        EXPECT_GT(result.points, 0);
        EXPECT_EQ(result.hits, 0);
        EXPECT_LT(result.gameTime, 300);
        const auto& approaches = Pilot().Approaches();
        // Guards the loop below, which uses one index for both lists.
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

TEST_F(LevelPilotTest, BothDriversCompleteEveryLevelWithAllItsPointsAndTheSlackShrinks) {
    std::vector<double> slack;
    // Counted from the level files, so a new level is tested without a change here. At least two
    // are needed for the comparison of slack at the end.
    const int levels = app::CountLevelFiles(BUSLINE_ASSETS_DIR);
    ASSERT_GT(levels, 1);
    for (int level = 0; level < levels; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<std::string> problems;
        // Reads the level file apart from the running game, so the points and people expected
        // below do not come from the run being checked.
        const auto data = app::LoadLevel(app::LevelFile(BUSLINE_ASSETS_DIR, level), level, problems);
        ASSERT_TRUE(data);
        // Every coin and every gift on the way: 5 and 30 points.
        const int most =
            5 * static_cast<int>(data->checkpoints.size()) + 30 * static_cast<int>(data->gifts.size());

        // Bus 0 for both drivers and all levels, so differences in slack come from the levels and
        // not from the vehicle.
        const app::LevelResult quick = PlayLevel(level, 0);
        EXPECT_TRUE(quick.completed);
        // An exact match: ten coins and two gifts, say, make 50 + 60 = 110, and one missed coin
        // would leave 105.
        EXPECT_EQ(quick.points, most);
        EXPECT_EQ(quick.hits, 0);
        // Every station's people walk to its end: on at a pick-up, off and away at a drop-off.
        for (const app::LevelStation& station : data->stations) {
            const std::string people =
                "Levels/Level" + std::to_string(level) + "/Stations/" + station.id + "/Cutscene/Passengers";
            // Looks into the world the quick run has just left, so this has to come before the
            // next Play.
            const engine::GameObject& group = Object(people);
            // Without this, a station with no people would pass the loop below unchecked.
            ASSERT_GT(group.ChildCount(), 0u) << station.id;
            for (std::size_t i = 0; i < group.ChildCount(); ++i) {
                const std::string path = group.Child(i)->Path();
                EXPECT_TRUE(Seen({{"kind", "path"}, {"object", path}, {"state", "end"}})) << path;
            }
        }

        // Spelled out instead of using PlayLevel, because the cautious mode is set before the
        // pilot starts and the slower driver gets 20 minutes, not 15.
        Play({{"Levels", std::to_string(level)}, {"Bus", "0"}});
        Pilot().SetCautious(true);
        Pilot().SetActive(true);
        ASSERT_TRUE(RunUntil([&] { return Pilot().Finished(); }, 20 * 60));
        const app::LevelResult careful = Pilot().Results().back();
        EXPECT_TRUE(careful.completed) << "after " << careful.gameTime << " s of " << careful.countdown;
        EXPECT_EQ(careful.points, most);
        EXPECT_EQ(careful.hits, 0);
        // The share of the countdown left over: 240 s used of 300 gives 1 - 0.8 = 0.2.
        slack.push_back(1 - careful.gameTime / careful.countdown);
    }
    ASSERT_EQ(slack.size(), static_cast<std::size_t>(levels));
    // A new player has half the countdown to spare in the first level and a tenth in the last.
    EXPECT_NEAR(slack.front(), 0.5, 0.08);
    // Accepts a slack from 0.05 to 0.15, so even the careful driver may not come close to running
    // out of time.
    EXPECT_NEAR(slack.back(), 0.1, 0.05);
    // Strictly smaller: two neighbouring levels with equal slack fail as well.
    for (std::size_t i = 1; i < slack.size(); ++i)
        EXPECT_LT(slack[i], slack[i - 1]) << "level " << i;
}

TEST_F(LevelPilotTest, RunsAreTheSameToTheByte) {
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run) {
        PlayLevel(3);
        const auto& lines = World().Trace().Lines();
        if (run == 0) {
            // Copies the lines, because the second run plays in their place and `lines` is only a
            // reference to the world's trace.
            first.assign(lines.begin(), lines.end());
            continue;
        }
        // Equal lengths first, since the loop indexes both lists. It then stops at the first line
        // that differs, where the two runs part.
        ASSERT_EQ(lines.size(), first.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], first[i]) << "line " << i;
    }
}

TEST_F(LevelPilotTest, HoldsBackForACarStandingInItsLaneAndGoesOnOnceItHasGone) {
    Play({{"Levels", "4"}});
    Pilot().SetActive(true);
    // Level 4 runs east along Harbour Road from its start; a car stands across the lane 60 m on.
    const engine::Vec3 start = Object("Levels/Level4/StartingPoint").Position();
    auto& car = Object("Levels/Level4/Traffic/block1/block1car1");
    // Stopped before it is moved, or the follower would carry the car on along its path.
    car.GetComponent<engine::PathFollower>()->Stop();
    car.SetPose({start.x + 60, 0, start.z}, engine::Quat::Identity());
    auto& bus = Object("Buses/Bus0");
    // The bus must first get 20 m under way; otherwise a pilot that never set off would pass as
    // waiting.
    ASSERT_TRUE(RunUntil([&] { return bus.Position().x - start.x > 20; }, 60));
    StepSeconds(20);
    const auto& vehicle = Get<engine::VehicleController>("Buses/Bus0");
    EXPECT_NEAR(vehicle.Speed(), 0, 0.05f) << "waiting";
    // Measured between the two objects' positions, not their ends, so the gap must be more than
    // 8.5 m and not just above zero.
    EXPECT_GT(start.x + 60 - bus.Position().x, 5.5f + 1.0f + 2) << "short of the car, not touching it";
    EXPECT_FALSE(Seen({{"kind", "contact"}, {"type", "solid"}})) << "no bump";

    // Taking the car away is the only change, so finishing the level shows that it was what held
    // the bus back.
    car.SetActive(false);
    ASSERT_TRUE(RunUntil([&] { return Pilot().Finished(); }, 10 * 60));
    EXPECT_TRUE(Pilot().Results().back().completed);
}

TEST_F(LevelPilotTest, TheCautiousDriverStaysUnderThirtyReactsASecondLateAndStillCompletes) {
    const app::LevelResult quick = PlayLevel(0, 0);
    Play({{"Levels", "0"}, {"Bus", "0"}});
    Pilot().SetCautious(true);
    Pilot().SetActive(true);
    // Fetched after the second Play, so that it belongs to the careful run and not to the quick
    // one.
    const auto& vehicle = Get<engine::VehicleController>("Buses/Bus0");
    float fastest = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            // The condition doubles as a probe: it is asked again and again during the run, so the
            // highest speed on the way is kept and not just the last.
            fastest = std::max(fastest, vehicle.SpeedKmh());
            return Pilot().Finished();
        },
        15 * 60));
    const app::LevelResult careful = Pilot().Results().back();
    EXPECT_TRUE(careful.completed);
    EXPECT_EQ(careful.points, quick.points);
    EXPECT_LE(fastest, 30.5f);
    // At least a fifth slower: if the quick run took 100 s, this one must take more than 120.
    EXPECT_GT(careful.gameTime, quick.gameTime * 1.2);
    const auto closed = FirstAt(Active("Canvas/Instructon_Panel", false));
    const auto engine = FirstAt({{"kind", "vehicle"}, {"object", "Buses/Bus0"}, {"engine", true}});
    ASSERT_TRUE(closed && engine);
    // Both times fall on whole frames, so one frame less than the full second is accepted.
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
        // Copies the figures, since the next level played puts another bus on the road.
        driven.push_back({v.topSpeed, v.acceleration, v.steerAngle, v.brake});
    }
    // Each pair once: four buses give six pairs, and all four figures must differ in each, 24
    // comparisons in all.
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
        // Compared exactly, as the garage must carry the same settings and not rounded ones. The
        // outer parentheses keep the macro from splitting the braces at their commas.
        EXPECT_EQ((Figures{shown->topSpeed, shown->acceleration, shown->steerAngle, shown->brake}),
                  driven[bus])
            << "the garage shows what bus " << bus << " drives like";
    }
    // The panel has to be active, and a frame run, before its text is read; it then shows the
    // first vehicle.
    Object("Canvas/VehicleSelectionPannel").SetActive(true);
    Step();
    EXPECT_EQ(Get<engine::Text>("Canvas/VehicleSelectionPannel/Figures").GetText(),
              menu->Vehicle[0]->GetComponent<VehicleFigures>()->Readout());
}

} // namespace
