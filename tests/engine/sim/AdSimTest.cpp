/*
 * Runs a simulated ad network through its SDK interface and checks what its callbacks deliver, in
 * what order and at what time, along with consent decisions and the JSON form of the settings. A
 * fixture test edits the shared settings, calls Make to build a network and a connection from
 * them, issues SDK calls, then calls Step to advance frames and drain the main-thread queue that
 * carries the callbacks. Results are read from variables captured by the callbacks, from the
 * network object, or from the recorded JSON trace. The settings-file tests need no network: they
 * parse, write and compare text directly.
 */
#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/device/WallClock.h"
#include "engine/sim/AdSimSettings.h"
#include "engine/sim/SimAdNetwork.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using namespace engine;
using namespace std::chrono;

// The date is fixed and only the time of day varies, so a test can reason in plain hours: At(13,
// 59) lies 3 h 59 min after the At(10, 0) that the fixture's clock starts from.
LocalTime At(int hour, int minute) {
    return LocalTime{local_days{year{2024} / March / 1}} + hours{hour} + minutes{minute};
}

// Holds one simulated network with one connection and the time sources around them. Member order
// matters: members are destroyed in reverse, so sdk goes before the net that made it, and both go
// before the queue, trace and clock that were handed to net.
class AdSim : public ::testing::Test {
protected:
    // Several tests read trace.Lines(), so recording is on before any network exists. The trace
    // gets the address of traceClock, which lets Step change the time it sees by writing to that
    // struct.
    AdSim() {
        trace.SetRecording(true);
        trace.SetClock(&traceClock);
    }

    // Builds a fresh network from the current settings, and may be called many times in a test.
    // Queue, trace, wall clock and now carry over from the previous network, so a test that needs
    // an empty trace or time zero must reset those itself.
    void Make() {
        // The old connection has to go first, because the assignment below destroys the network it
        // came from.
        sdk.reset();
        net = std::make_unique<SimAdNetwork>(settings, queue, trace, clock);
        sdk = net->Connect();
    }

    // Frames of 1/60 s, as the headless runner steps them.
    void Step(double seconds) {
        // The end is computed once and the last frame is clipped to it, so now lands exactly on
        // the requested time: Step(0.02) runs one frame of 1/60 s and a shorter second one. The
        // 1e-9 margin stops rounding in the sum from adding a sliver of a frame. With zero or
        // negative seconds no frame runs and nothing is drained. The wall clock is not moved here;
        // tests set it by hand.
        const double end = now + seconds;
        while (now < end - 1e-9) {
            now = std::min(end, now + 1.0 / 60.0);
            // The trace clock is brought up to date before the drain, so that lines recorded by
            // callbacks carry the time of the frame that delivers them.
            ++traceClock.frame;
            traceClock.realTime = traceClock.gameTime = now;
            queue.Drain(now);
        }
    }

    // The "callback" names of the trace, in order, with dropped ones marked.
    std::vector<std::string> Callbacks() const {
        // Each trace line is parsed as a JSON object of its own, and lines without a "callback"
        // key are skipped. A line holding "callback":"x" and "dropped":true becomes "x (dropped)".
        std::vector<std::string> out;
        for (const auto& line : trace.Lines()) {
            auto j = nlohmann::json::parse(line);
            if (j.contains("callback")) {
                out.push_back(j["callback"].get<std::string>() +
                              (j.value("dropped", false) ? " (dropped)" : ""));
            }
        }
        return out;
    }

    // Loads a rewarded ad and steps just past its latency; the extra 0.05 s is three frames,
    // enough to reach the first drain after the due time. Returns null when the load does not
    // fill. The callback writes to a local variable, so it must arrive before this returns:
    // settings that can delay a load beyond the plain latency, such as jitter, do not suit this
    // helper.
    std::shared_ptr<RewardedAd> LoadRewardedNow() {
        std::shared_ptr<RewardedAd> ad;
        sdk->LoadRewarded("unit", {}, [&](auto loaded, const auto&) { ad = loaded; });
        Step(settings.Kind(AdKind::Rewarded).latency + 0.05);
        return ad;
    }

    AdSimSettings settings;
    MainThreadQueue queue;
    Trace trace;
    FakeWallClock clock{At(10, 0)};
    TraceClock traceClock;
    std::unique_ptr<SimAdNetwork> net;
    std::unique_ptr<AdSdk> sdk;
    // Seconds stepped so far in this test, and the time passed to each drain. Make leaves it
    // alone, so tests that measure durations take a starting value first.
    double now = 0;
};

// The latencies are all different and the consent form call, made last, has none set here, so the
// arrival order cannot be mistaken for the call order.
TEST_F(AdSim, CallbacksWaitForTheDrainAfterTheirLatency) {
    settings.Kind(AdKind::Interstitial).latency = 0.5;
    settings.Kind(AdKind::Rewarded).latency = 1.0;
    settings.Kind(AdKind::RewardedInterstitial).latency = 1.5;
    settings.Kind(AdKind::AppOpen).latency = 2.0;
    settings.init.latency = 0.25;
    Make();

    // Arrival times are read from now, which Step sets before draining, so a recorded time is that
    // of the delivering frame and not the exact due time.
    std::vector<std::pair<std::string, double>> arrivals;
    auto note = [&](std::string what) { arrivals.emplace_back(std::move(what), now); };
    sdk->LoadInterstitial("i", {}, [&](auto ad, const auto&) { note(ad ? "interstitial" : "?"); });
    sdk->LoadRewarded("r", {}, [&](auto ad, const auto&) { note(ad ? "rewarded" : "?"); });
    sdk->LoadRewardedInterstitial("ri", {},
                                  [&](auto ad, const auto&) { note(ad ? "rewardedInterstitial" : "?"); });
    sdk->LoadAppOpen("a", {}, [&](auto ad, const auto&) { note(ad ? "appOpen" : "?"); });
    sdk->Initialize([&](const auto& status) { note(status ? "init" : "?"); });
    sdk->Consent().LoadAndShowFormIfRequired([&](const auto&) { note("form"); });
    EXPECT_TRUE(arrivals.empty()) << "no callback may run inside the call that caused it";

    Step(3.0);
    // The form is listed at 1/60 because a callback with no wait still needs the first frame. The
    // comparison below allows one frame of lateness, so the 0.5 s load may arrive from 0.5 up to
    // about 0.517.
    const std::vector<std::pair<std::string, double>> expected{{"form", 1 / 60.0},
                                                               {"init", 0.25},
                                                               {"interstitial", 0.5},
                                                               {"rewarded", 1.0},
                                                               {"rewardedInterstitial", 1.5},
                                                               {"appOpen", 2.0}};
    ASSERT_EQ(arrivals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(arrivals[i].first, expected[i].first);
        // Due at the latency, delivered at the first frame at or after it.
        EXPECT_GE(arrivals[i].second, expected[i].second - 1e-9) << expected[i].first;
        EXPECT_LT(arrivals[i].second, expected[i].second + 1 / 60.0 + 1e-9) << expected[i].first;
    }
}

