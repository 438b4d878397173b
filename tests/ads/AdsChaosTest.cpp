// Many seeds of random fill, load errors, latencies, consent outcomes and reward/close order while components
// keep asking for ads, go away mid-request, and the app goes to the background and back.

#include "support/AdsFixture.h"

#include <map>
#include <random>
#include <set>

namespace {

using testing_support::AdLayerOptions;
using testing_support::AdsFixture;

// Runs the ad layer against a simulated ad network under random conditions, one setup per seed,
// and checks rules that must hold whatever was drawn. Asker components send random requests from
// Update and note in a shared journal which callbacks ran. Meanwhile the frame loop closes ads,
// moves the app to and from the background, replaces askers and in some runs destroys the ad
// manager. After a wind-down the test checks the journal, then the event trace. The journal is
// reached through a global pointer, which must be set before an asker starts or is destroyed.
struct Journal {
    std::set<int> alive;
    // (asker, request) -> what ran, in order: 'r' reward, 'f' failed.
    std::map<std::pair<int, int>, std::string> ran;
    std::vector<std::string> violations;
};
Journal* g_journal = nullptr;

/// Asks the facade for a random ad now and then, with callbacks owned by itself.
class AdAsker : public engine::Component {
public:
    int id = 0;
    std::mt19937 rng;

