// The loading countdowns of the ads controller: time scale rules, the seconds shown, early end, the bar.

#include "support/AdsFixture.h"

#include <functional>

namespace {

using testing_support::AdLayerOptions;
using testing_support::AdsFixture;

// Starts loading countdowns through the ads controller and checks what they do to the time scale,
// the panel, the number, the bar and the moment the ad is shown or fails. Each test boots the ad
// layer through Start with its own loading settings, then steps frames and reads the scene objects
// or the event trace. Times are measured in unscaled seconds, because a countdown may set the
// game's time scale to 0. Tests that need an ad at the end call WaitForSlots before they start the
// countdown.
class LoadingCountdown : public AdsFixture {
public:
    void Start(nlohmann::json loading = nlohmann::json::object()) {
        // Some tests call Start several times in a loop, so each call begins by resetting the
        // previous setup.
        Reset();
        AdLayerOptions options;
        options.testMode = false;
        options.loading = std::move(loading);
        Boot(options);
        StepSeconds(1);
    }
    bool PanelActive() { return world->Find("AdsManager/Canvas/Timer_Panel")->ActiveSelf(); }
    bool Active(const char* path) { return world->Find(path)->ActiveSelf(); }
    /// Real seconds at which the countdown text took each new value, from `from`.
    std::vector<std::pair<std::string, double>> TextsOver(double seconds, double from) {
        std::vector<std::pair<std::string, double>> out;
        auto note = [&] {
            const std::string text = CountdownText();
            // Only a change from the last text is noted, so a value that came back later would be
            // listed again.
            if (out.empty() || out.back().first != text)
                out.emplace_back(text, world->Time().unscaledTime - from);
        };
        // Notes the text before the first step, which gives the opening number a time of about 0;
        // later entries are at most a frame late.
        note();
        for (double t = 0; t < seconds; t += kFrame) {
            StepFrames(1);
            note();
        }
        return out;
    }
};

struct Op {
    const char* name;
    // True for the entry points ending in _All, which restore the time scale by a different rule;
    // TimeScaleDuringAndAfterEachCountdown picks its expected value by it.
    bool networkSpanning;
    std::function<void(AdsController&)> start;
};

// The callbacks are empty because the tests that walk this table look at the panel and the time
// scale, not at rewards.
const Op kOps[] = {
    {"Countdown_Admob (interstitial)", false,
     [](AdsController& ac) { ac.ShowInterstitialAd_Loading_Admob(); }},
    {"Countdown_Admob (rewarded)", false,
     [](AdsController& ac) { ac.ShowRewardedAd_Loading_Admob(engine::Action::Unowned([] {})); }},
    {"Countdown_Admob_RewardedInterstitial", false,
     [](AdsController& ac) { ac.ShowRewardedInterstitial_Loading_Admob(engine::Action::Unowned([] {})); }},
    {"CountdownInterstitial_All", true, [](AdsController& ac) { ac.ShowInterstitialAd_Loading_All(); }},
    {"CountdownRewarded_All", true, [](AdsController& ac) { ac.ShowRewardedAd_Loading_All({}, {}); }},
    {"CountdownRewardedInterstitial_All", true,
     [](AdsController& ac) { ac.ShowRewardedInterstitialAd_Loading_All({}, {}); }},
};

// Runs 36 countdowns: two pause settings, six entry points and three starting scales.
TEST_F(LoadingCountdown, TimeScaleDuringAndAfterEachCountdown) {
    for (bool pause : {true, false}) {
        Start({{"PauseTimeScale", pause}});
        for (const Op& op : kOps) {
            for (double before : {0.0, 0.5, 1.0}) {
                SCOPED_TRACE(std::string(op.name) + " pause " + (pause ? "on" : "off") + " from " +
                             std::to_string(before));
                world->SetTimeScale(before);
                op.start(Controller());
                // The starting scale plays no part: with pausing off, a game at 0 or 0.5 is put to
                // 1 while the countdown runs. This is read before any frame is stepped, so the
                // start call itself must set it.
                const double during = pause ? 0.0 : 1.0;
                EXPECT_EQ(world->Time().timeScale, during);
                EXPECT_TRUE(PanelActive());
                // Just past the 3 seconds of a countdown.
                StepSeconds(3.1);
                EXPECT_FALSE(PanelActive());
                // The AdMob family leaves a game that was paused before as step 4 set it; the rest end at 1.
                const double after = op.networkSpanning || before != 0 ? 1.0 : during;
                EXPECT_EQ(world->Time().timeScale, after);
                // The case above may have ended paused, so the game is set running before the next
                // one.
                world->SetTimeScale(1);
                StepSeconds(4); // the ad shown at the end closes
            }
        }
    }
}

TEST_F(LoadingCountdown, CountsDownWholeRealSecondsThenShows) {
    Start();
    // With an ad already loaded, the show at the end depends on the countdown alone.
    WaitForSlots();
    const double from = world->Time().unscaledTime;
    Controller().ShowInterstitialAd_Loading_Admob();
    auto texts = TextsOver(3.5, from);
    ASSERT_EQ(texts.size(), 4u);
    const char* expected[] = {"3", "2", "1", "0"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[i].first, expected[i]);
        // Entry i holds the number 3 - i and must appear i seconds in, give or take a frame; the
        // extra 1e-6 absorbs rounding in the summed frame times.
        EXPECT_NEAR(texts[i].second, i, kFrame + 1e-6) << expected[i];
    }
    auto shown = AdEvents({{"sim", "fullScreenShown"}, {"ad", "interstitial"}});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NEAR(shown[0]["rt"].get<double>() - from, 3.0, kFrame + 1e-6);
}