// Each case swaps the fill rate and error list and builds a new network. The blank unit id must
// fail with code 1 even though its fill rate is 1.0, so the request is judged before fill and the
// configured errors play no part.
TEST_F(AdSim, LoadsFillOrFailWithTheNetworksCodes) {
    struct Case {
        const char* name;
        double fillRate;
        std::vector<LoadError> errors;
        const char* unit;
        std::optional<int> code;
        const char* message;
    };
    const Case cases[] = {
        {"filled", 1.0, {{3, "No fill."}}, "unit", std::nullopt, ""},
        {"no fill", 0.0, {{3, "No fill."}}, "unit", 3, "No fill."},
        {"network error", 0.0, {{2, "Network error."}}, "unit", 2, "Network error."},
        {"blank unit id", 1.0, {{3, "No fill."}}, "  ", 1, "Invalid request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.Kind(AdKind::Interstitial).fillRate = c.fillRate;
        settings.Kind(AdKind::Interstitial).errors = c.errors;
        Make();
        int calls = 0;
        std::shared_ptr<InterstitialAd> ad;
        std::optional<LoadError> error;
        sdk->LoadInterstitial(c.unit, {}, [&](auto loaded, const auto& e) {
            ++calls;
            ad = loaded;
            error = e;
        });
        Step(2.0);
        ASSERT_EQ(calls, 1);
        // The code is empty exactly when a fill is expected, so an ad must be present in that case
        // and absent in the others.
        EXPECT_EQ(ad != nullptr, !c.code);
        // This is an assertion that ends the test, because the lines below dereference both the
        // error and the expected code.
        ASSERT_EQ(error.has_value(), c.code.has_value());
        if (error) {
            EXPECT_EQ(error->code, *c.code);
            EXPECT_EQ(error->message, c.message);
            EXPECT_EQ(error->ToString(), "Code: " + std::to_string(*c.code) + ", Message: " + c.message);
        }
    }

    // A partial fill rate gives both outcomes, in about its proportion.
    settings.Kind(AdKind::Interstitial).fillRate = 0.5;
    Make();
    int filled = 0, failed = 0;
    // Of 200 loads at one half about 100 should fill, with a standard deviation near 7. Requiring
    // more than 70 of each outcome leaves roughly four deviations on either side, so only a badly
    // skewed draw fails.
    for (int i = 0; i < 200; ++i) {
        sdk->LoadInterstitial("unit", {}, [&](auto ad, const auto&) { ++(ad ? filled : failed); });
    }
    Step(2.0);
    EXPECT_EQ(filled + failed, 200);
    EXPECT_GT(filled, 70);
    EXPECT_GT(failed, 70);
}

// Covers four ways a show is refused: the ad was used already, another ad is up, the app is in the
// background, and the ad was destroyed.
TEST_F(AdSim, ShowRefusalsReachTheFailedHandler) {
    // With no display time the first ad stays up until CloseShownAd, so the second ad surely meets
    // it on screen.
    settings.fullScreen.displaySeconds.reset();
    Make();
    auto first = LoadRewardedNow();
    auto second = LoadRewardedNow();
    ASSERT_TRUE(first && second);

    std::vector<int> firstErrors, secondErrors;
    first->SetEventHandlers({.onFailedToShow = [&](const AdError& e) { firstErrors.push_back(e.code); }});
    second->SetEventHandlers({.onFailedToShow = [&](const AdError& e) { secondErrors.push_back(e.code); }});

    EXPECT_TRUE(first->CanShowAd());
    first->Show(nullptr);
    // A show uses the ad up at once, before any frame has run, although its events and errors wait
    // for the drain.
    EXPECT_FALSE(first->CanShowAd());
    first->Show(nullptr);  // shown already
    second->Show(nullptr); // another ad is up
    EXPECT_TRUE(firstErrors.empty() && secondErrors.empty()) << "refusals also wait for the drain";
    Step(0.1);
    EXPECT_EQ(firstErrors, std::vector<int>{kAdErrorAdReused});
    EXPECT_EQ(secondErrors, std::vector<int>{kAdErrorInternal});

    ASSERT_TRUE(net->CloseShownAd());
    net->SendToBackground();
    // The earlier refusal did not use up the second ad. If it had, this show would report
    // kAdErrorAdReused instead of the foreground error expected below.
    second->Show(nullptr);
    Step(0.1);
    EXPECT_EQ(secondErrors, (std::vector<int>{kAdErrorInternal, kAdErrorNotForeground}));

    // A destroyed ad has no handlers left: its refusal shows only in the trace.
    net->BringToForeground();
    second->Destroy();
    EXPECT_FALSE(second->CanShowAd());
    second->Show(nullptr);
    Step(0.1);
    EXPECT_EQ(secondErrors.size(), 2u);
    EXPECT_NE(trace.Lines().back().find("\"showRefused\""), std::string::npos);
}

// Checks that reward and close come in the configured order, that an unearned reward is left out,
// and that a late reward still reaches its callback after the close handler has destroyed the ad.
TEST_F(AdSim, RewardAndCloseArriveInTheConfiguredOrder) {
    struct Case {
        RewardOrder order;
        bool earn;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {RewardOrder::RewardThenClose, true, {"opened", "reward coins 10", "closed"}},
        {RewardOrder::CloseThenReward, true, {"opened", "closed", "reward coins 10"}},
        {RewardOrder::CloseThenReward, false, {"opened", "closed"}},
    };
    for (const Case& c : cases) {
        settings.fullScreen.rewardOrder = c.order;
        settings.fullScreen.earnReward = c.earn;
        settings.fullScreen.displaySeconds = 3.0;
        Make();
        auto ad = LoadRewardedNow();
        ASSERT_TRUE(ad);
        std::vector<std::string> got;
        ad->SetEventHandlers({
            .onOpened = [&] { got.push_back("opened"); },
            // The owner reloads the slot on close, which destroys this ad before a late reward.
            .onClosed =
                [&] {
                    got.push_back("closed");
                    ad->Destroy();
                },
        });
        const double shownAt = now;
        double closedAt = -1;
        ad->Show([&](const Reward& r) {
            got.push_back("reward " + r.type + " " + std::to_string(static_cast<int>(r.amount)));
        });
        // Ends at the first event after "opened", be it the reward or the close, since both are
        // expected about when the display time is over. The 10 s limit keeps a missing event from
        // looping forever; closedAt then stays -1 and the duration check fails.
        while (closedAt < 0 && now < shownAt + 10) {
            Step(1 / 60.0);
            if (!got.empty() && got.back() != "opened") closedAt = now;
        }
        // The second of the two events may come in a later frame, so a few more run before the
        // whole sequence is compared.
        Step(0.1);
        EXPECT_EQ(got, c.expected);
        EXPECT_NEAR(closedAt - shownAt, 3.0, 1 / 60.0 + 1e-9)
            << "the ad stays up displaySeconds of real time";
    }
}

// Ten minutes of frames must not close the ad. CloseShownAd reports whether an ad was up to close,
// hence true once and false afterwards, while the onClosed event itself waits for the next drain.
TEST_F(AdSim, AdWithoutDisplayTimeStaysUntilTheScriptClosesIt) {
    settings.fullScreen.displaySeconds.reset();
    Make();
    std::shared_ptr<InterstitialAd> ad;
    sdk->LoadInterstitial("unit", {}, [&](auto loaded, const auto&) { ad = loaded; });
    Step(2);
    ASSERT_TRUE(ad);
    bool closed = false;
    ad->SetEventHandlers({.onClosed = [&] { closed = true; }});
    ad->Show();
    Step(600);
    EXPECT_TRUE(net->FullScreenAdShowing());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(net->CloseShownAd());
    EXPECT_FALSE(closed);
    Step(0.02);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(net->CloseShownAd());
}

// Step does not move the wall clock, so the ad counts as loaded at 10:00 whatever time the frames
// add up to. One minute before 14:00 it can be shown, and one minute after it cannot.
TEST_F(AdSim, AppOpenAdExpiresFourHoursAfterLoadOnTheLocalClock) {
    settings.fullScreen.displaySeconds.reset();
    Make();
    std::shared_ptr<AppOpenAd> ad;
    sdk->LoadAppOpen("unit", {}, [&](auto loaded, const auto&) { ad = loaded; });
    Step(2);
    ASSERT_TRUE(ad);
    std::vector<int> errors;
    ad->SetEventHandlers({.onFailedToShow = [&](const AdError& e) { errors.push_back(e.code); }});

    clock.Set(At(13, 59));
    EXPECT_TRUE(ad->CanShowAd());
    clock.Set(At(14, 1));
    EXPECT_FALSE(ad->CanShowAd());
    // An expired ad refuses like the other cases do, through onFailedToShow after a drain, and
    // nothing goes on screen.
    ad->Show();
    Step(0.1);
    EXPECT_EQ(errors, std::vector<int>{kAdErrorNotReady});
    EXPECT_FALSE(net->FullScreenAdShowing());

    // Loaded interstitial and rewarded ads are good for an hour on the same clock; the setting can lift it.
    auto rewarded = LoadRewardedNow();
    // This ad was loaded with the clock at 14:01, so its hour ends at 15:01: 14:59 is still inside
    // it and 15:02 is past it.
    clock.Set(At(14, 59));
    EXPECT_TRUE(rewarded->CanShowAd());
    clock.Set(At(15, 2));
    EXPECT_FALSE(rewarded->CanShowAd());
    // The running network's own settings are changed here, without a new Make. The same ad becomes
    // showable again, so expiry is worked out when asked and is not fixed at load time.
    net->Settings().Kind(AdKind::Rewarded).expirySeconds.reset();
    EXPECT_TRUE(rewarded->CanShowAd());
}

// Guards the lifetime rule that user callbacks stop with their owner: the counter must stay at
// zero although work was queued before each owner went away.
TEST_F(AdSim, NothingCallsBackOnceItsOwnerIsGone) {
    settings.fullScreen.displaySeconds = 1.0;
    settings.consent.formRequired = true;
    Make();
    int calls = 0;
    auto other = net->Connect();

    // Pending callbacks of a connection that is destroyed.
    other->LoadInterstitial("unit", {}, [&](auto, const auto&) { ++calls; });
    other->Initialize([&](const auto&) { ++calls; });
    other->Consent().RequestInfoUpdate({}, [&](const auto&) { ++calls; });
    other->AddAppStateHandler([&](AppState) { ++calls; });
    net->SendToBackground();
    // A load, an initialisation, a consent update and an app-state change are all pending at this
    // point, since no frame has run since they were made.
    other.reset();
    Step(3);
    EXPECT_EQ(calls, 0);

    // An ad whose owner let go of it, and one destroyed while up.
    auto dropped = LoadRewardedNow();
    dropped->SetEventHandlers({.onOpened = [&] { ++calls; }, .onClosed = [&] { ++calls; }});
    dropped->Show([&](const Reward&) { ++calls; });
    dropped.reset();
    auto destroyed = LoadRewardedNow();
    destroyed->SetEventHandlers({.onClosed = [&] { ++calls; }});
    destroyed->Show([&](const Reward&) { ++calls; });
    destroyed->Destroy();
    EXPECT_FALSE(net->FullScreenAdShowing());

    // A removed app-state handler.
    const int handler = sdk->AddAppStateHandler([&](AppState) { ++calls; });
    net->BringToForeground();
    // The handler is removed after the state change but before the drain, so a notification that
    // is already queued must be withheld too.
    sdk->RemoveAppStateHandler(handler);
    Step(3);
    EXPECT_EQ(calls, 0);
    int droppedCount = 0;
    for (const auto& name : Callbacks())
        droppedCount += name.ends_with("(dropped)");
    // A zero counter alone could also mean that nothing was ever queued. The dropped entries in
    // the trace show that callbacks came due and were held back.
    EXPECT_GE(droppedCount, 6);
}

// The second SendToBackground changes nothing and must raise no event, so two events are expected
// from three calls.
TEST_F(AdSim, AppStateHandlersHearEachChangeOnce) {
    Make();
    std::vector<AppState> heard;
    sdk->AddAppStateHandler([&](AppState s) { heard.push_back(s); });
    net->SendToBackground();
    net->SendToBackground();
    EXPECT_TRUE(heard.empty());
    Step(0.02);
    net->BringToForeground();
    Step(0.02);
    EXPECT_EQ(heard, (std::vector<AppState>{AppState::Background, AppState::Foreground}));
    EXPECT_EQ(AppStateName(heard[0]), "Background");
    EXPECT_EQ(AppStateName(heard[1]), "Foreground");
}

// Being loaded and being unhidden are separate conditions. Hiding first does not stop the load or
// its onLoaded event, and Show then takes effect at once, without a frame in between.
TEST_F(AdSim, BannerIsVisibleOnlyWhileLoadedAndNotHidden) {
    settings.Kind(AdKind::Banner).latency = 0.5;
    Make();
    auto view = sdk->CreateBanner("unit", AdSize::Banner(), AdPosition::Top);
    int loaded = 0;
    view->SetEventHandlers({.onLoaded = [&] { ++loaded; }});
    view->LoadAd({});
    view->Hide();
    Step(1);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(net->VisibleBanners().empty()) << "hidden before its ad arrived";
    view->Show();
    ASSERT_EQ(net->VisibleBanners().size(), 1u);
    EXPECT_EQ(net->VisibleBanners()[0].position, AdPosition::Top);
    EXPECT_EQ(net->VisibleBanners()[0].size, AdSize::Banner());
    view->Destroy();
    EXPECT_TRUE(net->VisibleBanners().empty());

    // Failed loads reach their handler; the adaptive size follows the screen.
    settings.Kind(AdKind::Banner).fillRate = 0;
    Make();
    auto failing =
        sdk->CreateBanner("unit", sdk->AnchoredAdaptiveSize(AdSize::kFullWidth), AdPosition::Bottom);
    std::optional<int> code;
    failing->SetEventHandlers({.onLoadFailed = [&](const LoadError& e) { code = e.code; }});
    failing->LoadAd({});
    Step(1);
    EXPECT_EQ(code, kLoadErrorNoFill);
    // The full-width marker resolves to the configured screen width, while an explicit width such
    // as 500 is kept. The height is only held to the range 50 to 90.
    const AdSize adaptive = sdk->AnchoredAdaptiveSize(AdSize::kFullWidth);
    EXPECT_EQ(adaptive.width, settings.screen.width);
    EXPECT_EQ(sdk->AnchoredAdaptiveSize(500).width, 500);
    EXPECT_GE(adaptive.height, 50);
    EXPECT_LE(adaptive.height, 90);
}

// Compares whole traces, so any difference in a time, a frame number or a random draw between the
// two runs with seed 42 makes the test fail.
TEST_F(AdSim, SameSeedGivesTheSameTrace) {
    auto run = [&](std::uint64_t seed) {
        settings.seed = seed;
        settings.Kind(AdKind::Rewarded).fillRate = 0.5;
        settings.fullScreen.clickRate = 0.5;
        settings.fullScreen.displaySeconds = 0.5;
        Make();
        // A second run would otherwise start with the lines, time and frame count of the first.
        // Clearing comes after Make so that lines from replacing the old network go too, and the
        // queue is given time 0 in the same way that Step gives it later times.
        trace.ClearLines();
        now = 0;
        traceClock = {};
        queue.Drain(0);
        std::shared_ptr<RewardedAd> ad;
        for (int i = 0; i < 20; ++i) {
            sdk->LoadRewarded("unit", {}, [&](auto loaded, const auto&) { ad = loaded; });
            Step(2);
            // A failed load sets ad to null, so the check is needed at a fill rate of one half.
            // The one-second step that follows outlasts the half-second display, which leaves the
            // screen free for the next round.
            if (ad && ad->CanShowAd()) ad->Show(nullptr);
            Step(1);
        }
        return trace.Lines();
    };
    const auto first = run(42);
    EXPECT_EQ(run(42), first);
    // With 20 loads at one half, two seeds would share a fill pattern about once in a million,
    // even before the click draws are counted.
    EXPECT_NE(run(43), first);
}

// Adds a driver for the consent flow to the AdSim fixture; networks are still made with Make and
// time still moves with Step.
class Consent : public AdSim {
protected:
    // Runs the game's consent flow: update, then the form if required.
    std::vector<std::string> Gather(ConsentRequestParameters parameters = {}) {
        std::vector<std::string> log;
        auto describe = [](const std::optional<FormError>& e) { return e ? "error: " + e->message : "ok"; };
        // The describe helper is captured by value in both lambdas, because the inner one can run
        // after the outer one, and the copy held inside it, are gone.
        sdk->Consent().RequestInfoUpdate(parameters, [&, describe](const auto& error) {
            log.push_back("update " + describe(error));
            if (error) return;
            sdk->Consent().LoadAndShowFormIfRequired(
                [&, describe](const auto& formError) { log.push_back("form " + describe(formError)); });
        });
        Step(settings.consent.updateLatency + settings.consent.formSeconds + 0.5);
        return log;
    }
};

// The status tells whether a decision exists, not what it was: a refusal ends as Obtained yet
// allows no ad requests. A form that fails leaves the status at Required, and a failed update
// leaves it at Unknown.
TEST_F(Consent, FlowOutcomes) {
    struct Case {
        const char* name;
        bool required;
        ConsentOutcome outcome;
        std::vector<std::string> log;
        bool canRequestAds;
        ConsentStatus status;
        bool formShown;
    };
    const Case cases[] = {
        {"not required",
         false,
         ConsentOutcome::ConsentGiven,
         {"update ok", "form ok"},
         true,
         ConsentStatus::NotRequired,
         false},
        {"granted",
         true,
         ConsentOutcome::ConsentGiven,
         {"update ok", "form ok"},
         true,
         ConsentStatus::Obtained,
         true},
        {"refused",
         true,
         ConsentOutcome::Refused,
         {"update ok", "form ok"},
         false,
         ConsentStatus::Obtained,
         true},
        {"form error",
         true,
         ConsentOutcome::FormError,
         {"update ok", "form error: Consent form could not be shown."},
         false,
         ConsentStatus::Required,
         true},
        {"update error",
         true,
         ConsentOutcome::UpdateError,
         {"update error: Error making request: network unavailable."},
         false,
         ConsentStatus::Unknown,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trace lines survive Make, so a form shown in an earlier case would otherwise be found
        // again in this one.
        trace.ClearLines();
        settings.consent.formRequired = c.required;
        settings.consent.outcome = c.outcome;
        Make();
        EXPECT_FALSE(sdk->Consent().CanRequestAds());
        EXPECT_EQ(Gather(), c.log);
        EXPECT_EQ(sdk->Consent().CanRequestAds(), c.canRequestAds);
        EXPECT_EQ(sdk->Consent().Status(), c.status);
        bool shown = false;
        for (const auto& line : trace.Lines())
            shown = shown || line.find("consentFormShown") != std::string::npos;
        EXPECT_EQ(shown, c.formShown);
    }
}

// Both request parameters outrank the formRequired setting: the Eea debug geography brings up a
// form with the setting off, and the under-age tag suppresses it with the setting on. Where no
// form is required, the privacy options form reports an invalid operation.
TEST_F(Consent, DebugGeographyAndUnderAgeTagDecideWhetherTheFormIsNeeded) {
    settings.consent.formRequired = false;
    Make();
    ConsentRequestParameters eea;
    eea.debugSettings = ConsentDebugSettings{DebugGeography::Eea, {}};
    Gather(eea);
    EXPECT_EQ(sdk->Consent().Status(), ConsentStatus::Obtained);
    EXPECT_EQ(sdk->Consent().PrivacyOptionsRequirement(), PrivacyOptionsRequirementStatus::Required);

    settings.consent.formRequired = true;
    Make();
    Gather({.tagForUnderAgeOfConsent = true});
    EXPECT_EQ(sdk->Consent().Status(), ConsentStatus::NotRequired);
    std::optional<FormError> privacyError;
    sdk->Consent().ShowPrivacyOptionsForm([&](const auto& e) { privacyError = e; });
    Step(0.1);
    ASSERT_TRUE(privacyError);
    EXPECT_EQ(privacyError->code, kFormErrorInvalidOperation);
}

TEST_F(Consent, DecisionPersistsAcrossInstancesSharingStorage) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("busline-consent-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    settings.consent.storagePath = (dir / "consent.json").string();
    // A file left behind by an interrupted run would make the first network start with a decision
    // already stored.
    std::filesystem::remove(settings.consent.storagePath);
    settings.consent.formRequired = true;
    Make();
    Gather();
    ASSERT_TRUE(sdk->Consent().CanRequestAds());

    // A later run knows at once, before any update; a refusal is kept the same way.
    settings.consent.outcome = ConsentOutcome::UpdateError;
    Make();
    EXPECT_TRUE(sdk->Consent().CanRequestAds());
    EXPECT_EQ(sdk->Consent().Status(), ConsentStatus::Obtained);
    Gather(); // an update error keeps the stored decision
    EXPECT_TRUE(sdk->Consent().CanRequestAds());

    sdk->Consent().Reset();
    EXPECT_FALSE(sdk->Consent().CanRequestAds());
    // A new network on the same path shows that Reset cleared the stored decision as well as the
    // one in memory.
    Make();
    EXPECT_EQ(sdk->Consent().Status(), ConsentStatus::Unknown);

    // An in-memory store forgets with its instance; a damaged file counts as nothing stored.
    { std::ofstream(settings.consent.storagePath) << "{not json"; }
    // The temporary stream closed at the end of its statement, so the damaged text is on disk
    // before the new network is built.
    Make();
    EXPECT_EQ(sdk->Consent().Status(), ConsentStatus::Unknown);
    settings.consent.storagePath.clear();
    settings.consent.outcome = ConsentOutcome::ConsentGiven;
    Make();
    Gather();
    ASSERT_TRUE(sdk->Consent().CanRequestAds());
    Make();
    EXPECT_FALSE(sdk->Consent().CanRequestAds());
    std::filesystem::remove_all(dir);
}

// Covers fields that are present, fields that keep their defaults, and the wording of errors,
// which must name the file and the full path of the bad field.
TEST(AdSimSettingsFile, ParsesFieldsAndNamesTheBadOne) {
    const auto ok = ParseAdSimSettings(R"({
        "seed": 9,
        "kinds": {"rewarded": {"fillRate": 0.25, "latency": 2, "errors": [2, {"code": 0, "message": "boom"}]}},
        "fullScreen": {"displaySeconds": null, "rewardOrder": "close-then-reward", "paidEvent": "without-value"},
        "init": {"succeeds": false},
        "consent": {"formRequired": true, "outcome": "refused"},
        "analytics": {"dependencyStatus": "UnavilableMissing"}
    })",
                                       "test.json");
    ASSERT_TRUE(ok.settings) << ok.error;
    const AdSimSettings& s = *ok.settings;
    EXPECT_EQ(s.seed, 9u);
    EXPECT_EQ(s.Kind(AdKind::Rewarded).fillRate, 0.25);
    ASSERT_EQ(s.Kind(AdKind::Rewarded).errors.size(), 2u);
    // An error given as a bare number gets the standard message for its code, while one given as
    // an object brings its own, even with code 0.
    EXPECT_EQ(s.Kind(AdKind::Rewarded).errors[0].message, "Network error.");
    EXPECT_EQ(s.Kind(AdKind::Rewarded).errors[1].message, "boom");
    EXPECT_EQ(s.Kind(AdKind::Interstitial).fillRate, 1.0) << "fields left out keep their defaults";
    EXPECT_FALSE(s.fullScreen.displaySeconds);
    EXPECT_EQ(s.fullScreen.rewardOrder, RewardOrder::CloseThenReward);
    EXPECT_EQ(s.fullScreen.paidEvent, PaidEventMode::WithoutValue);
    EXPECT_FALSE(s.init.succeeds);
    EXPECT_EQ(s.consent.outcome, ConsentOutcome::Refused);
    // UnavilableMissing is the accepted spelling. The list below expects UnavailableMissing to be
    // rejected, so changing the spelling in one place breaks the test.
    EXPECT_EQ(s.analytics.dependencyStatus, DependencyStatus::UnavilableMissing);

    // Only the start of each error is compared, so the detail after the field path may be
    // reworded. The 1e400 cases are grammatical JSON whose number does not fit a double; the
    // failure comes from the JSON reader, yet the message must still name the field and, inside a
    // list, its index.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"kinds": {"rewarded": {"fillRate": 2}}})", "test.json: field 'kinds.rewarded.fillRate'"},
        {R"({"kinds": {"rewarded": {"errors": [7]}}})", "test.json: field 'kinds.rewarded.errors[0]'"},
        {R"({"kinds": {"video": {}}})", "test.json: field 'kinds.video': unknown field"},
        {R"({"consent": {"outcome": "maybe"}})", "test.json: field 'consent.outcome'"},
        {R"({"fullScreen": {"displaySecs": 3}})", "test.json: field 'fullScreen.displaySecs'"},
        {R"({"analytics": {"dependencyStatus": "UnavailableMissing"}})",
         "test.json: field 'analytics.dependencyStatus'"},
        {R"({"seed": -1})", "test.json: field 'seed'"},
        {R"({"seed": )", "test.json: not valid JSON"},
        {R"({"kinds": {"rewarded": {"fillRate": 1e400}}})",
         "test.json: not valid JSON: field 'kinds.rewarded.fillRate': number overflow parsing '1e400'"},
        {R"({"kinds": {"rewarded": {"errors": [0, 1e400]}}})",
         "test.json: not valid JSON: field 'kinds.rewarded.errors[1]'"},
    };
    for (const auto& [json, prefix] : bad) {
        const auto result = ParseAdSimSettings(json, "test.json");
        EXPECT_FALSE(result.settings) << json;
        EXPECT_TRUE(result.error.starts_with(prefix)) << result.error;
    }
    // A hundred thousand open brackets must give a normal error and not exhaust the stack. Parsing
    // stops at the depth limit, so the missing closing brackets are never reported, and the whole
    // message is compared here.
    const auto deep = ParseAdSimSettings(R"({"kinds": )" + std::string(100000, '['), "test.json");
    EXPECT_FALSE(deep.settings);
    EXPECT_EQ(deep.error, "test.json: not valid JSON: nested deeper than 256 levels");

    const auto missing = LoadAdSimSettings("/nonexistent/ads.json");
    EXPECT_FALSE(missing.settings);
    EXPECT_TRUE(missing.error.starts_with("/nonexistent/ads.json: ")) << missing.error;
}

