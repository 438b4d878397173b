/*
 * Gathers the ad calls for several networks behind one component, with its settings and its
 * parameterless or single-index operations listed by name in a visitor. Callers get the object
 * through the static `Instance` reference and test it first: Testingads calls the show and hide
 * operations this way, and RewardReadyCheck reads `_admobManager` through it. Rewarded calls take
 * two engine::Action values, so parameterless Test_ operations stand in for them in the visitor.
 * The loading variants have coroutines beside them, and a CountdownPlan carries the callbacks that
 * make one countdown differ from another.
 */
#pragma once

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A forward declaration is enough for the Ref and the pointer below. Code that looks inside the
// manager, as RewardReadyCheck.cpp does, has to include ads/AdmobManager.h itself.
class AdmobManager;

/// The ad networks the network-spanning operations can try; any other number is a network not in the build.
enum class AdNetwork : int { AdMob = 0 };

/// The one way game and menu code ask for ads: removed-ads guard, fixed slots, rewarded fallback,
/// network order and the loading countdowns. Lives on an object kept across scene loads.
///
/// `_reward` and `_failed` are engine::Action values: each is tied to the object that handed it in and
/// is skipped once that owner is gone, however late the ad network delivers the reward.
class AdsController : public engine::Component {
public:
    /// Overlay settings and widgets of the loading countdowns.
    struct _loadingAdStuff {
        bool ShowLoadingBar = false;
        bool ShowWhenLoaded = false;
        bool ShowBackground = true;
        bool PauseTimeScale = true;
        // Whole seconds here, whereas ShowCountdownNumber takes the time left as a double, so
        // fractions of a second reach the display code.
        int _CountdownTime = 3;
        // The widget references start out empty and nothing in this struct fills them, so code
        // that uses one has to allow for null from get().
        engine::Ref<engine::GameObject> _Timer_Panel;
        engine::Ref<engine::GameObject> _BackGround;
        engine::Ref<engine::Text> _CountdownDisplay;
        engine::Ref<engine::GameObject> LoadingType_Integer;
        engine::Ref<engine::GameObject> LoadingType_Bar;
        engine::Ref<engine::Slider> Loading_Bar;

        // The struct has its own visitor so that AdsController can list `_LoadingAdStuff` as one
        // nested field. A member added above stays unknown to visitors until it gets a line here,
        // and since the key is a separate string, renaming the member alone leaves the key as it
        // was.
        template <class V> static void Visit(V& v) {
            v.Field("ShowLoadingBar", &_loadingAdStuff::ShowLoadingBar);
            v.Field("ShowWhenLoaded", &_loadingAdStuff::ShowWhenLoaded);
            v.Field("ShowBackground", &_loadingAdStuff::ShowBackground);
            v.Field("PauseTimeScale", &_loadingAdStuff::PauseTimeScale);
            v.Field("_CountdownTime", &_loadingAdStuff::_CountdownTime);
            v.Field("_Timer_Panel", &_loadingAdStuff::_Timer_Panel);
            v.Field("_BackGround", &_loadingAdStuff::_BackGround);
            v.Field("_CountdownDisplay", &_loadingAdStuff::_CountdownDisplay);
            v.Field("LoadingType_Integer", &_loadingAdStuff::LoadingType_Integer);
            v.Field("LoadingType_Bar", &_loadingAdStuff::LoadingType_Bar);
            v.Field("Loading_Bar", &_loadingAdStuff::Loading_Bar);
        }
    };

    // An inline static needs no definition in a .cpp file and is one reference for the whole
    // process, not one per game world. The content check builds several Game objects one after
    // another, so take the pointer afresh from get() and test it rather than keep it.
    inline static engine::Ref<AdsController> Instance;

