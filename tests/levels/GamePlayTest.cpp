// Level outcomes, pause and the outcome screens' buttons, through the gameplay scene.

#include "levels/GamePlay.h"

#include "ads/AdmobManager.h"
#include "ads/AdsController.h"
#include "engine/audio/Audio.h"
#include "engine/input/PlayerActions.h"
#include "engine/ui/Button.h"
#include "levels/GameManager.h"
#include "support/GameFixture.h"

#include <string>
#include <vector>

namespace {

using testing_support::GameFixture;
using Json = nlohmann::json;

// Matches the call that shows an interstitial, not its later "loaded" or "closed" callbacks, so
// counting matches after a mark gives the number of times one was put on screen.
const Json kInterstitialShown = {{"kind", "ads"}, {"call", "show"}, {"ad", "interstitial"}};

// Shortcuts over the shared fixture. The getters look their object up on each call, so after a
// scene has been loaded again they reach the new scene's object; a reference kept from before the
// load would not.
class GamePlayTest : public GameFixture {
public:
    GamePlay& Screens() { return Get<GamePlay>("GamePlay"); }
    // A press the button refuses fails the test and prints the path, so tests can chain clicks
    // without checking each one.
    void Click(const std::string& path) { EXPECT_TRUE(Get<engine::Button>(path).Click()) << path; }

