// The whole game from the boot scene: profile skipped, garage, level selection, then every level by
// autopilot, each completed and followed by Next, until the menu opens the level selection after the last
// one.

#include "support/SimRunnerFixture.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

class WholeGameRunnerTest : public testing_support::SimRunnerFixture {};

TEST_F(WholeGameRunnerTest, EveryLevelCompletedOneAfterAnotherByAutopilot) {
    const std::string trace = (dir / "trace.jsonl").string();
    // Exit code 0 already says that the script ran to its end with its expectations met, because
    // leftover steps and failed expectations both end with 4.
    ASSERT_EQ(Run("--quiet --seconds 3000 --trace " + trace + " --script " + std::string(BUSLINE_ASSETS_DIR) +
                  "/scripts/full-game.json"),
              0)
        << Err();
    std::vector<Json> events;
    // The trace holds one JSON object per line. Json::parse throws on a malformed line, so a trace
    // cut off in the middle fails the test.
    std::istringstream lines(Read(trace));
    for (std::string line; std::getline(lines, line);)
        events.push_back(Json::parse(line));

    // Split the run at each gameplay scene: one level each.
    std::vector<std::vector<Json>> levels;
    // These totals cover the whole run, unlike the counters further down, which start again for
    // each level.
    int points = 0, storedPoints = 0, level1 = 0;
    bool levelSelectionAtTheEnd = false;
    for (const Json& e : events) {
        // The kind is tested first because [] on a const object needs the key to exist, and the
        // other keys depend on the kind. The GamePlay event opens a list and then goes into it,
        // and events before the first level go nowhere. GamePlay, autopilot, MainMenu, GamePlay
        // gives lists of three and one, so the menu visit counts for the level before it.
        if (e["kind"] == "scene" && e["name"] == "GamePlay") levels.emplace_back();
        if (!levels.empty()) levels.back().push_back(e);
        if (e["kind"] == "autopilot") points += e["points"].get<int>();
        // Later writes replace earlier ones, so the last stored value is what remains after the
        // loop.
        if (e["kind"] == "prefs" && e["op"] == "set" && e["key"] == "Points") storedPoints = e["value"];
        if (e["kind"] == "prefs" && e["op"] == "set" && e["key"] == "Level1") level1 = e["value"];
        // The last change decides: a panel that opened and closed again would leave this false.
        if (e["kind"] == "active" && e["path"] == "Canvas/LevelSelectionPannel")
            levelSelectionAtTheEnd = e["value"].get<bool>();
    }
    ASSERT_EQ(levels.size(), 10u);
    for (std::size_t n = 0; n < levels.size(); ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        int autopilot = 0, complete = 0, fail = 0, completeEvents = 0, next = 0, menu = 0;
        for (const Json& e : levels[n]) {
            if (e["kind"] == "autopilot") {
                ++autopilot;
                // Levels are numbered from 0 in the trace, so the first list must report level 0.
                EXPECT_EQ(e["level"], n);
                EXPECT_EQ(e["result"], "completed");
                EXPECT_LT(e["time"].get<double>(), 300) << "inside the countdown";
                EXPECT_EQ(e["hits"], 0);
            }
            if (e["kind"] == "active" && e["value"] == true) {
                complete += e["path"] == "Canvas/Complet_Pannel" ? 1 : 0;
                fail += e["path"] == "Canvas/FailPannel" ? 1 : 0;
            }
            // value() supplies a default for an analytics event that carries no name.
            if (e["kind"] == "analytics" && e.value("name", "") == "LEVEL COMPLETE FUNCTION CALLED")
                ++completeEvents;
            if (e["kind"] == "prefs" && e["op"] == "set" && e["key"] == "Next" && e["value"] == 1) ++next;
            if (e["kind"] == "scene" && e["name"] == "MainMenu") ++menu;
        }
        EXPECT_EQ(autopilot, 1);
        EXPECT_EQ(complete, 1);
        EXPECT_EQ(fail, 0);
        EXPECT_EQ(completeEvents, 1);
        EXPECT_EQ(next, 1) << "Next pressed once";
        EXPECT_EQ(menu, 1) << "and back through the menu";
    }
    // This holds only while the run starts without points and spends none on the way.
    EXPECT_EQ(storedPoints, points) << "the stored points are what the ten levels added";
    EXPECT_GT(points, 0);
    // The menu stores 1 at its first start; each of the ten completions adds one.
    EXPECT_EQ(level1, 11);
    EXPECT_TRUE(levelSelectionAtTheEnd) << "after the last level the menu opens the level selection";
}

} // namespace