    // Testingads reads this two seconds after its own Start and writes the state into a label, so
    // a change made later does not show there.
    bool TestMode = true;
    bool DebugMode = false;
    // RewardReadyCheck looks through this reference on each poll. While it is empty, rewarded
    // buttons count as not ready and stay disabled.
    engine::Ref<AdmobManager> _admobManager;
    bool isAdMobActive = false;
    bool isNetBActive = false;
    bool isMaxActive = false;
    // The enum has int beneath it, so an entry can hold a number with no enumerator, such as 2.
    // Code that walks this list needs a branch for such values and cannot assume AdMob.
    std::vector<AdNetwork> adPriority;
    _loadingAdStuff _LoadingAdStuff;
    // Listed in Visit beside the settings, so it can be set by name as they can, and not only
    // through RemoveAds.
    bool _adsRemoved = false;

    // Fields and operations are published under string keys here. Each listed operation takes
    // either nothing or one int; the rewarded calls need Action values and so are left out, with
    // the Test_ operations listed in their place.
    template <class V> static void Visit(V& v) {
        v.Field("TestMode", &AdsController::TestMode);
        v.Field("DebugMode", &AdsController::DebugMode);
        v.Field("_admobManager", &AdsController::_admobManager);
        v.Field("isAdMobActive", &AdsController::isAdMobActive);
        v.Field("isNetBActive", &AdsController::isNetBActive);
        v.Field("isMaxActive", &AdsController::isMaxActive);
        v.Field("adPriority", &AdsController::adPriority);
        v.Field("_LoadingAdStuff", &AdsController::_LoadingAdStuff);
        v.Field("_adsRemoved", &AdsController::_adsRemoved);

        // Each name is passed as a member pointer, so it should have a single overload. Adding a
        // second overload to a listed name can make its line ambiguous; ShowRewardedAd_Admob,
        // which has two, is not listed.
        v.Op("ShowBannerAd_Admob", &AdsController::ShowBannerAd_Admob);
        v.Op("HideBannerAd_Admob", &AdsController::HideBannerAd_Admob);
        v.Op("HideAllBanners_Admob", &AdsController::HideAllBanners_Admob);
        v.Op("DestroyBannerAd_Admob", &AdsController::DestroyBannerAd_Admob);
        v.Op("ShowInterstitialAd_Admob", &AdsController::ShowInterstitialAd_Admob);
        v.Op("ShowInterstitialAd_Loading_Admob", &AdsController::ShowInterstitialAd_Loading_Admob);
        v.Op("ShowAppOpen", &AdsController::ShowAppOpen);
        v.Op("RemoveAds", &AdsController::RemoveAds);
        v.Op("HideAllBanners_ALL", &AdsController::HideAllBanners_ALL);
        v.Op("scenechange", &AdsController::scenechange);
        v.Op("ShowInterstitialAd_All", &AdsController::ShowInterstitialAd_All);
        v.Op("ShowInterstitialAd_Loading_All", &AdsController::ShowInterstitialAd_Loading_All);

        v.Op("ShowBannerAd_Max", &AdsController::ShowBannerAd_Max);
        v.Op("HideBannerAd_Max", &AdsController::HideBannerAd_Max);
        v.Op("HideAllBanners_Max", &AdsController::HideAllBanners_Max);
        v.Op("ShowInterstitialAd_Max", &AdsController::ShowInterstitialAd_Max);
        v.Op("ShowInterstitialAd_Loading_Max", &AdsController::ShowInterstitialAd_Loading_Max);
        v.Op("ShowDebugger_Max", &AdsController::ShowDebugger_Max);

        v.Op("ShowBannerAd_NetB", &AdsController::ShowBannerAd_NetB);
        v.Op("HideBannerAd_NetB", &AdsController::HideBannerAd_NetB);
        v.Op("HideAllBanners_NetB", &AdsController::HideAllBanners_NetB);
        v.Op("DestroyBannerAd_NetB", &AdsController::DestroyBannerAd_NetB);
        v.Op("ShowInterstitialAd_NetB", &AdsController::ShowInterstitialAd_NetB);
        v.Op("ShowInterstitialAd_Loading_NetB", &AdsController::ShowInterstitialAd_Loading_NetB);

        // The keys repeat the method names letter for letter, including the spelling
        // "Insterstitial". Whatever refers to an operation by its key has to change together with
        // it.
        v.Op("Test_ShowReward_Admob", &AdsController::Test_ShowReward_Admob);
        v.Op("Test_ShowRewardLoading_Admob", &AdsController::Test_ShowRewardLoading_Admob);
        v.Op("Test_ShowRewardInter_Admob", &AdsController::Test_ShowRewardInter_Admob);
        v.Op("Test_ShowRewardInterLoading_Admob", &AdsController::Test_ShowRewardInterLoading_Admob);
        v.Op("Test_ShowReward_All", &AdsController::Test_ShowReward_All);
        v.Op("Test_ShowRewardedAd_Loading_All", &AdsController::Test_ShowRewardedAd_Loading_All);
        v.Op("Test_ShowRewardedInsterstitialAd_All", &AdsController::Test_ShowRewardedInsterstitialAd_All);
        v.Op("Test_ShowReward_Max", &AdsController::Test_ShowReward_Max);
        v.Op("Test_ShowRewardedAd_Loading_Max", &AdsController::Test_ShowRewardedAd_Loading_Max);
        v.Op("Test_ShowRewardedInsterstitialAd_Max", &AdsController::Test_ShowRewardedInsterstitialAd_Max);
        v.Op("Test_ShowReward_NetB", &AdsController::Test_ShowReward_NetB);
        v.Op("Test_ShowRewardedAd_Loading_NetB", &AdsController::Test_ShowRewardedAd_Loading_NetB);
    }

