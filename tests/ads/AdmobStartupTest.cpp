// Start-up of the ad manager: consent paths, SDK initialisation, ad unit ids, the slot start-up routine and
// the low-memory gate, driven through the simulated network and read back from the trace.

#include "support/AdsFixture.h"

#include <filesystem>
#include <fstream>

namespace {

using testing_support::AdLayerOptions;
using testing_support::AdsFixture;
using Lines = std::vector<std::string>;

/// Whether `expected` appears in `lines` in this order (other lines may sit between).
::testing::AssertionResult InOrder(const Lines& lines, const Lines& expected) {
    // Index of the expected line still awaited. Each match moves it on by one, so with three
    // expected lines it ends at 3 when all came in order; the size check keeps the lookup in range
    // after that.
    std::size_t next = 0;
    for (const auto& line : lines) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    if (next == expected.size()) return ::testing::AssertionSuccess();
    // Reached only when a line was not found after the ones before it. A line that did occur, but
    // too early, is therefore also reported as missing, and the full log in the message lets the
    // reader tell the two apart.
    std::string all;
    for (const auto& l : lines)
        all += "\n  " + l;
    return ::testing::AssertionFailure() << "missing \"" << expected[next] << "\" (in order) among:" << all;
}

// Adds nothing to the fixture: start-up is what is tested here, so each test chooses its settings
// and boots the layer itself.
class AdmobStartup : public AdsFixture {};

// Whatever happens to consent, the SDK must be initialised exactly once, while ad requests go out
// only if consent allows them. Each case boots from nothing, runs long enough for start-up to
// finish, then checks the log order, the number of initialisations and consent updates, and the
// loads of each ad kind.
TEST_F(AdmobStartup, EveryConsentPathEndsInOneInitialisationAndRequestsOnlyWithConsent) {
    const std::string stored = ::testing::TempDir() + "busline-consent-stored.json";
    struct Case {
        const char* name;
        bool testMode;
        bool storedConsent;
        engine::ConsentOutcome outcome;
        bool initSucceeds;
        Lines lines;
        bool requestsAllowed;
        int consentUpdates;
    };
    using O = engine::ConsentOutcome;
    // Consent and initialisation are varied separately. A refused or failed form still initialises
    // the SDK but blocks the loads, and the last case reverses this: initialisation reports
    // failure, yet the slots are requested because consent is there.
    const Case cases[] = {
        {"consent stored by an earlier run",
         true,
         true,
         O::ConsentGiven,
         true,
         {"Loading app open ad.", "Consent CanRequestAds is True",
          "Google Mobile Ads initialization complete.", "App open ad loaded ", "Showing AppOpen Ad."},
         true,
         0},
        {"form granted",
         true,
         false,
         O::ConsentGiven,
         true,
         {"Loading app open ad.", "CanRequestAds is False so not loading App open ad", "Gathering consent.",
          "InitializeGoogleMobileAdsConsent  Called", "Consent CanRequestAds is False",
          "Consent information updated successfully.", "Consent form handled successfully.",
          "Consent obtained. Initializing ads...", "Google Mobile Ads initialization complete."},
         true,
         1},
        {"form refused",
         true,
         false,
         O::Refused,
         true,
         {"Consent information updated successfully.", "Consent form handled successfully.",
          "Consent not obtained. Ads cannot be requested.", "Google Mobile Ads initialization complete.",
          "CanRequestAds is False so not loading Interstitial ad 0",
          "CanRequestAds is False so not loading Rewarded ad 0",
          "CanRequestAds is False so not loading Rewarded Interstitial ad 0"},
         false,
         1},
        {"consent update error",
         true,
         false,
         O::UpdateError,
         true,
         {"Consent CanRequestAds is False",
          "Consent information update failed: Error making request: network unavailable.",
          "Google Mobile Ads initialization complete.",
          "CanRequestAds is False so not loading Interstitial ad 0"},
         false,
         1},
        {"consent form error",
         true,
         false,
         O::FormError,
         true,
         {"Consent information updated successfully.",
          "Consent form handling failed:  Consent form could not be shown.",
          "Google Mobile Ads initialization complete.",
          "CanRequestAds is False so not loading Rewarded ad 0"},
         false,
         1},
        {"no form needed outside test mode",
         false,
         false,
         O::ConsentGiven,
         true,
         {"Consent information updated successfully.", "Consent form handled successfully.",
          "Consent obtained. Initializing ads...", "Google Mobile Ads initialization complete."},
         true,
         1},
        {"initialisation without a status still fills the slots",
         true,
         true,
         O::ConsentGiven,
         false,
         {"Consent CanRequestAds is True", "Google Mobile Ads initialization failed."},
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same path, so the file is removed first; otherwise a consent saved in
        // one case could decide the next.
        std::filesystem::remove(stored);
        if (c.storedConsent) {
            // Plays the part of an earlier run that ended with consent given. The manager then
            // needs no consent update, which is why such cases expect 0 of them.
            std::ofstream(stored)
                << R"({"status":"obtained","decision":"given","privacyOptions":"required"})";
        }
        // Returns all simulator settings to their defaults, so the outcome and initialisation
        // result of one case do not carry over. The settings are in place before Boot, when
        // start-up begins to depend on them.
        sim = {};
        sim.consent.storagePath = stored;
        sim.consent.outcome = c.outcome;
        sim.init.succeeds = c.initSucceeds;
        Reset();
        AdLayerOptions options;
        options.testMode = c.testMode;
        Boot(options);
        // Has to cover the consent form, the initialisation, the slot requests two seconds apart
        // and the showing and closing of the start-up ad.
        StepSeconds(14);

        EXPECT_TRUE(InOrder(LogLines(), c.lines));
        EXPECT_EQ(AdEvents({{"call", "initialize"}}).size(), 1u);
        EXPECT_EQ(AdEvents({{"call", "consent.requestInfoUpdate"}}).size(),
                  static_cast<std::size_t>(c.consentUpdates));
        const std::size_t expectedLoads = c.requestsAllowed ? 1 : 0;
        for (const char* kind : {"interstitial", "rewarded", "rewardedInterstitial"}) {
            EXPECT_EQ(Loads(kind), expectedLoads) << kind;
        }
        // Before consent is known the start-up app-open request is refused and made again once the SDK is
        // up with consent; either way the ad shows at start and its close asks for the next one.
        EXPECT_EQ(Loads("appOpen"), c.requestsAllowed ? 2u : 0u);
    }
    std::filesystem::remove(stored);
}

// Runs the consent flow twice in one session, first refused and then granted, without booting
// again.
TEST_F(AdmobStartup, ResetConsentAndAGrantedFormLetRequestsThrough) {
    sim.consent.outcome = engine::ConsentOutcome::Refused;
    Boot();
    StepSeconds(10);
    ASSERT_EQ(Loads("rewarded"), 0u);

    // The network is already running, so the new outcome is set on it directly, and before the
    // reset starts the flow that reads it.
    Net().Settings().consent.outcome = engine::ConsentOutcome::ConsentGiven;
    Manager().ResetConsentInformation();
    StepSeconds(12);
    // The count covers both rounds: the refused one had initialised the SDK as well.
    EXPECT_EQ(AdEvents({{"call", "initialize"}}).size(), 2u) << "the flow runs again to its end";
    for (const char* kind : {"interstitial", "rewarded", "rewardedInterstitial"})
        EXPECT_EQ(Loads(kind), 1u) << kind;

    // The app-open ad refused at start-up is asked for once the SDK is up with consent, shows at start
    // and is asked for again when it closes.
    EXPECT_EQ(Loads("appOpen"), 2u);
    EXPECT_EQ(AdEvents({{"sim", "fullScreenShown"}, {"ad", "appOpen"}}).size(), 1u);
}

// In both modes the ad records decide how many slots there are, and test mode changes only the
// ids. Two banner records therefore give the sample banner id twice.
TEST_F(AdmobStartup, TestModeUsesSampleIdsOtherwiseTrimmedRealIds) {
    struct Case {
        bool testMode;
        const char* banner;
        const char* interstitial;
        const char* rewarded;
        const char* rewardedInterstitial;
        const char* appOpen;
    };
    const Case cases[] = {
        {true, "ca-app-pub-3940256099942544/6300978111", "ca-app-pub-3940256099942544/1033173712",
         "ca-app-pub-3940256099942544/5224354917", "ca-app-pub-3940256099942544/5354046379",
         "ca-app-pub-3940256099942544/9257395921"},
        {false, "ca-app-pub-1234/5678", "ca-app-pub-1234/5678", "ca-app-pub-1234/5678",
         "ca-app-pub-1234/5678", "ca-app-pub-1234/5678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testMode ? "test mode" : "real ids");
        Reset();
        AdLayerOptions options;
        options.testMode = c.testMode;
        options.banners = 2;
        options.rewarded = 2;
        Boot(options);
        // A single frame is enough: the ids and slot lists are settled at start, without waiting
        // for consent or initialisation.
        StepFrames(1);
        auto& m = Manager();
        EXPECT_EQ(m._TestMode, c.testMode) << "the controller hands its TestMode to the manager";
        EXPECT_EQ(m.BannerAdIds(), (Lines{c.banner, c.banner})) << "the records decide the slot count";
        EXPECT_EQ(m.InterstitialAdIds(), (Lines{c.interstitial}));
        EXPECT_EQ(m.RewardedAdId, (Lines{c.rewarded, c.rewarded}));
        EXPECT_EQ(m.RewardedInterstitialAdId, (Lines{c.rewardedInterstitial}));
        EXPECT_EQ(m._AppOpenAdId, c.appOpen);
        // The slot lists must be as long as the id lists, because one index is used for both.
        EXPECT_EQ(m._rewardedAd.size(), 2u);
        EXPECT_EQ(m._bannerViews.size(), 2u);
    }
}

// The slots are requested one after the other with waits in real time, so a paused game at
// start-up does not hold them back.
TEST_F(AdmobStartup, SlotStartUpWaitsTwoRealSecondsBetweenRequestsWhilePaused) {
    struct Case {
        int interstitials;
        std::vector<double> offsets; // of interstitial(s), rewarded, rewarded interstitial loads
    };
    // With one interstitial the three loads come at 0, 2 and 4 seconds after initialisation. With
    // none, its wait is skipped too, so the rewarded ad comes at 0 and the rewarded interstitial
    // at 2.
    const Case cases[] = {{1, {0, 2, 4}}, {0, {0, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interstitials);
        Reset();
        AdLayerOptions options;
        options.interstitials = c.interstitials;
        Boot(options);
        // Set before the first step, so the whole start-up runs with game time at zero.
        world->SetTimeScale(0);
        StepSeconds(12);
        auto init = AdEvents({{"callback", "initialized"}});
        ASSERT_EQ(init.size(), 1u);
        std::vector<double> offsets;
        for (const auto& e : AdEvents({{"call", "load"}})) {
            // App-open requests are left out because they follow a path of their own. The offsets
            // are measured from the initialised callback, so the time spent on consent does not
            // matter.
            if (e["ad"] != "appOpen") offsets.push_back(e["rt"].get<double>() - init[0]["rt"].get<double>());
        }
        // Stops the test on a mismatch, since the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(offsets.size(), c.offsets.size());
        // A wait can end only on a frame, so each offset may be off by up to one frame.
        for (std::size_t i = 0; i < offsets.size(); ++i)
            EXPECT_NEAR(offsets[i], c.offsets[i], kFrame + 1e-6) << i;
        EXPECT_EQ(world->Time().time, 0.0) << "game time stood still all along";
    }
}

// On a device below the memory limit, start-up ends before the consent request, and later calls
// are turned away one by one.
TEST_F(AdmobStartup, ALowMemoryDeviceIsNeverAskedForConsentAndGetsNoAds) {
    // Set before Boot, because the gate is decided during start-up. A device with 1000 MB counts
    // as low against the limit of 1 GB.
    memoryMB = 1000;
    Boot({.lowEndGate = true, .minRamGB = 1});
    int rewards = 0, failures = 0;
    StepSeconds(8);
    auto& m = Manager();
    EXPECT_TRUE(m.LowRam());
    EXPECT_FLOAT_EQ(m.DeviceRam(), 1000.0f);
    EXPECT_TRUE(AdEvents({{"call", "consent.requestInfoUpdate"}}).empty());
    EXPECT_TRUE(AdEvents({{"call", "initialize"}}).empty());
    EXPECT_TRUE(Logged("Loading app open ad.")) << "the start-up app-open request comes before the gate";

    ClearTrace();
    m.Show_BannerAd(0);
    m.ShowRewardedAd(0, engine::Action::Unowned([&] { ++rewards; }),
                     engine::Action::Unowned([&] { ++failures; }));
    m.LoadAndShow_BannerAd(0);
    StepFrames(2);
    // The whole log is compared, so the three calls may write these lines and no others.
    // LoadAndShow_BannerAd writes its entry line before it reaches the memory check.
    EXPECT_EQ(LogLines(),
              (Lines{"LowRAM so returning without destroy banner", "_Banner LoadAndShow called ", "LowRAM"}));
    EXPECT_EQ(rewards + failures, 0) << "a low-memory show runs neither callback";
    EXPECT_TRUE(AdEvents({{"call", "createBanner"}}).empty());
}

// Runs the same calls with the switch off and on. The run with it on proves that these calls do
// write lines, so the empty log of the other run means something.
TEST_F(AdmobStartup, DebugModeOffWritesNoStatusLine) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        Reset();
        Boot({.debugMode = debug});
        StepSeconds(10);
        Controller().ShowRewardedAd_Admob(engine::Action::Unowned([] {}));
        Controller().ShowBannerAd_Admob(0);
        Manager().RemoteConfigUpdate();
        StepSeconds(10);
        EXPECT_EQ(LogLines().empty(), !debug);
        // Even with the switch on, nothing is written at the info level.
        EXPECT_EQ(LogLines("info").empty(), true);
    }
}

} // namespace

namespace {

// On a first run the start-up request meets the consent gate; the app-open ad is asked for again once
// the SDK is up with consent, under the same gates.
TEST_F(AdmobStartup, AFirstRunAsksForTheAppOpenAdOnceConsentIsGiven) {
    // The last column serves as the expected number of loads and of showings, since an ad that was
    // requested is shown once and one that was not cannot be.
    struct Case {
        const char* name;
        engine::ConsentOutcome outcome;
        bool adsRemoved;
        std::size_t loadsAfterInit;
    };
    // The third case has consent but removed ads: either gate alone is enough to stop the request.
    const Case cases[] = {
        {"consent given", engine::ConsentOutcome::ConsentGiven, false, 1},
        {"consent refused", engine::ConsentOutcome::Refused, false, 0},
        {"ads removed", engine::ConsentOutcome::ConsentGiven, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.consent.outcome = c.outcome;
        // Install comes before Boot so that there is a store to write the key to while the
        // controller has not read it yet.
        Install();
        if (c.adsRemoved) store->SetInt("AdsRemoved", 1);
        Boot();
        // Stops at the moment the form is dismissed. The SDK is not up yet at that point, so the
        // check that follows sees the state between the refused request and the repeated one.
        ASSERT_TRUE(RunUntil([&] { return !AdEvents({{"callback", "consent.formDismissed"}}).empty(); }, 10));
        EXPECT_EQ(Loads("appOpen"), 0u) << "refused before consent";
        // Gives the initialisation time to finish and the second request time to go out.
        StepSeconds(2);
        EXPECT_EQ(Loads("appOpen"), c.loadsAfterInit);
        Net().SendToBackground();
        StepSeconds(0.5);
        Net().BringToForeground();
        StepSeconds(0.5);
        EXPECT_EQ(AdEvents({{"sim", "fullScreenShown"}, {"ad", "appOpen"}}).size(), c.loadsAfterInit)
            << "the first return to the foreground shows it";
    }
}

} // namespace