// A relative path is joined to the directory of the settings file, not to the working directory,
// and an absolute one is kept as written.
TEST(AdSimSettingsFile, StoragePathsAreRelativeToTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / "busline-adsim-settings";
    std::filesystem::create_directories(dir);
    const auto file = dir / "ads.json";
    std::ofstream(file)
        << R"({"consent": {"storagePath": "consent.json"}, "analytics": {"eventsPath": "/abs/e.db"}})";
    const auto result = LoadAdSimSettings(file.string());
    ASSERT_TRUE(result.settings) << result.error;
    EXPECT_EQ(result.settings->consent.storagePath, (dir / "consent.json").string());
    EXPECT_EQ(result.settings->analytics.eventsPath, "/abs/e.db");
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// Every key comes from one declaration: a file written from settings reads back to the same settings,
// and the documentation's key table is the one the declaration gives.
TEST(AdSimSettingsFile, OneDeclarationServesParsingWritingAndTheDocs) {
    // The changes touch different kinds of value: a number, a per-unit map entry, enums, an error
    // list, an emptied optional, a flag and a time.
    AdSimSettings s;
    s.seed = 42;
    s.Kind(AdKind::Banner).refreshSeconds = 30;
    s.Kind(AdKind::Rewarded).units["unit-a"].fillRate = 0.5;
    s.Kind(AdKind::Rewarded).rewardOrder = RewardOrder::CloseThenReward;
    s.Kind(AdKind::Interstitial).errors = {{2, "Network error."}, {0, "boom"}};
    s.Kind(AdKind::Interstitial).frequencyCap.count = 2;
    s.fullScreen.displaySeconds.reset();
    s.consent.limitedAdsOnRefusal = true;
    s.analytics.dependencyStatus = DependencyStatus::UnavailableOther;
    // Thirty hours is one day and six hours, so both the date and the time of day have to survive
    // the round trip.
    s.clock.start += std::chrono::hours(30);
    const std::string text = AdSimSettingsToJson(s);
    const auto back = ParseAdSimSettings(text, "round.json");
    ASSERT_TRUE(back.settings) << back.error << "\n" << text;
    // Comparing the two texts avoids a field-by-field comparison of the settings. A writer that
    // lost all the changes would pass this as well, which is why the text must also differ from
    // that of default settings.
    EXPECT_EQ(AdSimSettingsToJson(*back.settings), text);
    EXPECT_NE(text, AdSimSettingsToJson(AdSimSettings{})) << "the changes above must show in the file";

    // The table must appear in the document character for character, so adding or changing a key
    // means pasting the printed table there. If the document cannot be opened its text is empty
    // and the check fails.
    std::ifstream in(std::string(BUSLINE_DOCS_DIR) + "/ads-sim.md");
    std::stringstream docs;
    docs << in.rdbuf();
    const std::string table = AdSimSettingsKeyTable();
    EXPECT_NE(docs.str().find(table), std::string::npos) << "docs/ads-sim.md must hold the key table:\n"
                                                         << table;
}

// The reported path includes keys chosen by the user, such as the unit id "u". Where the expected
// text goes on after the path, the wording of the rule is checked too: a width of 0 falls just
// below the range, and 1 does not count as true.
TEST(AdSimSettingsFile, NewKeysNameTheBadField) {
    const std::pair<const char*, const char*> bad[] = {
        {R"({"kinds": {"banner": {"timeout": -1}}})", "t.json: field 'kinds.banner.timeout'"},
        {R"({"kinds": {"rewarded": {"units": {"u": {"fill": 1}}}}})",
         "t.json: field 'kinds.rewarded.units.u.fill'"},
        {R"({"kinds": {"rewarded": {"rewardOrder": "never"}}})",
         "t.json: field 'kinds.rewarded.rewardOrder'"},
        {R"({"screen": {"width": 0}})",
         "t.json: field 'screen.width': must be a whole number from 1 to 100000"},
        {R"({"network": {"offline": 1}})", "t.json: field 'network.offline': must be true or false"},
    };
    for (const auto& [json, prefix] : bad) {
        const auto result = ParseAdSimSettings(json, "t.json");
        EXPECT_FALSE(result.settings) << json;
        EXPECT_TRUE(result.error.starts_with(prefix)) << result.error;
    }
}

} // namespace

