// A full-screen ad pauses the game while the SDK's pause option is on, as on a phone: game time, physics
// and game-time routines stop, real time goes on. The background pauses too.

#include "support/AdsFixture.h"

namespace {

using testing_support::AdsFixture;

/// Counts the seconds that pass in game-time and in real-time waits.
class Ticker : public engine::Component {
public:
    int gameTicks = 0;
    int realTicks = 0;
    void Start() override {
        StartRoutine(Count(engine::WaitClock::Game, gameTicks));
        StartRoutine(Count(engine::WaitClock::Real, realTicks));
    }

private:
    engine::Routine Count(engine::WaitClock clock, int& ticks) {
        for (;;) {
            co_await engine::Wait(0.5, clock);
            ++ticks;
        }
    }
};

class AdPause : public AdsFixture {};

TEST_F(AdPause, AFullScreenAdOrTheBackgroundStopsGameTimeButNotRealTime) {
    struct Case {
        const char* name;
        bool option;
        bool background;
        bool paused;
    };
    const Case cases[] = {
        {"full-screen ad, option on", true, false, true},
        {"full-screen ad, option off", false, false, false},
        {"background", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        sim.fullScreen.displaySeconds.reset(); // up until closed
        Boot();
        WaitForSlots();
        StepSeconds(5);
        Net().CloseShownAd(); // the app-open ad shown at start
        StepSeconds(0.5);
        ASSERT_FALSE(Net().FullScreenAdShowing());
        // The manager switched the option on at start; a test connection may switch it off again.
        auto sdk = services->Ads().Connect();
        sdk->SetAppPauseOnFullScreenAd(c.option);
        auto& ticker = world->CreateObject("Ticker").AddComponent<Ticker>();
        StepFrames(1);

        if (c.background) {
            Net().SendToBackground();
        } else {
            Manager().ShowInterstitialAd(0);
            ASSERT_TRUE(Net().FullScreenAdShowing());
        }
        StepFrames(1);
        const double game = world->Time().time;
        const int gameTicks = ticker.gameTicks, realTicks = ticker.realTicks;
        StepSeconds(3);
        EXPECT_EQ(world->AppPaused(), c.paused);
        EXPECT_EQ(world->Time().time == game, c.paused) << "game time";
        EXPECT_EQ(ticker.gameTicks == gameTicks, c.paused) << "game-time routine";
        EXPECT_GE(ticker.realTicks - realTicks, 5) << "real-time routine goes on";

        if (c.background) {
            Net().BringToForeground();
            StepFrames(2);
            if (Net().FullScreenAdShowing()) Net().CloseShownAd(); // the app-open ad of the return
        } else {
            Net().CloseShownAd();
        }
        StepFrames(2);
        EXPECT_FALSE(world->AppPaused());
        const double after = world->Time().time;
        StepSeconds(1);
        EXPECT_NEAR(world->Time().time - after, 1.0, 1e-6) << "game time runs again";
    }
}

} // namespace