    // Neither pointer is checked here, so the ads objects must already exist. The tests that use
    // this pass true as the second argument of Play.
    AdmobManager& Manager() { return *AdsController::Instance->_admobManager; }
    // A copy with one flag per banner slot, 0 to 2, so comparing it with a list checks the number
    // of slots as well.
    std::vector<bool> Banners() { return Manager()._bannerShowing; }
    /// Waits until the interstitial shown last has closed and the next one has loaded, so the next round
    /// of ads shows one.
    void WaitForNextInterstitial() {
        // Counts only a load that comes after this call, so an earlier "loaded" entry cannot end
        // the wait. Call it right after the ad was shown. ASSERT_TRUE leaves only this helper, so
        // on a timeout the test is marked as failed but its next lines still run.
        const std::size_t from = Mark();
        ASSERT_TRUE(RunUntil(
            [&] {
                return Seen({{"kind", "ads"}, {"callback", "loaded"}, {"ad", "interstitial"}}, from);
            },
            30));
    }
    /// Hides every banner, so a later round of ads shows what it shows by itself.
    void HideBanners() {
        AdsController::Instance->HideAllBanners_Admob();
        EXPECT_EQ(Banners(), (std::vector<bool>{false, false, false}));
    }
};

TEST_F(GamePlayTest, StartShowsTwoBannersAndTellsAnalytics) {
    Play({{"Levels", "4"}}, true);
    // Slots 0 and 1 are up from the start. Slot 2 joins them on a pause or an outcome, as the
    // tests below check.
    EXPECT_EQ(Banners(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(AnalyticsEvents(), (std::vector<std::string>{"USER ENTERED IN GAMEPLAY"}));
}

TEST_F(GamePlayTest, FirstOutcomeWinsAndEveryFailRepeatsItsAdsAndEvent) {
    const Json failSound = {{"kind", "audio"}, {"path", "Sounds/FailSound"}, {"op", "play"}};
    const Json winSound = {{"kind", "audio"}, {"path", "Sounds/WinSound"}, {"op", "play"}};

    // Complete, then fail: nothing at all, and the countdown stops with the outcome.
    Play({{"Levels", "4"}, {"Level1", "5"}}, true);
    StepSeconds(2);
    // The countdown has to be running before the level is completed; otherwise the unchanged
    // m_leftTime further down would prove nothing.
    Click("Canvas/Instructon_Panel/CloseButton");
    StepSeconds(1);
    std::size_t mark = Mark();
    Screens().CompleteFun();
    EXPECT_TRUE(Object("Canvas/Complet_Pannel").ActiveSelf());
    EXPECT_EQ(Matching(winSound, mark).size(), 1u);
    EXPECT_FALSE(Get<engine::AudioSource>("Sounds/GP_1").IsPlaying());
    EXPECT_EQ(Banners(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Matching(kInterstitialShown, mark).size(), 1u);
    // With a fresh interstitial loaded and the banners hidden, a fail that wrongly ran its ads
    // would have something to show. Without these two steps the checks for silence could pass just
    // because no ad was ready.
    WaitForNextInterstitial();
    HideBanners();
    auto& manager = Get<GameManager>("GameManager");
    // Read after completion, when the clock should already stand still, so the later comparison
    // can be exact.
    const float left = manager.m_leftTime;
    mark = Mark();
    Screens().FailFun();
    // An unchanged mark means the trace did not grow by a single entry. The check has to come
    // before any stepping, because frames may add entries of their own.
    EXPECT_EQ(Mark(), mark) << "a fail after completion sends and shows nothing";
    StepSeconds(301); // past the five minutes of the countdown
    EXPECT_EQ(manager.m_leftTime, left);
    EXPECT_FALSE(Object("Canvas/FailPannel").ActiveSelf());
    EXPECT_FALSE(Seen(failSound, mark));
    EXPECT_FALSE(Screens().isfail);
    EXPECT_EQ(Banners(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(AnalyticsEvents(mark).empty());

    // Fail twice (a fail volume and a mine): one panel and sound, two rounds of ads and events.
    Play({{"Levels", "4"}}, true);
    StepSeconds(2);
    mark = Mark();
    Screens().FailFun();
    EXPECT_FALSE(Get<engine::AudioSource>("Sounds/GP_1").IsPlaying()) << "a fail stops the music";
    // The second fail can show an interstitial only once the next one has loaded, and the count of
    // two below depends on it.
    WaitForNextInterstitial();
    HideBanners();
    Screens().FailFun();
    EXPECT_EQ(Matching(Active("Canvas/FailPannel", true), mark).size(), 1u);
    EXPECT_EQ(Matching(failSound, mark).size(), 1u);
    EXPECT_EQ(Matching(kInterstitialShown, mark).size(), 2u);
    // The banners were hidden between the two fails, so all three flags come from the second fail
    // alone.
    EXPECT_EQ(Banners(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(AnalyticsEvents(mark),
              (std::vector<std::string>{"LEVEL FAILED FUNCTION CALLED", "LEVEL FAILED FUNCTION CALLED"}));

    // Completing after failing does nothing at all (the boot scene's hand-over to the menu has stored
    // "Level1" before the gameplay scene loaded).
    const int unlocked = Prefs().GetInt("Level1");
    // The level has already failed twice in this scene, and CompleteFun must leave the trace,
    // iscomplete and the stored unlock as they are.
    mark = Mark();
    Screens().CompleteFun();
    EXPECT_EQ(Mark(), mark);
    EXPECT_FALSE(Screens().iscomplete);
    EXPECT_EQ(Prefs().GetInt("Level1"), unlocked);
}

TEST_F(GamePlayTest, PauseStopsTheLevelAndResumeLeavesBannerSlotsZeroAndOne) {
    Play({{"Levels", "4"}}, true);
    StepSeconds(2);
    Click("Canvas/Instructon_Panel/CloseButton");
    StepSeconds(2);
    // Opened by hand so that the pause has a panel to close; the check after the click expects it
    // gone.
    Object("Canvas/PickupPannel").SetActive(true);
    auto& audio = *World().GetSystem<engine::AudioSystem>();
    auto& manager = Get<GameManager>("GameManager");
    std::size_t mark = Mark();
    Click("Canvas/Drive_cavs/PauseButton");
    EXPECT_TRUE(Object("Canvas/pausePannel").ActiveSelf());
    EXPECT_FALSE(Object("Canvas/PickupPannel").ActiveSelf());
    EXPECT_EQ(Banners(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Matching(kInterstitialShown, mark).size(), 1u);
    EXPECT_EQ(World().Time().timeScale, 0);
    EXPECT_TRUE(audio.Paused());

    // A second press behind the panel keeps what the first one found.
    const float left = manager.m_leftTime;
    // Both clocks are read while paused and compared six seconds of stepping later, three on each
    // side of the second press.
    const double gameTime = World().Time().time;
    StepSeconds(3);
    Screens().PauseFun();
    StepSeconds(3);
    EXPECT_EQ(manager.m_leftTime, left) << "the countdown holds while paused";
    EXPECT_EQ(World().Time().time, gameTime);
    Click("Canvas/pausePannel/ResumeButton");
    EXPECT_FALSE(Object("Canvas/pausePannel").ActiveSelf());
    // One Resume undoes two presses. If the second press had stored the time scale it found, that
    // would have been 0 and the level would stay frozen here.
    EXPECT_EQ(World().Time().timeScale, 1);
    EXPECT_FALSE(audio.Paused());
    // Resume takes down only slot 2, which brings back the banners the level started with.
    EXPECT_EQ(Banners(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(AnalyticsEvents(mark),
              (std::vector<std::string>{"PAUSED FUNCTION CALLED", "PAUSED FUNCTION CALLED",
                                        "USER CLICKED RESUME BTN"}));
    StepSeconds(1);
    // One second of play should take about 1 from the countdown; the limit of 0.9 leaves room for
    // frame steps that do not add up exactly.
    EXPECT_LT(manager.m_leftTime, left - 0.9f) << "and runs on after Resume";

    // Leaving from the pause panel gives the next scene running time and sound.
    Click("Canvas/Drive_cavs/PauseButton");
    Click("Canvas/pausePannel/HomeButton");
    Step(2);
    EXPECT_EQ(World().ActiveSceneName(), "MainMenu");
    EXPECT_EQ(World().Time().timeScale, 1);
    EXPECT_FALSE(audio.Paused());
}

TEST_F(GamePlayTest, ThePauseKeyResumesWhileThePanelIsUpAndPausesOnlyOnce) {
    // The HUD's pause button stays active behind the pause panel; the key must not press it again.
    Play({{"Levels", "4"}});
    StepSeconds(2);
    // Gives the path of the button an action would press at this moment, or "nothing" when there
    // is no target. It asks again on each call because the target changes as the pause panel opens
    // and closes.
    auto pressed = [&](const char* action) {
        engine::GameObject* o = World().Local<engine::PlayerActions>().TargetOf(action, World());
        return o ? o->Path() : std::string("nothing");
    };
    std::size_t mark = Mark();
    ASSERT_EQ(pressed("pause"), "Canvas/Drive_cavs/PauseButton");
    Click(pressed("pause"));
    ASSERT_TRUE(Object("Canvas/pausePannel").ActiveSelf());
    ASSERT_EQ(pressed("pause"), "Canvas/pausePannel/ResumeButton");
    Click(pressed("pause"));
    EXPECT_FALSE(Object("Canvas/pausePannel").ActiveSelf());
    EXPECT_EQ(AnalyticsEvents(mark),
              (std::vector<std::string>{"PAUSED FUNCTION CALLED", "USER CLICKED RESUME BTN"}));
    EXPECT_EQ(pressed("pause"), "Canvas/Drive_cavs/PauseButton");
    // An unknown action yields a null target instead of falling back to some active button.
    EXPECT_EQ(pressed("no such action"), "nothing");
}

TEST_F(GamePlayTest, CompletingUnlocksTheNextLevelOnlyFromTheHighestUnlocked) {
    struct Case {
        int level;
        int unlocked;
        int after;
    };
    // The rows fit one rule: when level + 1 is at least the stored Level1, the stored value goes
    // up by one. Level 3 with 4 stored gives 5, while level 1 with 4 stored stays at 4. Level 9
    // with 3 stored gives 4, not 11, so the step counts from the stored value and not from the
    // level played.
    const Case cases[] = {{3, 4, 5}, {1, 4, 4}, {0, 0, 1}, {9, 10, 11}, {9, 3, 4}, {0, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", Level1 " + std::to_string(c.unlocked));
        Play({{"Levels", std::to_string(c.level)}, {"Level1", std::to_string(c.unlocked)}});
        std::size_t mark = Mark();
        Screens().CompleteFun();
        EXPECT_EQ(Prefs().GetInt("Level1"), c.after);
        bool raised = c.after != c.unlocked;
        // Checks both ways: a raise must be saved, and a replay of a lower level must not save at
        // all.
        EXPECT_EQ(Seen({{"kind", "prefs"}, {"op", "save"}}, mark), raised) << "saved right after raising it";
        EXPECT_TRUE(Screens().iscomplete);
    }
}

TEST_F(GamePlayTest, ButtonsLeaveTheSceneAndSendTheirEventsByteExact) {
    // Every button is pressed through the scene's own wiring.
    Play({{"Levels", "4"}});
    // Taken after Play, so the event of the first scene start is not in the list compared at the
    // end. The two "USER ENTERED IN GAMEPLAY" entries there come from the restart and the direct
    // load.
    std::size_t mark = Mark();
    Click("Canvas/Drive_cavs/PauseButton");
    // Opening and closing the settings sends no event, which is why nothing stands between the
    // pause and resume entries in the final list.
    Click("Canvas/pausePannel/ControlsButton");
    EXPECT_TRUE(Object("Canvas/SettingPanel").ActiveSelf());
    Click("Canvas/SettingPanel/SelectButton");
    EXPECT_FALSE(Object("Canvas/SettingPanel").ActiveSelf());
    Screens().GameplayFun("home"); // names are case-sensitive: nothing happens
    Click("Canvas/pausePannel/ResumeButton");
    Screens().CompleteFun();
    Click("Canvas/Complet_Pannel/RestartButton");
    Step(2); // the load ends the frame; the new scene starts in the next one
    EXPECT_EQ(World().ActiveSceneName(), "GamePlay");
    // Searches the whole trace, without a mark, so it counts the load made by Play and the one
    // made by the restart.
    EXPECT_EQ(Matching({{"kind", "scene"}, {"name", "GamePlay"}}).size(), 2u)
        << "restart loads the scene again";

    Screens().CompleteFun();
    Click("Canvas/Complet_Pannel/NextButton");
    Step();
    EXPECT_EQ(World().ActiveSceneName(), "MainMenu");
    EXPECT_EQ(Prefs().GetInt("Next"), 1);
    // Both searches run before the scene is loaded again, so the last save found belongs to the
    // Next button and not to a later step. Completing a level may save too, hence the look at the
    // last entry only.
    auto set = Matching({{"kind", "prefs"}, {"op", "set"}, {"key", "Next"}, {"value", 1}}, mark);
    auto saves = Matching({{"kind", "prefs"}, {"op", "save"}}, mark);
    ASSERT_EQ(set.size(), 1u);
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back()["frame"], set[0]["frame"]) << "Next saves the store at once";

    ASSERT_TRUE(World().LoadSceneNow("GamePlay"));
    Step();
    Click("Canvas/Instructon_Panel/CloseButton");
    Screens().FailFun();
    Click("Canvas/FailPannel/HomeButton");
    Step();
    EXPECT_EQ(World().ActiveSceneIndex(), 1);

    // Compared as a whole, so order, repeats and spelling all count, including the two spaces in
    // "NEXT  BTN". A reaction to the lower-case "home" would show up here as an extra entry.
    EXPECT_EQ(AnalyticsEvents(mark), (std::vector<std::string>{
                                         "PAUSED FUNCTION CALLED",
                                         "USER CLICKED RESUME BTN",
                                         "LEVEL COMPLETE FUNCTION CALLED",
                                         "USER CLICKED RESTART BTN",
                                         "USER ENTERED IN GAMEPLAY",
                                         "LEVEL COMPLETE FUNCTION CALLED",
                                         "USER CLICKED NEXT  BTN",
                                         "USER ENTERED IN GAMEPLAY",
                                         "LEVEL FAILED FUNCTION CALLED",
                                         "USER CLICKED HOME BTN",
                                     }));
}

TEST_F(GamePlayTest, RewardedAdButtonEnablesTheOtherButton) {
    Play({{"Levels", "4"}}, true);
    StepSeconds(2);
    Screens().CompleteFun();
    auto& bonus = Get<engine::Button>("Canvas/Complet_Pannel/BonusButton");
    EXPECT_FALSE(bonus.Interactable());
    // The complete screen's interstitial closes before another full-screen ad can show.
    ASSERT_TRUE(RunUntil(
        [&] {
            // Looked up afresh on each try, since the ad loads while the frames run. The empty
            // check must come before loaded[0].
            const auto& loaded = Manager()._rewardedInterstitialAd;
            return Seen({{"kind", "ads"}, {"callback", "closed"}, {"ad", "interstitial"}}) &&
                   !loaded.empty() && loaded[0];
        },
        30));
    Click("Canvas/Complet_Pannel/RewardAdButton");
    // The reward arrives some time after the click, so the test polls for the bonus button instead
    // of checking it at once.
    ASSERT_TRUE(RunUntil([&] { return bonus.Interactable(); }, 20));
    EXPECT_FALSE(Object("Canvas/Complet_Pannel/RewardAdButton").ActiveSelf());
}

} // namespace