TEST_F(LoadingCountdown, AnAdThatDoesNotLoadInTimeFailsOnlyAtTheEnd) {
    // Neither rewarded kind can fill, and this is set before Start so that the very first loads
    // fail too.
    sim.Kind(engine::AdKind::Rewarded).fillRate = 0;
    sim.Kind(engine::AdKind::RewardedInterstitial).fillRate = 0;
    Start();
    StepSeconds(8);
    // Stays at -1 if the failure callback never runs, which the final check also rejects.
    double failedAt = -1;
    const double from = world->Time().unscaledTime;
    Controller().ShowRewardedAd_Loading_Admob(engine::Action::Unowned([] {}), engine::Action::Unowned([&] {
                                                  failedAt = world->Time().unscaledTime - from;
                                              }));
    StepSeconds(4);
    EXPECT_NEAR(failedAt, 3.0, kFrame + 1e-6);
}

// The ad is loaded before the countdown begins, yet the first second still runs in full; then the
// text jumps from 3 to 0 without showing 2 or 1.
TEST_F(LoadingCountdown, ShowWhenLoadedEndsAfterTheFirstSecond) {
    Start({{"ShowWhenLoaded", true}});
    WaitForSlots();
    const double from = world->Time().unscaledTime;
    int rewards = 0;
    Controller().ShowRewardedAd_Loading_Admob(engine::Action::Unowned([&] { ++rewards; }));
    auto texts = TextsOver(1.5, from);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, "3");
    EXPECT_EQ(texts[1].first, "0");
    EXPECT_NEAR(texts[1].second, 1.0, kFrame + 1e-6);
    EXPECT_EQ(AdEvents({{"sim", "fullScreenShown"}, {"ad", "rewarded"}}).size(), 1u);
    StepSeconds(4);
    EXPECT_EQ(rewards, 1);
}

TEST_F(LoadingCountdown, ZeroSecondsOpensAndClosesInOneStep) {
    Start({{"_CountdownTime", 0}, {"ShowLoadingBar", true}});
    WaitForSlots();
    // Leaves only this countdown's events in the trace, so the panel's switches below are the ones
    // it made.
    ClearTrace();
    world->SetTimeScale(0);
    Controller().ShowInterstitialAd_Loading_Admob();
    EXPECT_FALSE(PanelActive());
    std::vector<bool> panel;
    for (const auto& e : Events("active")) {
        if (e["path"] == "AdsManager/Canvas/Timer_Panel") panel.push_back(e["value"].get<bool>());
    }
    // Both switches happen within the call, with no frame stepped between, so the panel is never
    // drawn on a frame yet still opens and closes in order.
    EXPECT_EQ(panel, (std::vector<bool>{true, false}));
    EXPECT_EQ(CountdownText(), "0");
    EXPECT_EQ(LoadingBarValue(), 1.0f);
    EXPECT_EQ(world->Time().timeScale, 0.0) << "paused before, so it stays paused";
    EXPECT_EQ(AdEvents({{"sim", "fullScreenShown"}}).size(), 1u) << "the ad is asked for at once";
}