namespace {

// What each network condition does to a slot's load: its result, its code and when it arrives.
TEST_F(AdSim, NetworkConditionsShapeEachLoad) {
    struct Result {
        bool ad = false;
        int code = -1; // -1: no error
        // Stays at -1 if the callback never runs, which sets that apart from a callback that
        // brings neither an ad nor an error.
        double at = -1;
    };
    struct Case {
        const char* name;
        std::function<void(AdSimSettings&)> set;
        std::vector<std::string> units;             // one load each, in order
        std::vector<std::pair<bool, int>> expected; // ad, code per load
        double lastAt; // when the last callback came, real seconds after its call
    };
    using K = AdKindSimSettings;
    // The reference return type is essential: with a deduced type the lambda would return a copy
    // and the edits made by the cases would be lost.
    auto rewarded = [](AdSimSettings& s) -> K& { return s.Kind(AdKind::Rewarded); };
    // The time-out case would fill after 5 s but fails at 2 s with code 2. An offline load also
    // gives code 2, though only after the usual 1 s latency. In the per-unit case "dry" fails with
    // code 3 while "wet" keeps the rate of its kind, and with a rate limit of 1 the second load
    // gets code 1.
    const Case cases[] = {
        {"plain fill", [](AdSimSettings&) {}, {"u"}, {{true, -1}}, 1.0},
        {"time-out",
         [&](AdSimSettings& s) { rewarded(s).latency = 5, rewarded(s).timeout = 2; },
         {"u"},
         {{false, 2}},
         2.0},
        {"neither ad nor error",
         [&](AdSimSettings& s) { rewarded(s).noResultRate = 1; },
         {"u"},
         {{false, -1}},
         1.0},
        {"fill per unit id",
         [&](AdSimSettings& s) { rewarded(s).units["dry"].fillRate = 0; },
         {"dry", "wet"},
         {{false, 3}, {true, -1}},
         1.0},
        {"rate limit",
         [&](AdSimSettings& s) { rewarded(s).rateLimit.count = 1; },
         {"u", "u"},
         {{true, -1}, {false, 1}},
         1.0},
        {"offline", [](AdSimSettings& s) { s.network.offline = true; }, {"u"}, {{false, 2}}, 1.0},
        {"jitter stays within its range",
         [&](AdSimSettings& s) { rewarded(s).latencyJitter = 0.5; },
         {"u", "u", "u", "u"},
         {{true, -1}, {true, -1}, {true, -1}, {true, -1}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from default settings, so a time-out or an offline network cannot
        // leak into the next one.
        settings = {};
        settings.Kind(AdKind::Rewarded).latency = 1.0;
        c.set(settings);
        Make();
        std::vector<Result> results;
        for (const auto& unit : c.units) {
            const double from = now;
            Result r;
            sdk->LoadRewarded(unit, {}, [&](auto ad, const auto& error) {
                r.ad = ad != nullptr;
                if (error) r.code = error->code;
                r.at = now - from;
            });
            // Six seconds outlasts the longest wait in the table, so the callback has written to r
            // before r is copied and leaves scope. It also puts consecutive loads six seconds
            // apart.
            Step(6);
            results.push_back(r);
        }
        ASSERT_EQ(results.size(), c.expected.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].ad, c.expected[i].first) << "load " << i;
            EXPECT_EQ(results[i].code, c.expected[i].second) << "load " << i;
            EXPECT_GE(results[i].at, 0) << "load " << i << " called back";
            // A negative lastAt marks the jitter case, which has no single expected time. A
            // latency of 1.0 with jitter 0.5 puts the due time between 0.5 and 1.5 s, and delivery
            // may add one frame.
            if (c.lastAt < 0) {
                EXPECT_GE(results[i].at, 0.5 - 1e-9);
                EXPECT_LE(results[i].at, 1.5 + 1.0 / 60);
            }
        }
        if (c.lastAt >= 0) {
            EXPECT_NEAR(results.back().at, c.lastAt, 1.0 / 60 + 1e-9);
        } else {
            EXPECT_NE(results[0].at, results[1].at) << "a distribution, not one number";
        }
    }
}

// A capped kind gets no fill once its impressions reach the cap; a user may close before the reward.
TEST_F(AdSim, FrequencyCapsAndForfeitedRewards) {
    settings.fullScreen.displaySeconds.reset();
    settings.Kind(AdKind::Rewarded).frequencyCap.count = 1;
    Make();
    auto ad = LoadRewardedNow();
    ASSERT_TRUE(ad);
    int rewards = 0;
    ad->Show([&](const Reward&) { ++rewards; });
    Step(0.1);
    // Closing early is what loses the reward here; no forfeit rate has been set for this first
    // part.
    ASSERT_TRUE(net->CloseShownAd(/*early=*/true));
    Step(0.1);
    EXPECT_EQ(rewards, 0) << "closed early: the reward is forfeited";
    std::optional<LoadError> capped;
    sdk->LoadRewarded("u", {}, [&](auto, const auto& error) { capped = error; });
    Step(2);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->code, kLoadErrorNoFill);