    void Start() override { g_journal->alive.insert(id); }
    void OnDestroy() override { g_journal->alive.erase(id); }
    void Update() override {
        // Asks on about 2% of frames; the others return before a request number is used.
        if (std::uniform_real_distribution<double>(0, 1)(rng) > 0.02) return;
        auto* ac = AdsController::Instance.get();
        // Some runs destroy the manager while askers live on, so there may be no facade left to
        // ask.
        if (!ac) return;
        // Counted before the kind of ad is drawn, so banner, interstitial and app open requests
        // use up numbers too, though they pass no callbacks and leave no journal entry.
        const int request = ++m_requests;
        // Makes an action owned by this component. OnDestroy takes the id out of the alive set, so
        // an action that still runs after that is recorded as a violation: pending callbacks have
        // to be dropped along with their owner.
        auto note = [this, request](char what) {
            return engine::Action(*this, [this, request, what] {
                if (!g_journal->alive.count(id))
                    g_journal->violations.push_back("callback after its owner went");
                // Appends instead of assigning, so a request answered twice shows up as "rr" or
                // "rf" and the second callback can't hide the first.
                g_journal->ran[{id, request}] += what;
            });
        };
        engine::Action reward = note('r'), failed = note('f');
        switch (std::uniform_int_distribution<int>(0, 14)(rng)) {
        case 0:
            return ac->ShowRewardedAd_Admob(reward, failed);
        case 1:
            return ac->ShowRewardedAd_Loading_Admob(reward, failed);
        case 2:
            return ac->ShowRewardedInterstitialAd_Admob(reward, failed);
        case 3:
            return ac->ShowRewardedInterstitial_Loading_Admob(reward, failed);
        case 4:
            return ac->ShowRewardedAd_All(reward, failed);
        case 5:
            return ac->ShowRewardedAd_Loading_All(reward, failed);
        case 6:
            return ac->ShowRewardedInterstitialAd_All(reward, failed);
        case 7:
            return ac->ShowRewardedInterstitialAd_Loading_All(reward, failed);
        case 8:
            return ac->ShowInterstitialAd_Admob();
        case 9:
            return ac->ShowInterstitialAd_Loading_Admob();
        case 10:
            return ac->ShowInterstitialAd_All();
        case 11:
            return ac->ShowInterstitialAd_Loading_All();
        case 12:
            return ac->ShowBannerAd_Admob(std::uniform_int_distribution<int>(0, 2)(rng));
        case 13:
            return ac->HideAllBanners_Admob();
        default:
            return ac->ShowAppOpen();
        }
    }

private:
    int m_requests = 0;
};

class AdsChaos : public AdsFixture {};

TEST_F(AdsChaos, CallbacksRunOnceAndNeverAfterTheirOwnerAndCountdownsRestoreTheTimeScale) {
    registry.Add<AdAsker>("AdAsker");
    // A seed fixes the draws made here and in the askers, so a failing seed can be run again
    // alone.
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Journal journal;
        // Set before Reset and Boot, so that askers starting or going from here on write to this
        // seed's journal and not to the previous one, which ended with its loop pass.
        g_journal = &journal;
        std::mt19937 rng(seed);
        // Both helpers draw from the one seeded engine, so adding, removing or reordering a draw
        // changes the whole scenario that follows for every seed.
        auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
        auto uniform = [&](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(rng);
        };

        Reset();
        // Starts again from default settings so that nothing drawn for the previous seed carries
        // over; the draws below must all be in place before Boot.
        sim = {};
        sim.seed = seed;
        for (auto& kind : sim.kinds) {
            kind.fillRate = uniform(0, 1);
            kind.latency = uniform(0, 3);
            kind.errors = {{0, "Internal error."}, {2, "Network error."}, {3, "No fill."}};
        }
        // Three seeds in ten get no display time at all, the others between 0 and 4 seconds.
        sim.fullScreen.displaySeconds = chance(0.3) ? std::nullopt : std::optional<double>(uniform(0, 4));
        sim.fullScreen.earnReward = chance(0.8);
        sim.fullScreen.rewardOrder =
            chance(0.5) ? engine::RewardOrder::RewardThenClose : engine::RewardOrder::CloseThenReward;
        sim.fullScreen.clickRate = uniform(0, 1);
        sim.fullScreen.paidEvent =
            chance(0.5) ? engine::PaidEventMode::WithValue : engine::PaidEventMode::WithoutValue;
        sim.consent.formRequired = chance(0.5);
        // Draws enum values 0 to 3 by number; an outcome added beyond 3 would not be covered until
        // this range grows.
        sim.consent.outcome =
            static_cast<engine::ConsentOutcome>(std::uniform_int_distribution<int>(0, 3)(rng));
        sim.consent.formSeconds = uniform(0, 2);
        sim.init.succeeds = chance(0.8);
        AdLayerOptions options;
        options.testMode = chance(0.5);
        options.debugMode = chance(0.5);
        options.loading = {{"PauseTimeScale", chance(0.7)},
                           {"ShowWhenLoaded", chance(0.5)},
                           {"ShowLoadingBar", chance(0.3)},
                           {"_CountdownTime", std::uniform_int_distribution<int>(0, 3)(rng)}};
        Boot(options);

        int nextAsker = 0;
        auto addAsker = [&] {
            auto& object = world->CreateObject("Asker" + std::to_string(nextAsker));
            auto& asker = object.AddComponent<AdAsker>();
            asker.id = nextAsker++;
            // Gives each asker its own stream: seed 3 and asker 2 give 3002. The id is set after
            // AddComponent returns, so this relies on Start, which records the id, running later.
            asker.rng.seed(seed * 1000 + static_cast<std::uint32_t>(asker.id));
        };
        for (int i = 0; i < 3; ++i)
            addAsker();

        // The scale the test itself last asked for, kept to tell a pause it wanted from one that a
        // countdown left behind.
        double gameScale = 1;
        const bool dropManager = chance(0.2);
        std::int64_t managerGoneFrame = -1;
        // 2400 frames, so the odds below come to roughly 24 forced closes, 10 moves to the
        // background, 14 back to the foreground, 7 clock jumps of an hour and 12 replaced askers
        // per seed.
        for (int frame = 0; frame < 60 * 40; ++frame) {
            if (chance(0.01)) Net().CloseShownAd();
            if (chance(0.004)) Net().SendToBackground();
            if (chance(0.006)) Net().BringToForeground();
            if (chance(0.003)) services->AdvanceClock(std::chrono::hours(1));
            if (chance(0.005)) {
                // An asker goes while its requests may still be out.
                for (const auto& root : world->Roots()) {
                    if (root->Name().starts_with("Asker") && !root->DestroyRequested()) {
                        world->Destroy(*root);
                        break;
                    }
                }
                // Added after the loop over the roots has ended, and one for one, so the number of
                // askers stays at three.
                addAsker();
            }
            // The scale is left alone for the last 600 frames, so countdowns, at most 3 seconds
            // long, can finish without the test changing it under them.
            if (frame < 60 * 30 && chance(0.003)) {
                gameScale = chance(0.5) ? 0.0 : 1.0;
                world->SetTimeScale(gameScale);
            }
            if (dropManager && frame == 60 * 20) {
                world->Destroy(*world->Find("AdsManager"));
                // The destroy takes effect in the frame stepped next, hence the plus one;
                // disconnect events from earlier frames don't count as the manager going.
                managerGoneFrame = world->Frame() + 1;
            }
            StepFrames(1);
        }
        // Let every countdown end and every shown ad close.
        for (const auto& root : world->Roots()) {
            // The askers go before the wind-down, so callbacks still pending then have no owner
            // and would show up as violations if they ran.
            if (root->Name().starts_with("Asker")) world->Destroy(*root);
        }
        Net().BringToForeground();
        // Longer than the longest countdown and the longest drawn display time together, 3 + 4 = 7
        // seconds.
        StepSeconds(8);
        // Ads whose game-time waits were held up under an ad may still come up after the first close.
        for (int i = 0; i < 4; ++i) {
            Net().CloseShownAd();
            StepSeconds(2);
        }

        EXPECT_TRUE(journal.violations.empty())
            << journal.violations.size() << " callbacks after their owner went";
        for (const auto& [request, what] : journal.ran) {
            // An entry exists only if a callback ran, so this allows one outcome per request and
            // also allows none, as when the owner went first.
            EXPECT_LE(what.size(), 1u)
                << "asker " << request.first << " request " << request.second << " ran " << what;
        }
        // Checked in one direction only: a countdown may end at 1 over a pause the test asked for,
        // but a scale of 0 must be the test's own.
        if (world->Time().timeScale == 0) {
            EXPECT_EQ(gameScale, 0.0)
                << "a countdown left the game paused" << (dropManager ? " (manager dropped)" : "");
        }

        // Counts per ad and callback name, so two closes of ad 7 give 2 under (7, "closed") and
        // fail below. A callback that never came has no entry and is not judged here.
        std::map<std::pair<long long, std::string>, int> perAd;
        // The manager goes at the end of the frame it was destroyed in; callbacks drained earlier in that
        // frame still reach it, later ones must be dropped.
        bool managerGone = false;
        for (const auto& e : Parsed()) {
            if (managerGoneFrame >= 0 && e["kind"] == "ads" && e.value("call", "") == "disconnect" &&
                e["frame"].get<std::int64_t>() >= managerGoneFrame)
                managerGone = true;
            if (e["kind"] != "ads" || !e.contains("callback")) continue;
            const std::string callback = e["callback"];
            if (callback == "closed" || callback == "userEarnedReward" || callback == "loaded") {
                ++perAd[{e.value("id", 0LL), callback}];
            }
            // A callback marked as dropped was held back from the game, which is what should
            // happen once the manager has gone.
            if (managerGone && !e.value("dropped", false) && callback != "appStateChanged") {
                ADD_FAILURE() << "a callback reached the game after the ad manager went: " << e.dump();
            }
        }
        for (const auto& [key, count] : perAd)
            EXPECT_EQ(count, 1) << key.second << " of ad " << key.first;

        // An ad on screen is never shown over, destroyed or left without its close.
        long long up = 0;
        std::set<long long> shown, closed;
        for (const auto& e : Parsed()) {
            if (e["kind"] != "ads") continue;
            const long long id = e.value("id", 0LL);
            // The local sim is the event's own field and hides the fixture's settings inside this
            // loop.
            const std::string sim = e.value("sim", ""), call = e.value("call", ""), cb = e.value("callback", "");
            if (sim == "fullScreenShown") {
                EXPECT_EQ(up, 0) << "ad " << id << " was shown over ad " << up;
                up = id;
                shown.insert(id);
            } else if (sim == "fullScreenHidden" && id == up) {
                up = 0;
            } else if (call == "destroy" && id == up && id != 0) {
                ADD_FAILURE() << "the ad on screen (" << id << ") was destroyed";
            } else if (cb == "closed") {
                closed.insert(id);
            }
        }
        // A dropped manager may go while its ad is up, so a close is demanded only in runs that
        // keep it.
        if (!dropManager) {
            for (long long id : shown)
                EXPECT_TRUE(closed.count(id)) << "ad " << id << " was shown and never closed";
        }
        // Stops at the first failing seed, so the output describes one scenario.
        if (HasFailure()) break;
    }
    // The journal it pointed to was local to the loop body.
    g_journal = nullptr;
}

} // namespace
