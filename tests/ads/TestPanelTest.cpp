// The ad test panel's operations and the rewarded-button readiness check.

#include "ads/RewardReadyCheck.h"
#include "ads/Testingads.h"
#include "app/common/Game.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "support/AdsFixture.h"

#include <set>

namespace {

using testing_support::AdLayerOptions;
using testing_support::AdsFixture;

// Drives the ad test panel and the rewarded button's readiness check against the simulated ad
// layer, then loads the shipped scenes to see that they are wired to match. Panel operations are
// called by name through the class description, as a button would, and judged by the status lines
// they log. The readiness tests build a small button hierarchy from JSON and watch when it becomes
// usable. The last test compares the panel's registered operations with the buttons in the scene
// file.
class TestPanel : public AdsFixture {
public:
    void SetUp() override {
        AdLayerOptions options;
        options.testMode = false;
        // This panel has no adstext label, so the operations are also run without a text to write
        // to.
        options.extraObjects =
            nlohmann::json::array({{{"name", "Panel"}, {"components", {{{"type", "Testingads"}}}}}});
        Boot(options);
        WaitForSlots();
    }
    // A panel with a label child that adstext points to by path.
    static nlohmann::json PanelObject() {
        return {{"name", "Panel"},
                {"components", {{{"type", "Testingads"}, {"adstext", "Panel/Label"}}}},
                {"children", {{{"name", "Label"}, {"components", {{{"type", "Text"}}}}}}}};
    }
    Testingads& Panel() { return *world->Find("Panel")->GetComponent<Testingads>(); }
    // Needs the label, so it can be used only after booting with PanelObject, not with the panel
    // from SetUp.
    std::string PanelText() { return world->Find("Panel/Label")->GetComponent<engine::Text>()->GetText(); }
    /// Calls an operation by name, as a button bound to it does.
    void Press(const std::string& op, engine::OpArg arg = {}) {
        auto& panel = Panel();
        const engine::OpDesc* desc = panel.Class().FindOp(op);
        // The assertion leaves only this helper; the calling test goes on and reports its own
        // missing log line.
        ASSERT_NE(desc, nullptr) << op;
        engine::CallOp(panel, *desc, arg);
    }
};

TEST_F(TestPanel, EveryOperationDrivesItsFacadePath) {
    struct Case {
        const char* op;
        // The banner index for operations that take one, empty for the others.
        engine::OpArg arg;
        const char* line; // a status line the press leads to
        bool rewarded;    // "REWARDED" follows
    };
    // The order matters for the banners: banner 0 is shown, hidden and destroyed, then banner 2 is
    // shown, so that hiding all of them logs a line for index 2.
    const Case cases[] = {
        {"ShowBanner_Admob", 0, "Banner Not Loaded at index 0 so loading to Show", false},
        {"HideBanner_Admob", 0, "Banner Hidden at index 0", false},
        {"DestroyBanner_Admob", 0, "_Banner Destroy Called", false},
        {"ShowBanner_Admob", 2, "Banner Not Loaded at index 2 so loading to Show", false},
        {"HideBanner_All", {}, "Banner Hidden at index 2", false},
        {"ShowInterStitial_Admob", {}, "Showing Interstitial Ad index 0", false},
        {"ShowInterStitialLoading_Admob", {}, "Showing Interstitial Ad index 0", false},
        {"ShowRewarded_Admob", {}, "Showing Rewarded Ad index 0", true},
        {"ShowRewardedLoading_Admob", {}, "Showing Rewarded Ad index 0", true},
        {"ShowRewardedInterstitial_Admob", {}, "Showing Rewarded Interstitial Ad index 0", true},
        {"ShowRewardedInterstitialLoading_Admob", {}, "Showing Rewarded Interstitial Ad index 0", true},
        {"ShowInterStitial_All", {}, "Showing Interstitial Ad index 0", false},
        {"ShowInterStitial_Loading_All", {}, "Showing Interstitial Ad index 0", false},
        {"ShowRewarded_All", {}, "Showing Rewarded Ad index 0", true},
        {"ShowRewardedAd_Loading_All", {}, "Showing Rewarded Ad index 0", true},
        {"ShowBanner_MAX", 0, "Max SDK is removed from project, Please Add", false},
        {"HideBanner_MAX", 0, "Max SDK is removed from project, Please Add", false},
        {"ShowInterStitial_MAX", {}, "Max SDK is removed from project, Please Add", false},
        {"ShowRewarded_MAX", {}, "Max SDK is removed from project, Please Add", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Several cases expect the same line, such as "Showing Rewarded Ad index 0", so the trace
        // is cleared to keep an earlier press from satisfying a later one.
        ClearTrace();
        Press(c.op, c.arg);
        StepSeconds(7); // a countdown, the 3 s ad and its reload
        EXPECT_TRUE(Logged(c.line));
        // Compares both ways: operations without a reward must not log one either.
        EXPECT_EQ(Logged("REWARDED", "info"), c.rewarded);
    }
}

TEST_F(TestPanel, ShowsTheTestModeLineOnceTwoGameSecondsHaveRun) {
    // SetUp has already booted a panel without a label, so this test starts over with its own.
    Reset();
    AdLayerOptions options;
    options.extraObjects = nlohmann::json::array({PanelObject()});
    options.debugMode = false;
    Boot(options);
    world->SetTimeScale(0);
    // Five real seconds pass with game time standing still, which would be more than enough if the
    // panel waited in real time.
    StepSeconds(5);
    EXPECT_EQ(PanelText(), "");
    world->SetTimeScale(1);
    // Taken from game time, not unscaled time; the 1e-9 below allows for rounding in the sum of
    // the frames.
    const double from = world->Time().time;
    ASSERT_TRUE(RunUntil([&] { return PanelText() == "TestMode is ON"; }, 10));
    EXPECT_GE(world->Time().time - from, 2.0 - 1e-9)
        << "two seconds of game time, however long ads keep it paused";
    Press("REWARD");
    EXPECT_TRUE(Logged("REWARDED", "info")) << "written with DebugMode off too";
}

// Builds a rewarded button with children and reads back whether it can be pressed and whether its
// children are shown.
class ReadyCheck : public AdsFixture {
public:
    // The object has three others below it: Icon, Label and Label's child Inner. With persistent
    // set it also gets a PluginManager, so that it is still there after a later Boot.
    static nlohmann::json Button(bool persistent = false) {
        nlohmann::json button = {
            {"name", "RewardBtn"},
            {"components", {{{"type", "RewardReadyCheck"}, {"RecheckTime", 2.0}}}},
            {"children", {{{"name", "Icon"}}, {{"name", "Label"}, {"children", {{{"name", "Inner"}}}}}}}};
        button["components"].push_back({{"type", "Button"}});
        if (persistent) button["components"].push_back({{"type", "PluginManager"}});
        return button;
    }
    RewardReadyCheck& Check() { return *world->Find("RewardBtn")->GetComponent<RewardReadyCheck>(); }
    bool Interactable() { return world->Find("RewardBtn")->GetComponent<engine::Button>()->Interactable(); }
    // Not the opposite of ChildrenInactive: if only some children were switched, both return
    // false. Each object's own flag is read, so Inner must be switched itself and can't just
    // follow Label.
    bool ChildrenActive() {
        return world->Find("RewardBtn/Icon")->ActiveSelf() && world->Find("RewardBtn/Label")->ActiveSelf() &&
               world->Find("RewardBtn/Label/Inner")->ActiveSelf();
    }
    bool ChildrenInactive() {
        return !world->Find("RewardBtn/Icon")->ActiveSelf() &&
               !world->Find("RewardBtn/Label")->ActiveSelf() &&
               !world->Find("RewardBtn/Label/Inner")->ActiveSelf();
    }
};

TEST_F(ReadyCheck, TheButtonWaitsInRealTimeForARewardedAd) {
    AdLayerOptions options;
    options.testMode = false;
    options.extraObjects = nlohmann::json::array({Button()});
    Boot(options);
    // Game time stands still from here on, so the rechecks can only succeed if they run in real
    // time.
    world->SetTimeScale(0);
    EXPECT_FALSE(Interactable());
    EXPECT_TRUE(ChildrenInactive());
    EXPECT_EQ(Check().heirarchy.size(), 4u) << "the button's own object first, then everything below it";
    // The slot list may still be empty this early, so its size is checked before slot 0 is read.
    ASSERT_TRUE(RunUntil([&] { return !Manager()._rewardedAd.empty() && Manager()._rewardedAd[0]; }, 10));
    const double loadedAt = world->Time().unscaledTime;
    ASSERT_TRUE(RunUntil([&] { return Interactable(); }, 3));
    // In the worst case the ad loads right after a check and waits the whole 2 second RecheckTime,
    // plus the frame in which the next check runs.
    EXPECT_LE(world->Time().unscaledTime - loadedAt, 2.0 + kFrame) << "within one recheck interval";
    EXPECT_TRUE(ChildrenActive());

    // Enabled again with the ad still loaded: ready in the same frame.
    world->Find("RewardBtn")->SetActive(false);
    world->Find("RewardBtn")->SetActive(true);
    EXPECT_TRUE(Interactable());
    EXPECT_TRUE(ChildrenActive());
}

// Loads the button with no ad layer at all, then boots one; the button must get through that to
// pick up the ad without being enabled again.
TEST_F(ReadyCheck, WithoutAFacadeItKeepsCheckingUntilOneComes) {
    Install();
    ASSERT_EQ(LoadText(nlohmann::json({{"objects", {Button(true)}}}).dump()), "");
    // Long enough for two rechecks, at 2 and 4 seconds, to find no facade and carry on.
    StepSeconds(5);
    EXPECT_FALSE(Interactable());
    Boot({.testMode = false});
    ASSERT_TRUE(RunUntil([&] { return Interactable(); }, 10));
}

TEST_F(ReadyCheck, NoRewardedSlotLeavesTheButtonDisabled) {
    AdLayerOptions options;
    options.testMode = false;
    // With no rewarded slot there is no slot 0 to look at, and the check has to cope with that on
    // every recheck during the 10 seconds.
    options.rewarded = 0;
    options.extraObjects = nlohmann::json::array({Button()});
    Boot(options);
    StepSeconds(10);
    EXPECT_FALSE(Interactable());
}

} // namespace

namespace {

class ShippedScenes : public AdsFixture {};

TEST_F(ShippedScenes, TheTestPanelHasAButtonForEveryOperationAndTheBootSceneKeepsTheAdLayer) {
    // The scene files name components from the whole game, so all types are registered before the
    // first load.
    app::RegisterAllComponents(registry);
    Install();
    std::vector<engine::SceneEntry> scenes;
    for (const char* name : {"Boot", "MainMenu", "AdTest"}) {
        scenes.push_back({name, std::string(BUSLINE_ASSETS_DIR) + "/scenes/" + name + ".json"});
    }
    world->SetBuildList(scenes);
    // Boot is loaded first, by its place in the build list, because it brings the objects that
    // must outlive the change to AdTest.
    ASSERT_TRUE(world->LoadSceneNow(0)) << world->LastFailure();
    ASSERT_TRUE(world->LoadSceneNow("AdTest")) << world->LastFailure();
    for (const char* kept : {"AdsManager", "Firebase", "PluginManager"}) {
        EXPECT_NE(world->Find(kept), nullptr) << kept << " survives the scene load";
    }
    // An ordinary Boot object has to be gone, which shows that the load really replaced the scene
    // and the objects above were kept on purpose.
    EXPECT_EQ(world->Find("SceneLoad"), nullptr);

    std::set<std::string> bound;
    const engine::GameObject* buttons = world->Find("AdTestCanvas/Buttons");
    ASSERT_NE(buttons, nullptr);
    for (std::size_t i = 0; i < buttons->ChildCount(); ++i) {
        const auto* button = buttons->Child(i)->GetComponent<engine::Button>();
        // Every direct child of Buttons must carry a Button, so a plain label or spacer placed
        // there fails the test.
        ASSERT_NE(button, nullptr) << buttons->Child(i)->Name();
        for (const auto& call : button->OnClickCalls()) {
            EXPECT_EQ(call.component, "Testingads");
            bound.insert(call.op);
        }
    }
    // Goes through the registered operations, so adding one to the panel without a button in the
    // AdTest scene fails here.
    for (const auto& op : engine::ClassOf<Testingads>().ops) {
        // REWARD logs the reward and shows no ad, so it needs no button.
        if (op.name == "REWARD") continue;
        EXPECT_TRUE(bound.count(op.name)) << op.name << " has no button";
    }
}

} // namespace