TEST_F(LoadingCountdown, TheBarFillsInRealTimeAndTheNumberIsStillWritten) {
    Start({{"ShowLoadingBar", true}});
    WaitForSlots();
    Controller().ShowInterstitialAd_Loading_Admob();
    EXPECT_FALSE(Active("AdsManager/Canvas/Timer_Panel/Integer"));
    EXPECT_TRUE(Active("AdsManager/Canvas/Timer_Panel/Bar"));
    StepSeconds(1.5);
    // Halfway through 3 seconds: 1.5 / 3 = 0.5.
    EXPECT_NEAR(LoadingBarValue(), 0.5, 0.02);
    // Read from the number whose object was just found inactive, so the text is kept up to date
    // even while the bar replaces it.
    EXPECT_EQ(CountdownText(), "2");
    StepSeconds(2);
    EXPECT_EQ(LoadingBarValue(), 1.0f);
}

TEST_F(LoadingCountdown, TwoCountdownsRunSideBySideOverOnePanel) {
    Start();
    WaitForSlots();
    Controller().ShowRewardedAd_Loading_Admob(engine::Action::Unowned([] {}));
    StepSeconds(0.5);
    Controller().ShowRewardedAd_Loading_Admob(engine::Action::Unowned([] {}));
    // Now 3.1 seconds after the first start and 2.6 after the second, so only the first has ended;
    // the next half second takes the second to 3.1.
    StepSeconds(2.6);
    EXPECT_FALSE(PanelActive()) << "the first to finish hides the panel";
    EXPECT_EQ(Count("Showing Rewarded Ad index 0"), 1u);
    StepSeconds(0.5);
    // The second countdown may find the slot loaded again or still loading, so either line counts
    // as its attempt.
    EXPECT_EQ(Count("Showing Rewarded Ad index 0") +
                  Count("Rewarded ad at index 0 is not ready yet so Loading it"),
              2u)
        << "each shows its own ad at its end";
}

} // namespace

namespace {

TEST_F(LoadingCountdown, ACountdownStoppedOnTheWayStillRestoresTheTimeScale) {
    Start();
    Controller().ShowRewardedAd_Loading_Admob(engine::Action::Unowned([] {}));
    StepSeconds(1);
    ASSERT_EQ(world->Time().timeScale, 0.0);
    // Switching the manager off stops the countdown after one of its 3 seconds. The scale is
    // checked with no frame stepped, so it has to be restored during the switch itself.
    world->Find("AdsManager")->SetActive(false);
    EXPECT_EQ(world->Time().timeScale, 1.0);
}

} // namespace

namespace {

// Paths of the objects under `root` that are active in the hierarchy.
void ActiveUnder(const engine::GameObject& root, std::vector<std::string>& out) {
    // The root itself is not reported, so an active canvas with nothing showing gives an empty
    // list. Inactive children are searched too, but nothing beneath them counts as active in the
    // hierarchy.
    for (std::size_t i = 0; i < root.ChildCount(); ++i) {
        const engine::GameObject& child = *root.Child(i);
        if (child.ActiveInHierarchy()) out.push_back(child.Path());
        ActiveUnder(child, out);
    }
}

TEST_F(LoadingCountdown, NothingOfTheOverlayStaysUpAfterACountdown) {
    for (bool background : {true, false}) {
        Start({{"ShowBackground", background}});
        for (const Op& op : kOps) {
            SCOPED_TRACE(op.name);
            op.start(Controller());
            EXPECT_EQ(Active("AdsManager/Canvas/Timer_Panel/BackGround"), background);
            StepSeconds(3.1);
            std::vector<std::string> up;
            ActiveUnder(*world->Find("AdsManager/Canvas"), up);
            EXPECT_TRUE(up.empty()) << up.front();
            // Gives the ad shown at the end time to close before the next entry point is tried on
            // the same setup.
            StepSeconds(4);
        }
    }
}

} // namespace
