// The menu scene's start, panel navigation, ad breaks and the hand-over to the gameplay scene.

#include "frontend/MainMenu.h"

#include "engine/core/SceneLoader.h"
#include "engine/view/Animator.h"
#include "frontend/MenuFixture.h"
#include "support/SimRunnerFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// It adds nothing to the menu fixture; the separate type gives these tests their own suite name.
class MainMenuTest : public testing_support::MenuFixture {};

TEST_F(MainMenuTest, MenuStartCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> prefs;
        std::vector<std::string> activePanels, inactivePanels;
        std::vector<std::string> events;
        bool loadsGamePlay;
        int levels;
        // -1 means that the case does not pin the value. Those cases still get the general check
        // that "Level1" is at least 1.
        int level1 = -1; // the stored "Level1" after the start, where the case pins it
    };
    // "Next" asks for the level after "Levels": 3 is stored as 4, reported as button 4 and loaded.
    // From 8 it still reaches 9, but 9 has no successor, so "Levels" stays and the level selection
    // opens instead of the loading panel.
    const std::vector<Case> cases = {
        {"first start",
         {},
         {"Canvas/PrivacyPanel"},
         {"Canvas/MainMenuPannel", "Canvas/LoadingPannel"},
         {},
         false,
         0},
        {"Next after level 3",
         {{"Next", "1"}, {"Levels", "3"}, {"Level1", "5"}},
         {"Canvas/LoadingPannel"},
         {},
         {"User_Clicked_Level_Button4", "User_Entered_Main_Menu"},
         true,
         4},
        {"Next after the last level that has a next",
         {{"Next", "1"}, {"Levels", "8"}, {"Level1", "10"}},
         {"Canvas/LoadingPannel"},
         {},
         {"User_Clicked_Level_Button9", "User_Entered_Main_Menu"},
         true,
         9},
        {"a stored \"Level1\" of 0 is repaired",
         {{"Level1", "0"}, {"Levels", "2"}},
         {"Canvas/PrivacyPanel"},
         {"Canvas/MainMenuPannel"},
         {},
         false,
         2,
         1},
        {"Next after the last level",
         {{"Next", "1"}, {"Levels", "9"}, {"Level1", "10"}},
         {"Canvas/LevelSelectionPannel"},
         {"Canvas/MainMenuPannel", "Canvas/VehicleSelectionPannel", "Canvas/LoadingPannel"},
         {"User_Entered_Main_Menu"},
         false,
         9},
        {"Home",
         {{"Levels", "3"}, {"Level1", "5"}},
         {"Canvas/PrivacyPanel"},
         {"Canvas/MainMenuPannel"},
         {},
         false,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Menu(c.prefs);
        for (const auto& p : c.activePanels)
            EXPECT_TRUE(ActiveSelf(p)) << p;
        for (const auto& p : c.inactivePanels)
            EXPECT_FALSE(ActiveSelf(p)) << p;
        EXPECT_EQ(AnalyticsEvents(), c.events);
        // The request is used up by the start in every case; a "Next" left at 1 would advance the
        // level again on the following visit to the menu.
        EXPECT_EQ(Prefs().GetInt("Next"), 0);
        EXPECT_EQ(Prefs().GetInt("Levels"), c.levels);
        EXPECT_GE(Prefs().GetInt("Level1"), 1);
        if (c.level1 >= 0) {
            EXPECT_EQ(Prefs().GetInt("Level1"), c.level1);
        }
        // Every vehicle's key exists and only the first is owned on a first start.
        EXPECT_EQ(Prefs().GetInt("CityBusIsUnlock"), 1);
        // An absent key also reads as 0, as "Next" does on a first start, so the value alone would
        // not prove that the key was stored.
        for (const char* key :
             {"SchoolBusIsUnlock", "ArticulatedBusIsUnlock", "DoubleDeckerIsUnlock", "IsUnlock"}) {
            EXPECT_TRUE(Prefs().HasKey(key)) << key;
            EXPECT_EQ(Prefs().GetInt(key), 0) << key;
        }
        // The loading panel stands for about 1.5 s before the scene changes. The two times lie on
        // either side of that, so both a load that is too early and one that is too late are
        // caught.
        StepTo(1.45);
        EXPECT_EQ(World().ActiveSceneName(), "MainMenu");
        StepTo(1.6);
        EXPECT_EQ(World().ActiveSceneName(), c.loadsGamePlay ? "GamePlay" : "MainMenu");
    }
}

