// The ad test panel's operations and the rewarded-button readiness check.

#include "ads/RewardReadyCheck.h"
#include "ads/Testingads.h"
#include "support/AdsFixture.h"

namespace {

using testing_support::AdLayerOptions;
using testing_support::AdsFixture;

class TestPanel : public AdsFixture {
public:
    void SetUp() override {
        AdLayerOptions options;
        options.testMode = false;
        options.extraObjects =
            nlohmann::json::array({{{"name", "Panel"}, {"components", {{{"type", "Testingads"}}}}}});
        Boot(options);
        WaitForSlots();
    }
    Testingads& Panel() { return *world->Find("Panel")->GetComponent<Testingads>(); }
    /// Calls an operation by name, as a button bound to it does.
    void Press(const std::string& op, engine::OpArg arg = {}) {
        auto& panel = Panel();
        const engine::OpDesc* desc = panel.Class().FindOp(op);
        ASSERT_NE(desc, nullptr) << op;
        world->CallOp(panel, *desc, arg);
    }
};

TEST_F(TestPanel, EveryOperationDrivesItsFacadePath) {
    struct Case {
        const char* op;
        engine::OpArg arg;
        const char* line; // a status line the press leads to
        bool rewarded;    // "REWARDED" follows
    };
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
        ClearTrace();
        Press(c.op, c.arg);
        StepSeconds(7); // a countdown, the 3 s ad and its reload
        EXPECT_TRUE(Logged(c.line));
        EXPECT_EQ(Logged("REWARDED", "info"), c.rewarded);
    }
}

TEST_F(TestPanel, ShowsTheTestModeLineOnceTwoGameSecondsHaveRun) {
    Reset();
    AdLayerOptions options;
    options.extraObjects =
        nlohmann::json::array({{{"name", "Panel"}, {"components", {{{"type", "Testingads"}}}}}});
    options.debugMode = false;
    Boot(options);
    world->SetTimeScale(0);
    StepSeconds(5);
    EXPECT_EQ(Panel().AdsText(), "");
    world->SetTimeScale(1);
    StepSeconds(2.1);
    EXPECT_EQ(Panel().AdsText(), "TestMode is ON");
    Press("REWARD");
    EXPECT_TRUE(Logged("REWARDED", "info")) << "written with DebugMode off too";
}

class ReadyCheck : public AdsFixture {
public:
    static nlohmann::json Button(bool persistent = false) {
        nlohmann::json button = {
            {"name", "RewardBtn"},
            {"components", {{{"type", "RewardReadyCheck"}, {"RecheckTime", 2.0}}}},
            {"children", {{{"name", "Icon"}}, {{"name", "Label"}, {"children", {{{"name", "Inner"}}}}}}}};
        if (persistent) button["components"].push_back({{"type", "PluginManager"}});
        return button;
    }
    RewardReadyCheck& Check() { return *world->Find("RewardBtn")->GetComponent<RewardReadyCheck>(); }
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
    world->SetTimeScale(0);
    EXPECT_FALSE(Check().Interactable());
    EXPECT_TRUE(ChildrenInactive());
    EXPECT_EQ(Check().heirarchy.size(), 4u) << "the button's own object first, then everything below it";
    ASSERT_TRUE(RunUntil([&] { return !Manager()._rewardedAd.empty() && Manager()._rewardedAd[0]; }, 10));
    const double loadedAt = world->Time().unscaledTime;
    ASSERT_TRUE(RunUntil([&] { return Check().Interactable(); }, 3));
    EXPECT_LE(world->Time().unscaledTime - loadedAt, 2.0 + kFrame) << "within one recheck interval";
    EXPECT_TRUE(ChildrenActive());

    // Enabled again with the ad still loaded: ready in the same frame.
    world->Find("RewardBtn")->SetActive(false);
    world->Find("RewardBtn")->SetActive(true);
    EXPECT_TRUE(Check().Interactable());
    EXPECT_TRUE(ChildrenActive());
}

TEST_F(ReadyCheck, WithoutAFacadeItKeepsCheckingUntilOneComes) {
    Install();
    ASSERT_EQ(LoadText(nlohmann::json({{"objects", {Button(true)}}}).dump()), "");
    StepSeconds(5);
    EXPECT_FALSE(Check().Interactable());
    Boot({.testMode = false});
    ASSERT_TRUE(RunUntil([&] { return Check().Interactable(); }, 10));
}

TEST_F(ReadyCheck, NoRewardedSlotLeavesTheButtonDisabled) {
    AdLayerOptions options;
    options.testMode = false;
    options.rewarded = 0;
    options.extraObjects = nlohmann::json::array({Button()});
    Boot(options);
    StepSeconds(10);
    EXPECT_FALSE(Check().Interactable());
}

} // namespace
