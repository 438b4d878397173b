// busline-sim playing the whole loop through the menu: boot, the profile chain, the garage intro, the
// garage, mode and level selection, a level, Next straight into the following level, Home back to the menu.

#include "support/SimRunnerFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// Runs the simulator once, turns its trace file into JSON events and checks that a list of
// expected events occurs in that order. `events` keeps the trace's own order, and every index that
// Find returns points into it, so it must not change once indices have been taken.
class MenuRunnerTest : public testing_support::SimRunnerFixture {
public:
    std::vector<Json> events;

    // Adds to `events` without clearing it, so it belongs once in a test, after the run that
    // writes trace.jsonl. Each line is parsed as a JSON document of its own; one that is not JSON
    // throws and fails the test.
    void ReadTrace() {
        std::istringstream lines(Read(dir / "trace.jsonl"));
        for (std::string line; std::getline(lines, line);)
            events.push_back(Json::parse(line));
    }
    // A subset test: every key of `match` must be in the event with an equal value, while further
    // fields such as "t" are ignored. The contains check comes first because reading a missing key
    // of a const Json is not allowed.
    static bool Matches(const Json& event, const Json& match) {
        for (const auto& [key, value] : match.items())
            if (!event.contains(key) || event[key] != value) return false;
        return true;
    }
    /// Index of the first event from `from` on that matches, or events.size().
    std::size_t Find(const Json& match, std::size_t from) const {
        while (from < events.size() && !Matches(events[from], match))
            ++from;
        return from;
    }
    static Json Active(const std::string& path, bool value) {
        return {{"kind", "active"}, {"path", path}, {"value", value}};
    }
    static Json Scene(const std::string& name) { return {{"kind", "scene"}, {"name", name}}; }
    static Json Pref(const std::string& key, int value) {
        return {{"kind", "prefs"}, {"op", "set"}, {"key", key}, {"value", value}};
    }
    static Json Event(const std::string& name) {
        return {{"kind", "analytics"}, {"call", "logEvent"}, {"name", name}};
    }
};

TEST_F(MenuRunnerTest, TheWholeLoopPlaysFromBootToALevelAndBack) {
    const std::string script = std::string(BUSLINE_ASSETS_DIR) + "/scripts/menu-loop.json";
    ASSERT_EQ(Run("--seconds 150 --quiet --trace " + (dir / "trace.jsonl").string() + " --script " + script),
              0)
        << Err();
    ReadTrace();

    // Each step of the loop, in order; `at` holds where each was found.
    const std::vector<Json> steps = {
        Scene("Boot"),
        Scene("MainMenu"),
        Active("Canvas/YourDataPanel", true),
        Active("Canvas/EnterYourNamePanel", true),
        Active("Canvas/SelectAvatarSelectionPanel", true),
        Active("Canvas/EnterCompanyNamePanel", true),
        Active("Canvas/SelectCompanyLogoPanel", true),
        Active("Canvas/SelectCountrySelectionPanel", true),
        Active("Canvas/DrivingLicencePanel", true),
        Active("Garage", true),
        Active("Canvas/MainMenuPannel", true),
        Event("User_Clicked_Play_Button"),
        Pref("Bus", 1),
        Pref("Bus", 0),
        Active("Canvas/ModeSelectionPane", true),
        Event("User_Clicked_Vehicle_Selection_Button"),
        Active("Canvas/LevelSelectionPannel", true),
        Pref("Levels", 0),
        Scene("GamePlay"),
        Active("Levels/Level0", true),
        Pref("Level1", 2),
        Pref("Next", 1),
        Scene("MainMenu"),
        Pref("Levels", 1),
        Event("User_Entered_Main_Menu"),
        Scene("GamePlay"),
        Active("Levels/Level1", true),
        Event("USER CLICKED HOME BTN"),
        Scene("MainMenu"),
        Active("Canvas/PrivacyPanel", false),
        Active("Canvas/MainMenuPannel", true),
        {{"kind", "quit"}},
    };
    std::vector<std::size_t> at;
    std::size_t from = 0;
    // The search resumes just after the last hit, so other events may lie between two steps but no
    // event can serve twice: the repeated Scene("MainMenu") steps need separate scene loads.
    for (const Json& step : steps) {
        const std::size_t found = Find(step, from);
        ASSERT_LT(found, events.size()) << "missing, or out of order: " << step.dump();
        at.push_back(found);
        from = found + 1;
    }
    // Takes a position in `steps`, not in `events`: 9 is the Garage step, 10 the main menu panel
    // after it. A step added or removed shifts these numbers and the at[...] ones below.
    auto time = [&](std::size_t step) { return events[at[step]]["t"].get<double>(); };
    EXPECT_NEAR(time(1), 2.0, 0.02) << "the boot scene hands over after 2 s";
    EXPECT_NEAR(time(10) - time(9), 20.0, 0.02) << "the garage intro lasts 20 s";
    EXPECT_NEAR(time(18) - time(17), 1.5, 0.02) << "the level loads 1.5 s after its choice";

    // Next goes on to the following level without showing the menu.
    EXPECT_EQ(Find(Active("Canvas/MainMenuPannel", true), at[22]), at[30]);
    // From the second GamePlay load on, Find must run off the end, so the later return by Home
    // logs no such event.
    EXPECT_EQ(Find(Event("User_Entered_Main_Menu"), at[25]), events.size()) << "only on the Next path";
}

} // namespace