TEST_F(MainMenuTest, FirstStartStoresOnlyTheRepairsAndTheVehicleKeys) {
    Menu({});
    std::vector<std::string> keys;
    for (const auto& e : Matching({{"kind", "prefs"}, {"op", "set"}}))
        keys.push_back(e["key"]);
    // The list is exact, in order and with repeats. "CityBusIsUnlock" is written once with the
    // other vehicle keys and again at the end, after which the first bus counts as owned. "Next",
    // "Levels" and "Bus" are not written on a first start.
    EXPECT_EQ(keys, (std::vector<std::string>{"Level1", "IsUnlock", "CityBusIsUnlock", "SchoolBusIsUnlock",
                                              "ArticulatedBusIsUnlock", "DoubleDeckerIsUnlock",
                                              "CityBusIsUnlock"}));
}

TEST_F(MainMenuTest, MainMenuFunSwitchesPanelsByName) {
    struct Case {
        const char* name;
        std::vector<std::string> on, off;
        std::vector<std::string> events;
        bool adBreak;
    };
    const std::string c = "Canvas/";
    // Names match exactly: "play" in lower case and the empty name switch nothing, report nothing
    // and start no ad break.
    const std::vector<Case> cases = {
        {"Play", {c + "VehicleSelectionPannel"}, {c + "MainMenuPannel"}, {"User_Clicked_Play_Button"}, true},
        {"V_Back", {c + "MainMenuPannel"}, {c + "VehicleSelectionPannel"}, {}, true},
        {"Select",
         {c + "LevelSelectionPannel"},
         {c + "VehicleSelectionPannel"},
         {"User_Clicked_Select_Button_In_Vehicle_Selection"},
         true},
        {"Ls_Back", {c + "VehicleSelectionPannel"}, {c + "LevelSelectionPannel"}, {}, true},
        {"ModeBack", {c + "VehicleSelectionPannel"}, {c + "ModeSelectionPane"}, {}, true},
        {"OrbitBack",
         {c + "VehicleSelectionPannel", "CameraGArage2"},
         {c + "OrbitViewPanel", "CAmeraOrbit"},
         {},
         true},
        {"Exit", {c + "ExitPannel"}, {c + "MainMenuPannel"}, {}, true},
        {"No", {c + "MainMenuPannel"}, {c + "ExitPannel"}, {"User_Clicked_No_Button_In_Exit_Panel"}, true},
        {"play", {}, {}, {}, false},
        {"", {}, {}, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Menu({});
        // Put every panel in the opposite state, so each switch is seen.
        for (const auto& p : k.on)
            Object(p).SetActive(false);
        for (const auto& p : k.off)
            Object(p).SetActive(true);
        // The panels are set up before the mark, so only events caused by the call itself are
        // compared.
        const std::size_t mark = Mark();
        Menu().MainMenuFun(k.name);
        for (const auto& p : k.on)
            EXPECT_TRUE(ActiveSelf(p)) << p;
        for (const auto& p : k.off)
            EXPECT_FALSE(ActiveSelf(p)) << p;
        EXPECT_EQ(AnalyticsEvents(mark), k.events);
        EXPECT_EQ(ActiveSelf("Canvas/LoadingAds"), k.adBreak);
        StepTo(2.05);
        EXPECT_FALSE(ActiveSelf("Canvas/LoadingAds"));
        // "Exit" only opens the question panel; none of the names in the table may end the game.
        EXPECT_FALSE(World().QuitRequested());
    }
}

TEST_F(MainMenuTest, YesQuitsThenTellsAnalytics) {
    Menu({});
    Object("Canvas/ExitPannel").SetActive(true);
    const std::size_t mark = Mark();
    ASSERT_TRUE(Click("Canvas/ExitPannel/YesButton"));
    EXPECT_TRUE(World().QuitRequested());
    const auto& events = Events();
    std::vector<std::string> order;
    // Two separate searches would show that both events happened but not which came first, so the
    // records are walked in sequence and reduced to the two kinds that matter.
    for (std::size_t i = mark; i < events.size(); ++i) {
        if (events[i]["kind"] == "quit") order.push_back("quit");
        if (events[i]["kind"] == "analytics" && events[i]["call"] == "logEvent")
            order.push_back(events[i]["name"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"quit", "User_Exit_Game"}));
    EXPECT_FALSE(ActiveSelf("Canvas/LoadingAds")) << "no ad break on quitting";
}

TEST_F(MainMenuTest, ChoosingALevelTwiceWithinTheLoadingTimeLoadsOnceWithTheSecond) {
    // All ten levels are unlocked, so both choices below are within reach.
    Menu({{"Level1", "10"}});
    Menu().LevelSelect(2);
    StepTo(0.5);
    Menu().LevelSelect(5);
    EXPECT_TRUE(ActiveSelf("Canvas/LoadingPannel"));
    EXPECT_EQ(Prefs().GetInt("Levels"), 5);
    // The first choice would load at about 1.5 s and the second, made at 0.5 s, at about 2 s. By
    // 2.5 s both times have passed, so a second load would show up in the count.
    StepTo(2.5);
    EXPECT_EQ(World().ActiveSceneName(), "GamePlay");
    EXPECT_EQ(Count({{"kind", "scene"}, {"name", "GamePlay"}}), 1u);
    // The first choice is still reported although the second one decides which level is stored.
    EXPECT_EQ(AnalyticsEvents().front(), "User_Clicked_Level_Button2");
}

TEST_F(MainMenuTest, LevelButtonsFollowTheUnlockedCount) {
    struct Case {
        int level1;
        int enabled;
    };
    // 0 enables no button and 3 enables levels 0 to 2. A count of 11 exceeds the ten buttons and
    // must enable just those ten, without reaching past the end of the list.
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {3, 3}, {11, 10}}) {
        SCOPED_TRACE(c.level1);
        Menu({});
        // The value is set after the start, not passed to `Menu`, because the start would repair a
        // 0 to 1 and the first case could not be tested.
        Prefs().SetInt("Level1", c.level1);
        Menu().OnLevelSelect();
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(Get<engine::Button>("Canvas/LevelSelectionPannel/Levels/Level" + std::to_string(i))
                          .Interactable(),
                      i < c.enabled)
                << i;
        }
    }
}