    // Forfeits drawn per show, by the kind's setting.
    settings = {};
    settings.fullScreen.displaySeconds = 1.0;
    settings.Kind(AdKind::Rewarded).forfeitRate = 1;
    // Only this kind is switched to close-then-reward and only the rewarded kind forfeits, so the
    // last part can expect a reward, and expect it after the close.
    settings.Kind(AdKind::RewardedInterstitial).rewardOrder = RewardOrder::CloseThenReward;
    Make();
    auto second = LoadRewardedNow();
    second->Show([&](const Reward&) { ++rewards; });
    Step(2);
    EXPECT_EQ(rewards, 0);
    // A reward count of zero would also fit an ad that never showed, so the trace has to record
    // the forfeit itself.
    bool forfeited = false;
    for (const auto& line : trace.Lines())
        forfeited = forfeited || line.find(R"("sim":"rewardForfeited")") != std::string::npos;
    EXPECT_TRUE(forfeited);

    // The order of reward and close per kind.
    std::vector<std::string> order;
    std::shared_ptr<RewardedInterstitialAd> ri;
    sdk->LoadRewardedInterstitial("u", {}, [&](auto loaded, const auto&) { ri = loaded; });
    Step(2);
    ASSERT_TRUE(ri);
    ri->SetEventHandlers({.onClosed = [&] { order.push_back("closed"); }});
    ri->Show([&](const Reward&) { order.push_back("reward"); });
    Step(2);
    // The general fullScreen order was left at its default, so this sequence shows that the kind's
    // own setting decides.
    EXPECT_EQ(order, (std::vector<std::string>{"closed", "reward"}));
}

} // namespace