    void Awake() override;
    void Start() override;

    // Settings.
    void PrintStatus(std::string_view text, bool errorLog = false);

    // AdMob.
    void ShowBannerAd_Admob(int index);
    void HideBannerAd_Admob(int index);
    void HideAllBanners_Admob();
    void DestroyBannerAd_Admob(int index);
    void ShowInterstitialAd_Admob();
    void ShowInterstitialAd_Loading_Admob();
    // With `_failed` left out, the call gets an empty Action, which is how Testingads calls it.
    // The private overload that starts with a slot index has no such default, so calls to that one
    // spell out both Actions.
    void ShowRewardedAd_Admob(engine::Action _reward, engine::Action _failed = {});
    void ShowRewardedAd_Loading_Admob(engine::Action _reward, engine::Action _failed = {});
    void ShowRewardedInterstitialAd_Admob(engine::Action _reward, engine::Action _failed = {});
    void ShowRewardedInterstitial_Loading_Admob(engine::Action _reward, engine::Action _failed = {});
    void ShowAppOpen();
    void RemoveAds();
    void HideAllBanners_ALL();
    void scenechange();

    // Network-spanning.
    void ShowInterstitialAd_All();
    void ShowInterstitialAd_Loading_All();
    // There is no default for `failed` in the network-spanning rewarded calls: a caller with no
    // failure handler passes {} itself, as Testingads::ShowRewarded_All does.
    void ShowRewardedAd_All(engine::Action reward, engine::Action failed);
    void ShowRewardedAd_Loading_All(engine::Action _reward, engine::Action _failed);
    void ShowRewardedInterstitialAd_All(engine::Action reward, engine::Action failed);
    void ShowRewardedInterstitialAd_Loading_All(engine::Action _reward, engine::Action _failed);

    // MAX mediation (not in this build).
    void ShowBannerAd_Max(int index);
    void HideBannerAd_Max(int index);
    void HideAllBanners_Max();
    void ShowInterstitialAd_Max();
    void ShowInterstitialAd_Loading_Max();
    void ShowRewardedAd_Max(engine::Action _reward, engine::Action _failed = {});
    void ShowRewardedAd_Loading_Max(engine::Action _reward, engine::Action _failed);
    void ShowRewardedAd_Loading_Max(int index, engine::Action _reward, engine::Action _failed);
    void ShowRewardedInterstitialAd_Max(engine::Action _reward, engine::Action _failed = {});
    // The first argument picks the overload: (0, reward) comes here with `_failed` empty, while
    // (reward, failed) goes to the version without an index.
    void ShowRewardedInterstitialAd_Max(int index, engine::Action _reward, engine::Action _failed = {});
    void ShowRewardedInterstitialAd_Loading_Max(int index, engine::Action _reward, engine::Action _failed);
    void ShowDebugger_Max();