TEST_F(MainMenuTest, TheLevelSelectionPlaysItsOpeningAnimationForOneAndAHalfSeconds) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> prefs;
        bool byMode;
    };
    const std::vector<Case> cases = {{"mode chosen", {}, true},
                                     {"Next after the last level", {{"Next", "1"}, {"Levels", "9"}}, false}};
    const std::string panel = "Canvas/LevelSelectionPannel";
    const Json on = {{"kind", "anim"}, {"path", panel}, {"op", "enabled"}, {"value", true}};
    const Json off = {{"kind", "anim"}, {"path", panel}, {"op", "enabled"}, {"value", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Menu(c.prefs);
        // In the "Next" case the animation begins during the scene start, before a mark could be
        // taken, so the search covers the records from the beginning. The other case moves the
        // mark to just before the call.
        std::size_t mark = 0;
        if (c.byMode) {
            Object("Canvas/ModeSelectionPane").SetActive(true);
            mark = Mark();
            Menu().ModeFunction();
            EXPECT_FALSE(ActiveSelf("Canvas/ModeSelectionPane"));
            EXPECT_TRUE(ActiveSelf(panel));
            EXPECT_TRUE(ActiveSelf("Canvas/LoadingAds")) << "an ad break";
            EXPECT_EQ(AnalyticsEvents(mark), std::vector<std::string>{"User_Clicked_Mode_Button"});
        }
        StepSeconds(3);
        const auto started = Matching(on, mark), ended = Matching(off, mark);
        // Both sizes are asserted, not just expected, because the entries at index 0 are read
        // right after. Exactly one of each also rules out a restart of the animation.
        ASSERT_EQ(started.size(), 1u);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_NEAR(ended[0]["t"].get<double>() - started[0]["t"].get<double>(), 1.5, 0.02);
        EXPECT_FALSE(Get<engine::Animator>(panel).Enabled()) << "held in its final pose";
    }
}