namespace {

// Where the settings allow it, a refusal still lets limited (non-personalised) ads be requested.
TEST_F(AdSim, ARefusalMayStillAllowLimitedAds) {
    for (bool limited : {false, true}) {
        settings = {};
        settings.consent.formRequired = true;
        settings.consent.outcome = ConsentOutcome::Refused;
        settings.consent.limitedAdsOnRefusal = limited;
        Make();
        sdk->Consent().RequestInfoUpdate({},
                                         [&](const auto&) { sdk->Consent().LoadAndShowFormIfRequired({}); });
        Step(settings.consent.updateLatency + settings.consent.formSeconds + 0.5);
        EXPECT_EQ(sdk->Consent().Status(), ConsentStatus::Obtained);
        EXPECT_EQ(sdk->Consent().CanRequestAds(), limited);
        // The load's trace line is written during the call, so it can be read without a step, and
        // clearing first leaves no older line to be taken for it.
        trace.ClearLines();
        sdk->LoadRewarded("u", {}, {});
        EXPECT_EQ(trace.Lines().back().find(R"("limited":true)") != std::string::npos, limited);
    }
}

} // namespace

namespace {

// Banners go under a full-screen ad and come back after it; a refresh is paid only while on screen.
TEST_F(AdSim, BannersHideUnderFullScreenAdsAndRefreshWhileSeen) {
    // The covering ad must stay up for as long as the test needs, so it is given no display time
    // and is closed by hand.
    settings.fullScreen.displaySeconds.reset();
    settings.Kind(AdKind::Banner).refreshSeconds = 10;
    Make();
    auto banner = sdk->CreateBanner("b", AdSize::Banner(), AdPosition::Bottom);
    banner->LoadAd({});
    Step(1);
    ASSERT_EQ(net->VisibleBanners().size(), 1u);
    // A line without an "ad" key matches whatever ad was asked for, because the wanted name is
    // used as its default. That is how refresh lines are counted with an empty name.
    auto count = [&](std::string_view sim, std::string_view ad) {
        std::size_t n = 0;
        for (const auto& line : trace.Lines()) {
            auto j = nlohmann::json::parse(line);
            n += j.value("sim", "") == sim && j.value("ad", std::string(ad)) == ad;
        }
        return n;
    };
    EXPECT_EQ(count("impression", "banner"), 1u);
    // The banner loads within the first second, so this step ends between 10 and 11 s after its
    // arrival: one refresh at 10 s fits and the one at 20 s does not.
    Step(10); // one refresh, on screen
    EXPECT_EQ(count("bannerRefresh", ""), 1u);
    EXPECT_EQ(count("impression", "banner"), 2u);

    auto ad = LoadRewardedNow();
    ad->Show({});
    Step(0.1);
    EXPECT_TRUE(net->VisibleBanners().empty()) << "covered by the full-screen ad";
    // The 20 s refresh would fall due within this stretch, while the banner is covered, so the
    // impression count has to stay at two.
    Step(10); // a refresh under the ad is not seen
    EXPECT_EQ(count("impression", "banner"), 2u);
    net->CloseShownAd();
    Step(0.1);
    EXPECT_EQ(net->VisibleBanners().size(), 1u) << "back once the ad closes";
}

} // namespace

