// Banner, full-screen and app-open slots of the ad manager, and the facade's rewarded paths, driven through
// the simulated network.

#include "support/AdsFixture.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

using testing_support::AdLayerOptions;
using testing_support::AdsFixture;
using Lines = std::vector<std::string>;

/// Slots without a consent form: real ids, consent not required.
class AdSlots : public AdsFixture {
public:
    // The table tests also call this between cases, so it starts with Reset and leaves a newly
    // booted ad layer whose start-up ad is already out of the way.
    void SetUp() override {
        Reset();
        Boot({.testMode = false});
        StepSeconds(1); // the consent update says "not required"
        // The app-open ad shown at start would cover the banners; the user closes it.
        RunUntil([&] { return Net().FullScreenAdShowing(); }, 3);
        Net().CloseShownAd();
        StepFrames(1);
    }
    // Counts the banners the simulated network has on screen, so a test can compare them with the
    // manager's own flags.
    std::size_t Visible() { return Net().VisibleBanners().size(); }
};

// Each case runs one action on a fresh layer and compares two sides: what the network created and
// shows, and the manager's loaded and showing flags for slot 0. The flags move separately: a
// banner hidden while loading ends loaded but not showing, and a failed load ends showing but not
// loaded.
TEST_F(AdSlots, BannerSlotsFollowTheirLoadedAndShowingFlags) {
    struct Case {
        const char* name;
        std::function<void(AdSlots&, AdmobManager&)> act;
        std::size_t created;
        std::size_t visible;
        bool loaded;
        bool showing;
        Lines lines; // in this order, among others
    };
    const Case cases[] = {
        {"a second show changes nothing",
         [](AdSlots& t, AdmobManager& m) {
             // Both calls come before the load finishes. The first sets the showing flag, and the
             // second returns on that flag alone, so only one banner view is created.
             m.Show_BannerAd(0);
             m.Show_BannerAd(0);
             t.StepSeconds(1);
         },
         1,
         1,
         true,
         true,
         {"_bannerLoaded[index] at index 0 is False", "_Banner LoadAndShow called ",
          "Banner Not Loaded at index 0 so loading to Show",
          "Already bannerShowing [0] because _bannerShowing[0]==true", "OnBannerAdLoaded"}},
        {"hidden before it loaded stays hidden",
         [](AdSlots& t, AdmobManager& m) {
             m.Show_BannerAd(0);
             // The hide does not cancel the load: it still completes and sets the loaded flag, but
             // the view stays off screen.
             m.Hide_BannerAd(0);
             t.StepSeconds(1);
         },
         1,
         0,
         true,
         false,
         {"Banner Hidden at index 0", "OnBannerAdLoaded"}},
        {"show, hide, show reuses the view",
         [](AdSlots& t, AdmobManager& m) {
             m.Show_BannerAd(0);
             t.StepSeconds(1);
             m.Hide_BannerAd(0);
             // The slot is still loaded after the hide, so this show takes the existing view and
             // the created count stays at 1.
             m.Show_BannerAd(0);
             t.StepFrames(1);
         },
         1,
         1,
         true,
         true,
         {"Banner Hidden at index 0", "_bannerLoaded[index] at index 0 is True", "Banner showb at index 0"}},
        {"destroy, then show loads a new view",
         [](AdSlots& t, AdmobManager& m) {
             m.Show_BannerAd(0);
             t.StepSeconds(1);
             // Destroying clears the loaded state, so the next show has to load again. The created
             // count is 2, one view before and one after, with only the second visible.
             m.Destroy_BannerAd(0);
             m.Show_BannerAd(0);
             t.StepSeconds(1);
         },
         2,
         1,
         true,
         true,
         {"_Banner Destroy Called", "Banner Not Loaded at index 0 so loading to Show", "OnBannerAdLoaded"}},
        {"a direct load of a shown slot comes back hidden",
         [](AdSlots& t, AdmobManager& m) {
             m.Show_BannerAd(0);
             t.StepSeconds(1);
             // Calling the load directly bypasses the already-showing check of Show_BannerAd. The
             // old view is destroyed, a second one is created and hidden, and the showing flag
             // ends false although the load succeeds.
             m.LoadAndShow_BannerAd(0);
             t.StepSeconds(1);
         },
         2,
         0,
         true,
         false,
         {"_Banner Destroy Called", "returning Because _bannerViews[index] is not null",
          "Banner Hidden at index 0", "OnBannerAdLoaded"}},
        {"a failed load is not retried",
         [](AdSlots& t, AdmobManager& m) {
             // A fill rate of 0 makes the load fail with "No fill". The showing flag stays set
             // after the failure, so the second show stops at the already-showing check and no
             // second view is created.
             t.Net().Settings().Kind(engine::AdKind::Banner).fillRate = 0;
             m.Show_BannerAd(0);
             t.StepSeconds(1);
             m.Show_BannerAd(0);
             t.StepSeconds(1);
         },
         1,
         0,
         false,
         true,
         {"_bannerViews 0 Banner ad failed to load with error: Code: 3, Message: No fill.",
          "Already bannerShowing [0] because _bannerShowing[0]==true"}},
        {"indexes out of range are refused",
         [](AdSlots& t, AdmobManager& m) {
             // Another test shows banner 2 with the same options, so 3 is the first index past the
             // end. Negative indexes are refused in the same way, and LoadAndShow_BannerAd writes
             // its entry line before it checks the range.
             m.Show_BannerAd(3);
             m.Hide_BannerAd(-1);
             m.Destroy_BannerAd(7);
             m.LoadAndShow_BannerAd(-2);
             t.StepFrames(1);
         },
         0,
         0,
         false,
         false,
         {"Index for _bannerViews 3 is Out of Bound", "Index for _bannerViews -1 is Out of Bound",
          "Index for _bannerViews 7 is Out of Bound", "_Banner LoadAndShow called ",
          "Index for _bannerViews -2 is Out of Bound"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Drops the lines and events of start-up, so the counts and log lines below come from the
        // action alone.
        ClearTrace();
        AdmobManager& m = Manager();
        c.act(*this, m);
        EXPECT_EQ(AdEvents({{"call", "createBanner"}}).size(), c.created);
        EXPECT_EQ(Visible(), c.visible);
        EXPECT_EQ(m._bannerLoaded[0], c.loaded);
        EXPECT_EQ(m._bannerShowing[0], c.showing);
        // Index of the expected line still awaited. It moves on only when that line turns up, so
        // other lines may sit between but the order must hold; the size check comes first and
        // stops the lookup once all are found. It ends equal to the list size when nothing is
        // missing.
        std::size_t next = 0;
        for (const auto& line : LogLines())
            next += next < c.lines.size() && line == c.lines[next];
        EXPECT_EQ(next, c.lines.size())
            << "missing \"" << (next < c.lines.size() ? c.lines[next] : "") << "\"";
    }
}

// A show refused for lack of consent must leave the showing flag unset. If it were set, the next
// show would stop at the already-showing check and the banner would never load, even after
// consent.
TEST_F(AdSlots, ABannerRefusedForLackOfConsentIsTriedAgainByTheNextShow) {
    Reset();
    sim.consent.outcome = engine::ConsentOutcome::Refused;
    Boot(); // test mode: the form comes up and is refused
    StepSeconds(6);
    auto& m = Manager();
    m.Show_BannerAd(1);
    EXPECT_TRUE(Logged("CanRequestAds is False so not loading Banner at index 1"));
    EXPECT_FALSE(m._bannerShowing[1]);

    // Changes the running network; the sim settings are used before Boot. The new outcome has to
    // be in place before the reset, which starts the consent flow again.
    Net().Settings().consent.outcome = engine::ConsentOutcome::ConsentGiven;
    m.ResetConsentInformation();
    StepSeconds(4);
    // With consent the app-open ad shows at start, over the banners; the user closes it.
    RunUntil([&] { return Net().FullScreenAdShowing(); }, 3);
    Net().CloseShownAd();
    StepFrames(1);
    m.Show_BannerAd(1);
    StepSeconds(1);
    EXPECT_EQ(Visible(), 1u);
}

// Runs the same two steps for each full-screen kind: a show that closes normally, then a show that
// fails because the app is in the background. Both must lead to a new load request, so the slot
// does not stay empty.
TEST_F(AdSlots, FullScreenSlotsRefillAtOnceAfterACloseAndAfterAFailedShow) {
    struct Case {
        const char* kind;
        std::function<void(AdmobManager&)> show;
        const char* closedLine;
        const char* failedLine;
    };
    const Case cases[] = {
        {"interstitial", [](AdmobManager& m) { m.ShowInterstitialAd(0); },
         "Interstitial ad 0 full screen content closed. ",
         "Interstitial ad 0 failed to open full screen content with error : Code: 3, Message: The app must "
         "be in the "
         "foreground to show an ad."},
        {"rewarded", [](AdmobManager& m) { m.ShowRewardedAd(0, {}, {}); },
         "Rewarded ad full screen content closed.",
         "Rewarded ad failed to open full screen content with error : Code: 3, Message: The app must be in "
         "the "
         "foreground to show an ad."},
        {"rewardedInterstitial", [](AdmobManager& m) { m.ShowRewardedInterstitalAd(0, {}, {}); },
         "Rewarded interstitial ad full screen content closed.",
         "Rewarded interstitial ad failed to open full screen content with error : Code: 3, Message: The app "
         "must be "
         "in the foreground to show an ad."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SetUp();
        WaitForSlots();
        // Cleared after the slots have filled, so Loads counts the refill requests and not the
        // ones from start-up.
        ClearTrace();
        auto& m = Manager();

        c.show(m);
        // No frame is stepped after the call: a loaded ad goes on screen within the show call
        // itself.
        ASSERT_EQ(AdEvents({{"sim", "fullScreenShown"}, {"ad", c.kind}}).size(), 1u);
        ASSERT_TRUE(RunUntil([&] { return Loads(c.kind) == 1; }, 5));
        auto closed = AdEvents({{"callback", "closed"}, {"ad", c.kind}});
        ASSERT_EQ(closed.size(), 1u);
        // Equal frame numbers show that the new request goes out in the frame of the close, not
        // after a delay.
        EXPECT_EQ(AdEvents({{"call", "load"}, {"ad", c.kind}})[0]["frame"], closed[0]["frame"]) << "at once";
        EXPECT_TRUE(Logged(c.closedLine));

        // The refill has to arrive first. With an empty slot the next show would take the
        // not-ready path instead of reaching the network and failing there. All three slots are
        // awaited because the same condition serves every case.
        ASSERT_TRUE(RunUntil(
            [&] { return m._interstitialAd[0] && m._rewardedAd[0] && m._rewardedInterstitialAd[0]; }, 5));
        // The network refuses full-screen ads while the app is in the background, which produces
        // the failure line expected below.
        Net().SendToBackground();
        c.show(m);
        StepFrames(2);
        EXPECT_TRUE(Logged(c.failedLine));
        // Counted since ClearTrace: one request from the close and one from the failed show.
        EXPECT_EQ(Loads(c.kind), 2u) << "a failed show asks for a new ad";
        Net().BringToForeground();
    }
}

// While an ad is on screen its slot counts as not ready. A second show must report failure to its
// own caller and leave the first show, its ad and its pending reward untouched.
TEST_F(AdSlots, AShownAdCannotBeShownAgainAndRewardedFailsFirst) {
    WaitForSlots();
    auto& m = Manager();
    std::vector<std::string> journal;
    auto note = [&](std::string what) {
        // The text is captured by value because the action runs after this helper has returned.
        // The journal is captured by reference, since it lives until the test ends.
        return engine::Action::Unowned([&journal, what] { journal.push_back(what); });
    };
    m.ShowRewardedAd(0, note("reward"), note("failed"));
    StepFrames(1);
    ClearTrace();
    // The failure callback writes down the number of loads at the moment it runs, so the journal
    // records when it ran as well as that it ran.
    m.ShowRewardedAd(0, note("reward 2"), engine::Action::Unowned([&] {
                         journal.push_back("failed 2, loads so far " + std::to_string(Loads("rewarded")));
                     }));
    // The journal is compared as a whole, so this also checks that the first show's reward has not
    // arrived yet.
    EXPECT_EQ(journal, (Lines{"failed 2, loads so far 0"})) << "_failed runs first";
    EXPECT_TRUE(Logged("Rewarded ad at index 0 is not ready yet so Loading it"));
    // The ad on screen is neither destroyed nor replaced: the slot is loaded once it closes.
    EXPECT_EQ(Loads("rewarded"), 0u);
    EXPECT_TRUE(AdEvents({{"call", "destroy"}}).empty());
    EXPECT_TRUE(Net().FullScreenAdShowing());
    // Long enough for the ad to run out and close by itself. The reward of the second show must
    // not appear in the journal afterwards.
    StepSeconds(5);
    EXPECT_EQ(journal, (Lines{"failed 2, loads so far 0", "reward"})) << "the first show's reward arrives";
    EXPECT_EQ(AdEvents({{"callback", "closed"}, {"ad", "rewarded"}}).size(), 1u);
    EXPECT_EQ(Loads("rewarded"), 1u) << "its close asks for the next ad";
}

// First come calls with bad indexes, then two shows of an empty slot in quick succession, where
// both loads are in flight at the same time.
TEST_F(AdSlots, ManagerRefusalsAndDoubleRequests) {
    auto& m = Manager();
    int failed = 0;
    // Unlike the other refusals below, which take no callbacks, this one also has to tell its
    // caller: the failure action runs before the call returns.
    m.ShowRewardedAd(-1, {}, engine::Action::Unowned([&] { ++failed; }));
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(Logged("rewarded Ad's index = -1 which does not fullfils condition index >= 0 && index < "
                       "_rewardedAd.Length  "));

    ClearTrace();
    m.RequestAndLoadRewarded_InterstitalAd(5);
    m.ShowInterstitialAd(2);
    m.RequestAndLoadRewardedAd(1);
    // Three calls but two lines: the out-of-range rewarded interstitial request is refused without
    // writing anything. The whole log is compared, so a new line there would fail the test.
    EXPECT_EQ(LogLines(), (Lines{"Interstitial Ad 2 is Out of bound", "Rewarded Ad 1 is Out of bound"}));
    EXPECT_TRUE(AdEvents({{"call", "load"}}).empty());

    // Two shows of an empty slot start two loads; the later one ends up in the slot.
    WaitForSlots();
    m.DestroyRewardedlAd(0);
    ClearTrace();
    m.ShowRewardedAd(0, {}, {});
    // Shorter than the load takes, so the second show still finds the slot empty and starts a load
    // of its own.
    StepSeconds(0.2);
    m.ShowRewardedAd(0, {}, {});
    EXPECT_EQ(Count("Rewarded ad at index 0 is not ready yet so Loading it"), 2u);
    auto loads = AdEvents({{"call", "load"}, {"ad", "rewarded"}});
    ASSERT_EQ(loads.size(), 2u);
    StepSeconds(1);
    ASSERT_TRUE(m._rewardedAd[0]);
    m.ShowRewardedAd(0, {}, {});
    // The ad that shows carries the id of the second request, which proves that the later load
    // replaced the earlier one in the slot.
    EXPECT_EQ(AdEvents({{"sim", "fullScreenShown"}})[0]["id"], loads[1]["id"]);
}

// Covers the order in which the facade picks an ad: the rewarded ad if it is loaded, otherwise the
// rewarded interstitial, otherwise the failure callback. The two last columns tell which slots the
// call itself asks to refill.
TEST_F(AdSlots, TheFacadeFallsBackToARewardedInterstitial) {
    struct Case {
        const char* name;
        double rewardedFill;
        double rewardedInterstitialFill;
        bool earnReward;
        int rewardedUnits;
        int failedAtOnce;
        int rewards;
        const char* shownKind;        // "" when nothing shows
        std::size_t newRewardedLoads; // requested by the call itself
        std::size_t newRewardedInterstitialLoads;
    };
    // With nothing loaded, the failure action runs once and only the rewarded interstitial is
    // requested. With just the rewarded interstitial loaded, that ad shows and the call requests
    // the missing rewarded ad. With no rewarded units at all, neither callback runs and nothing is
    // requested.
    const Case cases[] = {
        {"nothing loaded", 0, 0, true, 1, 1, 0, "", 0, 1},
        {"only the rewarded interstitial", 0, 1, true, 1, 0, 1, "rewardedInterstitial", 1, 0},
        {"a rewarded ad", 1, 1, true, 1, 0, 1, "rewarded", 0, 0},
        {"the reward not earned", 1, 1, false, 1, 0, 0, "rewarded", 0, 0},
        {"no rewarded units", 1, 1, true, 0, 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // The fill rates are set before Boot because the start-up requests already depend on them.
        sim.Kind(engine::AdKind::Rewarded).fillRate = c.rewardedFill;
        sim.Kind(engine::AdKind::RewardedInterstitial).fillRate = c.rewardedInterstitialFill;
        sim.fullScreen.earnReward = c.earnReward;
        Boot({.testMode = false, .rewarded = c.rewardedUnits});
        // Start-up requests are spaced two seconds apart, so the wait has to cover the whole row
        // of them.
        StepSeconds(8);
        ClearTrace();
        int failed = 0, rewards = 0;
        Controller().ShowRewardedAd_Admob(engine::Action::Unowned([&] { ++rewards; }),
                                          engine::Action::Unowned([&] { ++failed; }));
        EXPECT_EQ(failed, c.failedAtOnce) << "_failed runs before the call returns";
        // Taken before time moves on, because closing the ad requests another one and would add to
        // these counts.
        const std::size_t rewardedLoads = Loads("rewarded"),
                          interstitialLoads = Loads("rewardedInterstitial");
        StepSeconds(4); // the ad closes after 3 s; the close asks for the next one
        EXPECT_EQ(rewards, c.rewards);
        // Checked again after the ad has closed: an ad whose reward was not earned does not run
        // the failure action later either.
        EXPECT_EQ(failed, c.failedAtOnce);
        auto shown = AdEvents({{"sim", "fullScreenShown"}});
        EXPECT_EQ(shown.empty() ? "" : shown[0]["ad"].get<std::string>(), c.shownKind);
        EXPECT_EQ(rewardedLoads, c.newRewardedLoads);
        EXPECT_EQ(interstitialLoads, c.newRewardedInterstitialLoads);
        if (c.rewardedUnits == 0) {
            EXPECT_TRUE(Logged("_RewardedAdUnit is Null"));
        }
    }
}

// A purchase must survive a kill right after it: the store is saved at once, not at shutdown.
TEST_F(AdSlots, RemovingAdsReachesTheFileAtOnce) {
    const auto file = std::filesystem::path(::testing::TempDir()) / "busline-remove-ads.sqlite";
    // A file left by an earlier run could already hold the key and let the test pass for the wrong
    // reason.
    std::filesystem::remove(file);
    Install();
    // The file store replaces the installed one before Boot, since the controller reads its key
    // when it is created and has to write to this same store.
    store = engine::Store::OpenFile(file, world->Log(), &world->Trace());
    world->SetStore(store.get());
    Boot();
    StepSeconds(1);
    Controller().RemoveAds();
    // A second reader sees what a restart after a kill would see.
    engine::Log log;
    // Opened while the first store is still open and before Reset, so the value cannot come from a
    // save at shutdown.
    auto reader = engine::Store::OpenFile(file, log);
    EXPECT_EQ(reader->GetInt("AdsRemoved", 0), 1);
    // Closes the reader before the file is deleted below.
    reader.reset();
    Reset();
    std::filesystem::remove(file);
}

// Removing ads covers the ads that come uninvited. Ads the player asks for in return for a reward
// must go on working.
TEST_F(AdSlots, RemovedAdsRefuseBannersInterstitialsAndAppOpenButNotRewards) {
    WaitForSlots();
    auto& ac = Controller();
    ac.ShowBannerAd_Admob(0);
    ac.ShowBannerAd_Admob(2);
    StepSeconds(1);
    ASSERT_EQ(Visible(), 2u);

    ac.RemoveAds();
    EXPECT_EQ(Visible(), 0u) << "every banner is hidden at once";
    EXPECT_EQ(store->GetInt("AdsRemoved"), 1);
    ClearTrace();
    // Slot 1 has not been shown yet, so the refusal cannot come from the already-showing check.
    ac.ShowBannerAd_Admob(1);
    ac.ShowInterstitialAd_Admob();
    ac.ShowInterstitialAd_Loading_Admob();
    ac.ShowInterstitialAd_All();
    ac.ShowAppOpen();
    // One line for each of the five calls above, so none of them is refused silently or gets
    // through.
    EXPECT_EQ(Count("Ads Removed Through RemoveAds Function"), 5u);
    int rewards = 0;
    ac.ShowRewardedInterstitialAd_Admob(engine::Action::Unowned([&] { ++rewards; }));
    StepSeconds(4);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(AdEvents({{"sim", "fullScreenShown"}}).size(), 1u);

    ClearTrace();
    Net().SendToBackground();
    StepFrames(1);
    Net().BringToForeground();
    StepFrames(1);
    // The whole log is compared: a trip to the background and back gives exactly one refusal, and
    // it is written before the line for the foreground.
    EXPECT_EQ(LogLines(),
              (Lines{"App State changed to : Background", "Ads Removed Through RemoveAds Function",
                     "App State changed to : Foreground"}));
}

TEST_F(AdSlots, TheStoredAdsRemovedKeyIsReadAtCreation) {
    struct Case {
        std::optional<int> stored;
        bool removed;
    };
    // Only the value 1 means removed. A stored 2 is read as not removed, and it stays 2 in the
    // store because start-up writes the default only when the key is absent.
    for (const Case& c : {Case{std::nullopt, false}, Case{0, false}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "fresh");
        Install();
        // Has to come before Boot; a value stored later would not be seen by the controller's read
        // at creation.
        if (c.stored) store->SetInt("AdsRemoved", *c.stored);
        Boot();
        EXPECT_EQ(Controller()._adsRemoved, c.removed);
        // The fallback of -1 tells a missing key from a stored 0.
        EXPECT_EQ(store->GetInt("AdsRemoved", -1), c.stored.value_or(0)) << "a fresh install stores 0";
    }
}

// The walk tries the listed networks in order, writes an error for an entry it cannot serve and
// stops at the first one that shows an ad.
TEST_F(AdSlots, TheNetworkSpanningWalkFollowsThePriorityList) {
    struct Case {
        std::vector<int> priority;
        std::size_t errors;
        bool shows;
    };
    // In these cases 0 is the entry that can show. So {3, 0} gives one error and then the ad, {0,
    // 3} shows at once and never reaches the 3, {7} gives an error only, and an empty list does
    // nothing at all, not even an error.
    for (const Case& c :
         {Case{{}, 0, false}, Case{{3, 0}, 1, true}, Case{{0, 3}, 0, true}, Case{{7}, 1, false}}) {
        // The label is only the length of the list, so {3, 0} and {0, 3} both appear as 2 in a
        // failure message.
        SCOPED_TRACE(c.priority.size());
        Reset();
        Boot({.testMode = false, .debugMode = false, .adPriority = c.priority});
        WaitForSlots();
        ClearTrace();
        int rewards = 0, failed = 0;
        Controller().ShowRewardedAd_All(engine::Action::Unowned([&] { ++rewards; }),
                                        engine::Action::Unowned([&] { ++failed; }));
        StepSeconds(4);
        EXPECT_EQ(Count("No Ad Network is available"), c.errors) << "written whatever DebugMode says";
        EXPECT_EQ(rewards, c.shows ? 1 : 0);
        // The failure action does not run even when no listed network could show an ad.
        EXPECT_EQ(failed, 0);
    }
}

// ---- app-open ad ----

class AppOpen : public AdsFixture {
public:
    /// Boot, leave the boot scene, then load one app-open ad through a show request at the given time.
    void LoadOneAd() {
        // The scene change comes before the request on purpose: an ad that arrives in the boot
        // scene would be shown at start and be used up before the test needs it.
        Boot({.testMode = false});
        StepSeconds(1);
        LoadMenu();
        Controller().ShowAppOpen();
        ASSERT_TRUE(Logged("DateTime.Now > _expireTime ")) << "never loaded: the expiry test passes";
        ASSERT_TRUE(RunUntil([&] { return Manager()._appOpenAd != nullptr; }, 3));
    }
    // Counts since the last ClearTrace, so a test can look at a single return to the foreground.
    std::size_t Shown() { return AdEvents({{"sim", "fullScreenShown"}, {"ad", "appOpen"}}).size(); }
};

// Tries one minute on either side of the limit: 239 minutes after the load the ad still shows, and
// at 241 minutes it is destroyed and a new one is requested instead.
TEST_F(AppOpen, AForegroundReturnShowsTheAdUntilFourHoursAfterItLoaded) {
    using namespace std::chrono;
    for (auto later : {hours(3) + minutes(59), hours(4) + minutes(1)}) {
        const bool fresh = later < hours(4);
        // The labels read as times of day for an ad loaded at 10:00.
        SCOPED_TRACE(fresh ? "13:59" : "14:01");
        Reset();
        LoadOneAd();
        const auto loadedAt = services->Clock().Now();
        EXPECT_EQ(Manager().ExpireTime(), loadedAt + hours(4));
        StepSeconds(2);
        EXPECT_EQ(Shown(), 0u) << "loaded after the boot scene was left: not shown at start";
        ClearTrace();
        Net().SendToBackground();
        StepFrames(1);
        // The wall clock is moved by hand while the app is in the background, so hours pass
        // without stepping any frames.
        services->AdvanceClock(duration_cast<milliseconds>(later));
        Net().BringToForeground();
        StepFrames(2);
        EXPECT_EQ(Shown(), fresh ? 1u : 0u);
        // The same condition drives both outcomes: an expired ad writes the destroy line and the
        // expiry line, a fresh one writes neither.
        EXPECT_EQ(Logged("Destroying app open ad."), !fresh);
        EXPECT_EQ(Logged("DateTime.Now > _expireTime "), !fresh);
        EXPECT_EQ(Loads("appOpen"), fresh ? 0u : 1u) << "an expired ad is replaced by a new request";
        if (fresh) {
            // The ad closes after about three seconds, so its refill request is expected only
            // after this wait.
            StepSeconds(4);
            EXPECT_TRUE(Logged("App open ad full screen content closed."));
            EXPECT_EQ(Loads("appOpen"), 1u) << "closing asks for the next ad at once";
        }
    }
}

// Three requests in a row: the first fails for lack of fill, the second loads an ad once the fill
// rate is back, and the third shows it.
TEST_F(AppOpen, ALoadErrorDoesNotEndAppOpenAdsForTheRun) {
    sim.Kind(engine::AdKind::AppOpen).fillRate = 0;
    Boot({.testMode = false});
    StepSeconds(1);
    LoadMenu();
    Controller().ShowAppOpen();
    StepSeconds(1);
    EXPECT_TRUE(Logged("App open ad failed to load an ad with error : Code: 3, Message: No fill."));
    Net().Settings().Kind(engine::AdKind::AppOpen).fillRate = 1;
    // The slot is still empty here, so this call only starts a load. The ad appears with the next
    // call.
    Controller().ShowAppOpen();
    StepSeconds(1);
    Controller().ShowAppOpen();
    StepFrames(1);
    EXPECT_EQ(Shown(), 1u);
}

TEST_F(AppOpen, TheStartShowingWaitsInGameTimeAndOnlyInTheBootScene) {
    // With consent already stored, the start-up request does not have to wait for a consent form,
    // so the paused clock is what holds the ad back.
    StoreConsent();
    Boot({.testMode = false});
    world->SetTimeScale(0);
    StepSeconds(5);
    EXPECT_EQ(Shown(), 0u) << "game-time waits do not run out while paused";
    world->SetTimeScale(1);
    // Just over one second of game time is enough once the clock runs, although five seconds went
    // by while it stood still.
    StepSeconds(1.1);
    EXPECT_EQ(Shown(), 1u);

    // Background only writes its line.
    ClearTrace();
    Net().SendToBackground();
    StepFrames(1);
    EXPECT_EQ(LogLines(), (Lines{"App State changed to : Background"}));
}

} // namespace

namespace {

// An action bound to a component is dropped when that component's object is destroyed, so a late
// reward cannot run code that captured a screen which no longer exists.
TEST_F(AdSlots, ARewardWhoseOwnerWentNeverRuns) {
    WaitForSlots();
    auto& owner = world->CreateObject("Garage");
    // A plain component is enough here; it serves only as the owner of the action.
    auto& component = owner.AddComponent<engine::Component>();
    int rewards = 0;
    Controller().ShowRewardedAd_Admob(engine::Action(component, [&] { ++rewards; }));
    ASSERT_EQ(AdEvents({{"sim", "fullScreenShown"}, {"ad", "rewarded"}}).size(), 1u);
    world->Destroy(owner); // the screen that asked is gone before the ad closes
    StepSeconds(4);
    // Shows that the zero below comes from the dropped action and not from a reward the network
    // never sent.
    EXPECT_EQ(AdEvents({{"callback", "userEarnedReward"}}).size(), 1u) << "the network did deliver it";
    EXPECT_EQ(rewards, 0);
}

} // namespace

namespace {

// One run collects both groups of lines: three ad kinds fail to load, while the rewarded ad still
// fills and goes through its open, impression, paid, click and close events.
TEST_F(AdSlots, LoadErrorsAndAdEventsWriteTheirLines) {
    Reset();
    sim.Kind(engine::AdKind::Interstitial).fillRate = 0;
    sim.Kind(engine::AdKind::RewardedInterstitial).fillRate = 0;
    sim.Kind(engine::AdKind::AppOpen).fillRate = 0;
    // A click rate of 1 makes the click certain, so the test does not depend on chance.
    sim.fullScreen.clickRate = 1;
    // A paid event without a value leads to the null line expected below.
    sim.fullScreen.paidEvent = engine::PaidEventMode::WithoutValue;
    Boot({.testMode = false});
    StepSeconds(8);
    Controller().ShowAppOpen();
    ASSERT_TRUE(Manager()._rewardedAd[0]);
    Manager().ShowRewardedAd(0, {}, {});
    StepSeconds(4);
    // Each line is looked up on its own, so their order is not checked. The rewarded interstitial
    // error carries the message without the code that the other two load errors have.
    for (const char* line : {"Interstitial ad 0 failed to load an ad with error : Code: 3, Message: No fill.",
                             "RewardedInterstital ad failed to load with error: No fill.",
                             "App open ad failed to load an ad with error : Code: 3, Message: No fill.",
                             "Showing Rewarded Ad index 0", "Rewarded ad full screen content opened.",
                             "Rewarded ad recorded an impression.", "AdValue is null in OnAdPaid callback.",
                             "Rewarded ad was clicked.", "Rewarded ad full screen content closed."}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
}

// Loading a scene that brings its own ad layer must not replace the running one, since the first
// controller and manager hold the loaded ads and the network connection.
TEST_F(AdSlots, ASecondAdLayerGoesAndTheFirstKeepsServing) {
    AdsController* first = &Controller();
    AdmobManager* manager = &Manager();
    engine::SceneData again{"Again", "Again.json",
                            nlohmann::json({{"objects", {AdLayerObject({.testMode = false})}}}).dump()};
    ASSERT_TRUE(world->LoadSceneData(again, 0));
    StepFrames(2);
    EXPECT_EQ(AdsController::Instance.get(), first);
    EXPECT_EQ(world->Find("AdsManager")->GetComponent<AdmobManager>(), manager) << "the copy is gone";
    // The trace is not cleared in this test, so the single connect is the one made by the first
    // layer.
    EXPECT_EQ(AdEvents({{"call", "connect"}}).size(), 1u) << "the copy's manager never reached the network";
}

// The set-up runs outside test mode, where consent is not required, so opening the privacy form
// ends in an error line. The second half boots in test mode, where the form exists and opens.
TEST_F(AdSlots, PrivacyOptionsAndRemoteConfigHooksWriteTheirLines) {
    auto& m = Manager();
    m.OpenPrivacyOptions();
    m.RemoteConfigUpdate();
    m.JsonDataUpdate();
    StepFrames(2);
    EXPECT_TRUE(
        Logged("Failed to show consent privacy form with error: Privacy options form is not required."));
    EXPECT_TRUE(Logged("Import Firebase RemoteConfig Or Check if TextMode is Active"));
    EXPECT_TRUE(Logged("Import Firebase RemoteConfig"));

    Reset();
    Boot(); // test mode: consent required and given through the form
    StepSeconds(4);
    Manager().OpenPrivacyOptions();
    StepSeconds(3);
    EXPECT_TRUE(Logged("Privacy form opened successfully."));
}

} // namespace