TEST_F(MainMenuTest, SoundSwitchSwapsTheButtonsAndStoresNothing) {
    Menu({});
    // A first start opens the privacy panel and leaves the main menu inactive, so the panel
    // holding the buttons is switched on by hand.
    Object("Canvas/MainMenuPannel").SetActive(true);
    const std::size_t mark = Mark();
    ASSERT_TRUE(Click("Canvas/MainMenuPannel/SoundButton"));
    EXPECT_FALSE(ActiveSelf("Canvas/MainMenuPannel/SoundButton"));
    EXPECT_TRUE(ActiveSelf("Canvas/MainMenuPannel/SoundOffButton"));
    EXPECT_TRUE(Seen({{"kind", "audio"}, {"op", "pause"}, {"value", true}}, mark));
    ASSERT_TRUE(Click("Canvas/MainMenuPannel/SoundOffButton"));
    EXPECT_TRUE(ActiveSelf("Canvas/MainMenuPannel/SoundButton"));
    EXPECT_FALSE(ActiveSelf("Canvas/MainMenuPannel/SoundOffButton"));
    EXPECT_TRUE(Seen({{"kind", "audio"}, {"op", "pause"}, {"value", false}}, mark));
    // The setting lives only for the running game: neither press may touch the prefs.
    EXPECT_FALSE(Seen({{"kind", "prefs"}}, mark));
    StepTo(1);
    EXPECT_TRUE(ActiveSelf("Canvas/LoadingAds")) << "each press runs an ad break";
}

TEST_F(MainMenuTest, LinksOpenThroughTheCheckedOpener) {
    Menu({});
    const std::size_t mark = Mark();
    Menu().RateUsFun();
    Menu().PP();
    Menu().Sister_Game();
    Menu().Mode2();
    Menu().MoreGames();
    std::vector<std::string> urls;
    for (const auto& e : Matching({{"kind", "url"}}, mark)) {
        EXPECT_EQ(e["ok"], true);
        urls.push_back(e["url"]);
    }
    // Each of the five calls has to leave one record, so an entry point that does nothing is
    // noticed even though the loop above would pass over it.
    ASSERT_EQ(urls.size(), 5u);
    // `rfind` with start position 0 can match only at the very beginning, which makes it a test
    // for the prefix.
    for (const auto& u : urls)
        EXPECT_EQ(u.rfind("https://", 0), 0u) << u;
}

} // namespace