namespace {

// The profiles --ads-sim names: the test one fills every load; the production one caps full-screen ads
// per kind and across the kinds the player did not ask for, and fills below 100 %, the same way for a seed.
TEST_F(AdSim, ProfilesCapFullScreenAdsAndFillBelowFull) {
    enum Kind { I, A, R }; // interstitial, app-open, rewarded
    struct Try {
        double at;  // real seconds into the run
        Kind kind;  // loaded, and shown at once when it fills
        int result; // -1 filled (and shown), else the load error's code
    };
    struct Case {
        const char* name;
        const char* profile;
        std::vector<Try> tries;
    };
    // In the second production case the interstitial at 70 s is past the shared minute but still
    // refused by its own cap, and the one at 130 s fills. The app-open ad shown at 200 s likewise
    // blocks the one at 400 s but not the one at 530 s. Rewarded ads fill 10 and 20 s after an
    // interstitial.
    const Case cases[] = {
        {"the test profile fills every load", "test", {{0, I, -1}, {10, A, -1}, {20, I, -1}, {30, A, -1}}},
        {"one full-screen ad a minute across interstitial and app-open",
         "production",
         {{0, I, -1}, {10, A, 3}, {30, I, 3}, {65, A, -1}}},
        {"each kind's own cap outlasts the shared one",
         "production",
         {{0, I, -1}, {70, I, 3}, {130, I, -1}, {200, A, -1}, {400, A, 3}, {530, A, -1}}},
        {"rewarded ads are the player's choice and stay uncapped",
         "production",
         {{0, I, -1}, {10, R, -1}, {20, R, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = *AdSimProfile(c.profile);
        // With random misses ruled out, a no-fill code in these sequences can only come from a
        // cap.
        for (AdKindSimSettings& k : settings.kinds)
            k.fillRate = 1; // the caps alone, here
        Make();
        const double start = now;
        for (const Try& t : c.tries) {
            // Times count from the start of the case, since now keeps running between cases. A try
            // uses up 10 s itself, so entries must lie at least 10 s apart; a smaller gap gives a
            // negative step that does nothing, and the load comes late.
            Step(start + t.at - now);
            // A value outside the table, so a callback that never arrives cannot pass for a fill
            // or for an error code.
            int result = -2;
            // Keeps the ad alive after its callback returns, while it is on screen. The void type
            // lets one variable hold any of the three ad classes.
            std::shared_ptr<void> shown;
            auto done = [&](const auto& ad, const auto& error) {
                result = error ? error->code : -1;
                if (!ad) return;
                shown = ad;
                // Interstitial and app-open ads are shown without an argument and rewarded ads
                // take a reward callback, so this one generic lambda picks the form that compiles
                // for the type it receives.
                if constexpr (requires { ad->Show(); })
                    ad->Show();
                else
                    ad->Show([](const Reward&) {});
            };
            if (t.kind == I) sdk->LoadInterstitial("u", {}, done);
            if (t.kind == A) sdk->LoadAppOpen("u", {}, done);
            if (t.kind == R) sdk->LoadRewarded("u", {}, done);
            Step(4);
            EXPECT_EQ(result, t.result) << "load at " << t.at << " s";
            Step(6); // the shown ad closes by itself
            EXPECT_FALSE(net->FullScreenAdShowing());
        }
    }

    // Fill: the production share of filled loads, drawn from the seed.
    auto fills = [&](std::uint64_t seed) {
        settings = *AdSimProfile("production");
        settings.seed = seed;
        Make();
        std::string pattern;
        for (int i = 0; i < 400; ++i) {
            sdk->LoadRewarded("u", {}, [&](auto ad, const auto&) { pattern += ad ? '1' : '0'; });
            Step(3.1);
        }
        return pattern;
    };
    const std::string first = fills(7);
    ASSERT_EQ(first.size(), 400u);
    const auto filled = static_cast<double>(std::count(first.begin(), first.end(), '1')) / 400.0;
    // The bounds admit 345 to 387 fills out of 400: clearly below a full rate, and with room for
    // the spread of the draw.
    EXPECT_GT(filled, 0.86);
    EXPECT_LT(filled, 0.97);
    EXPECT_EQ(fills(7), first) << "the same seed gives the same fills";
    EXPECT_NE(fills(8), first);
    // An unknown profile name gives an empty result; the dereferences above rely on their names
    // being known ones.
    EXPECT_FALSE(AdSimProfile("live"));
}

} // namespace