    // Second network (not in this build).
    void ShowBannerAd_NetB(int index);
    void HideBannerAd_NetB(int index);
    void HideAllBanners_NetB();
    void DestroyBannerAd_NetB(int index);
    void ShowInterstitialAd_NetB();
    void ShowInterstitialAd_Loading_NetB();
    void ShowRewardedAd_NetB(engine::Action _reward, engine::Action _failed = {});
    void ShowRewardedAd_Loading_NetB(engine::Action _reward, engine::Action _failed);

    // Test rows.
    void Test_ShowReward_Admob();
    void Test_ShowRewardLoading_Admob();
    void Test_ShowRewardInter_Admob();
    void Test_ShowRewardInterLoading_Admob();
    void Test_ShowReward_All();
    void Test_ShowRewardedAd_Loading_All();
    void Test_ShowRewardedInsterstitialAd_All();
    void Test_ShowReward_Max();
    void Test_ShowRewardedAd_Loading_Max();
    void Test_ShowRewardedInsterstitialAd_Max();
    void Test_ShowReward_NetB();
    void Test_ShowRewardedAd_Loading_NetB();

    // Loading overlay.
    void LoadingType();

private:
    /// True (after the removed-ads notice) when the player removed ads.
    bool Guarded();
    // The raw pointer does not follow the lifetime of the manager. In a coroutine, fetch it again
    // after each co_await instead of holding it across the wait.
    AdmobManager* Manager() const;
    // These three queries take a slot index and change nothing in the controller, so a countdown
    // can poll them repeatedly through CountdownPlan::loaded. A slot list can be empty or hold a
    // null entry, two cases that RewardReadyCheck::RewardReady tests for before it uses slot 0.
    bool InterstitialLoaded(int index) const;
    bool RewardedLoaded(int index) const;
    bool RewardedInterstitialLoaded(int index) const;

    // Slot-level shows.
    void ShowRewardedAd_Admob(int index, engine::Action _reward, engine::Action _failed);
    void ShowRewardedInterstitialAd_Admob(int index, engine::Action _reward, engine::Action _failed);
    void ShowRewarded_Loading_Admob(int index, engine::Action _reward, engine::Action _failed);
    void ShowRewardedInterstitial_Loading_Admob(int index, engine::Action _reward, engine::Action _failed);

    // Countdowns.
    engine::Routine UpdateLoadingBar();
    void OpenOverlay();
    void CloseOverlay();
    void ShowCountdownNumber(double secondsLeft);
    /// What one loading countdown asks for, waits for and shows.
    struct CountdownPlan {
        /// A game paused before the countdown stays paused after it (the AdMob-family countdowns).
        bool keepsPause = true;
        // Calling an empty std::function throws std::bad_function_call, so a plan either fills all
        // three callbacks or relies on a test before the call. They run after the function that
        // built them may have returned, so capture by value, not by reference to locals.
        std::function<void()> requestLoads;
        std::function<bool()> loaded;
        std::function<void()> finalShow;
    };
    // The plan is taken by value on purpose: a coroutine copies its parameters into its frame,
    // whereas a reference could dangle after the first suspension.
    engine::Routine LoadingCountdown(CountdownPlan plan);
    engine::Routine Countdown_Admob(int index);
    // The Actions are by-value parameters too, so they live in the coroutine frame until the
    // countdown ends. The overload above, without Actions, has no reward to deliver.
    engine::Routine Countdown_Admob(int index, engine::Action _reward, engine::Action _failed);
    engine::Routine Countdown_Admob_RewardedInterstitial(int index, engine::Action _reward,
                                                         engine::Action _failed);
    engine::Routine CountdownInterstitial_All();
    engine::Routine CountdownRewarded_All(engine::Action _reward, engine::Action _failed);
    engine::Routine CountdownRewardedInterstitial_All(engine::Action _reward, engine::Action _failed);

    void Test_Reward();
    void Test_Reward_All();
};