namespace {

class MenuAdBreakTest : public testing_support::MenuFixture {
public:
    /// Game seconds after the scene start of every status line of the removed-ads guard: with ads removed
    /// each ad call of a break writes one, so the lines show which calls ran and when.
    std::vector<double> GuardLines(std::size_t from) {
        std::vector<double> at;
        // Times are rounded to hundredths so that the lists can be compared for equality: a line
        // written at 2.4967 counts as 2.5 whatever the exact frame time was.
        for (const auto& e :
             Matching({{"kind", "log"}, {"msg", "Ads Removed Through RemoveAds Function"}}, from))
            at.push_back(std::round((e["t"].get<double>() - sceneStart) * 100) / 100);
        return at;
    }
};

TEST_F(MenuAdBreakTest, TwoBreaksInsideTwoSecondsRunSideBySide) {
    Menu({}, true);
    AdsController::Instance->DebugMode = true;
    // This must follow `Menu`, which brings up the controller that `Instance` points to. From here
    // on the ad calls are stopped by the guard and leave only its status lines.
    AdsController::Instance->_adsRemoved = true;
    Object("Canvas/MainMenuPannel").SetActive(true);
    const std::size_t mark = Mark();
    Menu().LoadAdsM();
    StepTo(1);
    Menu().MainMenuFun("Exit");
    StepTo(4);
    // Each break: banner 2 at once; after 2 s the interstitial and banners 0 and 1; 0.5 s later the app-open
    // ad. The exit break leaves banner 2 up, which the guard does not report either way.
    EXPECT_EQ(GuardLines(mark), (std::vector<double>{0, 1, 2, 2, 2, 2.5, 3, 3, 3, 3.5}));
    // The second break ends at 3 s and finds the overlay already hidden, so no further change is
    // recorded.
    EXPECT_EQ(Count(Active("Canvas/LoadingAds", false), mark), 1u) << "the first break's end hides it";
    EXPECT_FALSE(ActiveSelf("Canvas/LoadingAds"));
}

TEST_F(MenuAdBreakTest, TheMenuBreakTakesTheTopBannerDownTheExitBreakLeavesItUp) {
    for (bool exitBreak : {false, true}) {
        SCOPED_TRACE(exitBreak ? "exit break" : "menu break");
        Menu({}, true);
        Object("Canvas/MainMenuPannel").SetActive(true);
        // The reference looks at the manager's live vector, so the checks below see its current
        // state without fetching it again.
        const std::vector<bool>& showing = AdsController::Instance->_admobManager->_bannerShowing;
        // Taking the top banner down first means that a true value after the call can come only
        // from the break.
        AdsController::Instance->HideBannerAd_Admob(2);
        const double start = World().Time().time;
        if (exitBreak) {
            Menu().MainMenuFun("Exit");
        } else {
            Menu().LoadAdsM();
        }
        EXPECT_TRUE(showing[2]) << "the break puts it up at once";
        // The break is timed from the moment it was started. The loop ends just after its
        // two-second step, when banners 0 and 1 have come up, and before the app-open ad half a
        // second later.
        while (World().Time().time < start + 2.05)
            Step();
        EXPECT_EQ(showing, (std::vector<bool>{true, true, exitBreak}));
    }
}

TEST_F(MenuAdBreakTest, WithoutAnAdsControllerTheOverlayStillShowsForTwoSeconds) {
    // Ads are off by default here, so there is no controller to call. The overlay's timing must
    // not depend on one, and no ad record may appear.
    Menu({});
    const std::size_t mark = Mark();
    Menu().LoadAdsM();
    EXPECT_TRUE(ActiveSelf("Canvas/LoadingAds"));
    StepTo(1.95);
    EXPECT_TRUE(ActiveSelf("Canvas/LoadingAds"));
    StepTo(2.05);
    EXPECT_FALSE(ActiveSelf("Canvas/LoadingAds"));
    EXPECT_FALSE(Seen({{"kind", "ads"}}, mark));
}

} // namespace

namespace {

TEST_F(MainMenuTest, TheSceneRefusesBadLinksABadVehicleListAndANegativePrice) {
    struct Case {
        const char* name;
        // `replace` must occur in the scene's text and is swapped for `with`; an empty `with`
        // removes a list entry. `error` is the part of the failure message that names the field at
        // fault.
        std::string replace, with, error;
    };
    const std::vector<Case> cases = {
        {"a link that is no web link", "https://busline-game.example/privacy", "javascript:alert(1)",
         "field \"PrivacyPolicy\" is not a web link"},
        {"three vehicles", "\"Vehicles/DoubleDecker\"", "", "field \"Vehicle\" has 3 entries, 4 needed"},
        // Buying would add points, and a balance near the top would overflow.
        {"a negative price", "\"Price\": 500", "\"Price\": -500", "field \"Price\" is -500"},
    };
    // The real scene file is read once and each case alters a copy, so everything except the one
    // changed field is valid and the refusal can be traced to it.
    const std::string original =
        testing_support::SimRunnerFixture::Read(std::string(BUSLINE_ASSETS_DIR) + "/scenes/MainMenu.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = original;
        const std::size_t at = text.find(c.replace);
        // Without a match the `replace` call below would throw. Stopping here also shows plainly
        // that the scene's text no longer contains what the case wants to change.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.replace.size(), c.with);
        // Taking out the last entry leaves a comma before the closing bracket, which is not valid
        // JSON. Searching backwards from the gap removes that comma, so the load gets as far as
        // counting the three entries.
        if (c.with.empty()) text.replace(text.rfind(',', at), 1, ""); // the list's comma before the entry
        Menu({});
        // The altered scene is loaded over a running menu. A refusal has to come before the
        // current scene is given up, so the name checked below would also be "MainMenu" for a
        // fresh load; the false result and the message tell the two apart.
        EXPECT_FALSE(World().LoadSceneData({"MainMenu", "MainMenu.json", text}, 1));
        EXPECT_NE(World().LastFailure().find(c.error), std::string::npos) << World().LastFailure();
        EXPECT_EQ(World().ActiveSceneName(), "MainMenu") << "the scene in place stays";
    }
}

} // namespace
