/*
 * Takes the game's ad requests and passes them to the AdMob manager, holding back banner and
 * interstitial shows once the player's ads-removed flag is set. Direct shows check that flag where
 * it applies, look at the manager's slots and hand over the reward and failure actions. The
 * loading variants start a routine instead: it opens an overlay, requests missing ads, counts down
 * in real seconds, then goes through a direct show. The flag is cached from the preferences in
 * Awake, so Awake has to run before any show. Overlay and world time scale are shared by all
 * countdowns, and the manager may be absent at any call.
 */
#include "ads/AdsController.h"

#include "ads/AdmobManager.h"
#include "engine/core/World.h"
#include "engine/store/Store.h"
#include "progress/SavedProgress.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::string_view kAdsRemovedKey = progress::kAdsRemoved;
constexpr std::string_view kAdsRemovedLine = "Ads Removed Through RemoveAds Function";
constexpr std::string_view kMaxRemovedLine = "Max SDK is removed from project, Please Add";

// A slot counts as loaded when its pointer is non-null. The range test comes first, so a negative
// index, or index 2 in a two-slot array, gives false without touching the vector.
template <class Slots> bool Holds(const Slots& slots, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < slots.size() && slots[index] != nullptr;
}

/// A countdown stopped before its end (its object deactivated or destroyed) restores the time scale as its
/// end would have, so an overlay that paused the game can never leave it frozen.
class TimeScaleGuard {
public:
    // With restore false the world pointer stays null, so the destructor does nothing and the time
    // scale is left as the countdown set it.
    TimeScaleGuard(engine::World& world, bool restore) : m_world(restore ? &world : nullptr) {}
    // Copying is barred because a second guard would still hold the world after the first was
    // dismissed, and would reset the time scale on its own destruction.
    TimeScaleGuard(const TimeScaleGuard&) = delete;
    TimeScaleGuard& operator=(const TimeScaleGuard&) = delete;
    ~TimeScaleGuard() {
        if (m_world) m_world->SetTimeScale(1.0);
    }
    // Called on the normal path, where the countdown sets the scale itself at a chosen point
    // instead of when its frame is torn down.
    void Dismiss() { m_world = nullptr; }

private:
    engine::World* m_world;
};

} // namespace

// ---- settings ----

void AdsController::Awake() {
    // The first controller to wake becomes the shared instance; a later one asks for its own
    // object to be destroyed. There is no return, so the rest of this method runs for the later
    // one too.
    if (!Instance) {
        Instance = this;
        // Only an object without a parent is marked to survive scene loads; for a child, survival
        // depends on what holds it.
        if (!gameObject().Parent()) World().KeepAcrossLoads(gameObject());
    } else {
        World().Destroy(gameObject());
    }
    // The controller's TestMode overwrites the value set on the manager, so this is the setting to
    // change.
    if (auto* manager = Manager()) manager->_TestMode = TestMode;
    engine::Store& prefs = World().Prefs();
    // Only a stored 1 means removed. On a first run the key is missing, so 0 is written and later
    // runs take the first branch.
    if (prefs.HasKey(kAdsRemovedKey)) {
        _adsRemoved = prefs.GetInt(kAdsRemovedKey, 0) == 1;
    } else {
        prefs.SetInt(kAdsRemovedKey, 0);
        _adsRemoved = false;
    }
}

void AdsController::Start() {
    SetActive(_LoadingAdStuff._Timer_Panel, false);
}

// Silent unless DebugMode is on, so code that reports only through here leaves no trace in a
// normal run.
void AdsController::PrintStatus(std::string_view text, bool errorLog) {
    (void)errorLog; // every caller passes false, and the line goes to the error log either way
    if (DebugMode) World().Log().Error(text);
}

// True means ads are removed and the caller must stop. Banner and interstitial shows ask it first.
// Rewarded shows do not, so a player who removed ads can still choose to watch one for a reward.
// Hiding does not ask either, which lets RemoveAds hide banners after setting the flag.
bool AdsController::Guarded() {
    if (!_adsRemoved) return false;
    PrintStatus(kAdsRemovedLine);
    return true;
}

AdmobManager* AdsController::Manager() const {
    return _admobManager.get();
}

bool AdsController::InterstitialLoaded(int index) const {
    auto* m = Manager();
    return m && Holds(m->_interstitialAd, index);
}
bool AdsController::RewardedLoaded(int index) const {
    auto* m = Manager();
    return m && Holds(m->_rewardedAd, index);
}
bool AdsController::RewardedInterstitialLoaded(int index) const {
    auto* m = Manager();
    return m && Holds(m->_rewardedInterstitialAd, index);
}

// ---- AdMob ----

void AdsController::ShowBannerAd_Admob(int index) {
    if (Guarded()) return;
    if (auto* m = Manager()) m->Show_BannerAd(index);
}

void AdsController::HideBannerAd_Admob(int index) {
    if (auto* m = Manager()) m->Hide_BannerAd(index);
}

void AdsController::HideAllBanners_Admob() {
    auto* m = Manager();
    if (!m) return;
    // The bound is the number of configured banner units, not of loaded views, so hide is also
    // called for units whose banner was never shown.
    for (int i = 0; m && static_cast<std::size_t>(i) < m->_BannerAdUnit.size(); ++i)
        m->Hide_BannerAd(i);
}

void AdsController::DestroyBannerAd_Admob(int index) {
    if (auto* m = Manager()) m->Destroy_BannerAd(index);
}

void AdsController::ShowInterstitialAd_Admob() {
    if (Guarded()) return;
    if (auto* m = Manager()) m->ShowInterstitialAd(0);
}

void AdsController::ShowInterstitialAd_Loading_Admob() {
    if (Guarded()) return;
    StartRoutine(Countdown_Admob(0), "Countdown_Admob");
}

void AdsController::ShowRewardedAd_Admob(engine::Action _reward, engine::Action _failed) {
    ShowRewardedAd_Admob(0, std::move(_reward), std::move(_failed));
}

void AdsController::ShowRewardedAd_Loading_Admob(engine::Action _reward, engine::Action _failed) {
    ShowRewarded_Loading_Admob(0, std::move(_reward), std::move(_failed));
}

void AdsController::ShowRewardedInterstitialAd_Admob(engine::Action _reward, engine::Action _failed) {
    ShowRewardedInterstitialAd_Admob(0, std::move(_reward), std::move(_failed));
}

void AdsController::ShowRewardedInterstitial_Loading_Admob(engine::Action _reward, engine::Action _failed) {
    ShowRewardedInterstitial_Loading_Admob(0, std::move(_reward), std::move(_failed));
}

void AdsController::ShowAppOpen() {
    if (auto* m = Manager()) m->ShowAppOpenAdIfAvailable();
}

void AdsController::RemoveAds() {
    // A purchase is the one change that must survive a kill right after it.
    World().Prefs().SetInt(kAdsRemovedKey, 1);
    // Saved before the cached flag changes and the banners are hidden, so the purchase is already
    // written whatever happens in those later steps.
    World().Prefs().Save();
    _adsRemoved = true;
    HideAllBanners_ALL();
}

void AdsController::HideAllBanners_ALL() {
    if (Manager()) HideAllBanners_Admob();
}

void AdsController::scenechange() {
    World().LoadScene(1);
}

// Tries the rewarded slot first, then the rewarded interstitial with the same index. With index 0,
// an empty rewarded slot and a loaded rewarded interstitial, the player sees the latter and gets
// the same reward action. Without a manager or rewarded units it returns before either action is
// called.
void AdsController::ShowRewardedAd_Admob(int index, engine::Action _reward, engine::Action _failed) {
    auto* m = Manager();
    if (!m) return;
    if (m->_RewardedAdUnit.empty()) {
        PrintStatus("_RewardedAdUnit is Null");
        return;
    }
    if (RewardedLoaded(index)) {
        m->ShowRewardedAd(index, std::move(_reward), std::move(_failed));
        return;
    }
    if (!m->_RewardedInterstitalAdUnit.empty() && RewardedInterstitialLoaded(index)) {
        // The rewarded slot is empty: refill it while the rewarded interstitial stands in.
        m->RequestAndLoadRewardedAd(index);
        m->ShowRewardedInterstitalAd(index, std::move(_reward), std::move(_failed));
        return;
    }
    // Neither kind is loaded: the caller hears of the failure at once, and a rewarded interstitial
    // is requested so that a later call has something to show.
    _failed();
    m->RequestAndLoadRewarded_InterstitalAd(index);
}

void AdsController::ShowRewardedInterstitialAd_Admob(int index, engine::Action _reward,
                                                     engine::Action _failed) {
    auto* m = Manager();
    if (!m) return;
    if (RewardedInterstitialLoaded(index)) {
        m->ShowRewardedInterstitalAd(index, std::move(_reward), std::move(_failed));
        return;
    }
    // No fallback to the plain rewarded slot here: an empty slot reports failure at once and is
    // then requested for the next call.
    _failed();
    m->RequestAndLoadRewarded_InterstitalAd(index);
}

void AdsController::ShowRewarded_Loading_Admob(int index, engine::Action _reward, engine::Action _failed) {
    auto* m = Manager();
    if (!m) return;
    // Checked before the routine starts, so the overlay never opens and the game is not paused
    // when there is no rewarded unit to wait for.
    if (m->_RewardedAdUnit.empty()) {
        PrintStatus("_RewardedAdUnit is Null");
        return;
    }
    StartRoutine(Countdown_Admob(index, std::move(_reward), std::move(_failed)), "Countdown_Admob");
}

void AdsController::ShowRewardedInterstitial_Loading_Admob(int index, engine::Action _reward,
                                                           engine::Action _failed) {
    auto* m = Manager();
    if (!m || m->_RewardedInterstitalAdUnit.empty()) return;
    StartRoutine(Countdown_Admob_RewardedInterstitial(index, std::move(_reward), std::move(_failed)),
                 "Countdown_Admob_RewardedInterstitial");
}

// ---- network-spanning ----

void AdsController::ShowInterstitialAd_All() {
    if (Guarded()) return;
    // Walks the networks in priority order, and only AdMob can serve. An entry for another network
    // logs an error, whatever DebugMode says, and the walk goes on: with another network first and
    // AdMob second, one error is logged and slot 0 is then shown. If slot 0 is empty, nothing is
    // shown and no load is requested.
    for (AdNetwork network : adPriority) {
        if (network != AdNetwork::AdMob) {
            World().Log().Error("No Ad Network is available");
            continue;
        }
        if (InterstitialLoaded(0)) {
            ShowInterstitialAd_Admob();
            return;
        }
    }
}

void AdsController::ShowInterstitialAd_Loading_All() {
    if (Guarded()) return;
    StartRoutine(CountdownInterstitial_All(), "CountdownInterstitial_All");
}

void AdsController::ShowRewardedAd_All(engine::Action reward, engine::Action failed) {
    for (AdNetwork network : adPriority) {
        if (network != AdNetwork::AdMob) {
            World().Log().Error("No Ad Network is available");
            continue;
        }
        if (RewardedLoaded(0)) {
            // The actions are moved inside a loop, which works only because a return follows at
            // once. A later pass would otherwise hand on emptied actions.
            ShowRewardedAd_Admob(0, std::move(reward), std::move(failed));
            return;
        }
        // Second choice within the same network entry: the rewarded interstitial is used only when
        // the plain rewarded slot is empty.
        if (RewardedInterstitialLoaded(0)) {
            ShowRewardedInterstitialAd_Admob(0, std::move(reward), std::move(failed));
            return;
        }
    }
}

void AdsController::ShowRewardedAd_Loading_All(engine::Action _reward, engine::Action _failed) {
    StartRoutine(CountdownRewarded_All(std::move(_reward), std::move(_failed)), "CountdownRewarded_All");
}

void AdsController::ShowRewardedInterstitialAd_All(engine::Action reward, engine::Action failed) {
    for (AdNetwork network : adPriority) {
        if (network != AdNetwork::AdMob) {
            World().Log().Error("No Ad Network is available");
            continue;
        }
        if (RewardedInterstitialLoaded(0)) {
            ShowRewardedInterstitialAd_Admob(0, std::move(reward), std::move(failed));
            return;
        }
    }
}

void AdsController::ShowRewardedInterstitialAd_Loading_All(engine::Action _reward, engine::Action _failed) {
    StartRoutine(CountdownRewardedInterstitial_All(std::move(_reward), std::move(_failed)),
                 "CountdownRewardedInterstitial_All");
}

// ---- MAX mediation: not in this build ----

void AdsController::ShowBannerAd_Max(int) {
    if (Guarded()) return;
    PrintStatus(kMaxRemovedLine);
}
void AdsController::HideBannerAd_Max(int) {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::HideAllBanners_Max() {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowInterstitialAd_Max() {
    if (Guarded()) return;
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowInterstitialAd_Loading_Max() {
    if (Guarded()) return;
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowRewardedAd_Max(engine::Action, engine::Action) {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowRewardedAd_Loading_Max(engine::Action, engine::Action) {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowRewardedAd_Loading_Max(int, engine::Action, engine::Action) {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowRewardedInterstitialAd_Max(engine::Action, engine::Action) {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowRewardedInterstitialAd_Max(int, engine::Action, engine::Action) {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowRewardedInterstitialAd_Loading_Max(int, engine::Action, engine::Action) {
    PrintStatus(kMaxRemovedLine);
}
void AdsController::ShowDebugger_Max() {}

// ---- second network: not in this build ----

void AdsController::ShowBannerAd_NetB(int) {
    // The result is ignored on purpose of effect: the call only prints the ads-removed line when
    // the flag is set, and does nothing otherwise.
    Guarded();
}
void AdsController::HideBannerAd_NetB(int) {}
void AdsController::HideAllBanners_NetB() {}
void AdsController::DestroyBannerAd_NetB(int) {}
void AdsController::ShowInterstitialAd_NetB() {
    Guarded();
}
void AdsController::ShowInterstitialAd_Loading_NetB() {
    Guarded();
}
void AdsController::ShowRewardedAd_NetB(engine::Action, engine::Action) {}
void AdsController::ShowRewardedAd_Loading_NetB(engine::Action, engine::Action) {}

// ---- test rows ----

void AdsController::Test_Reward() {
    // Printed through PrintStatus, so the test rows confirm a reward only while DebugMode is on.
    PrintStatus("Reward Given");
}
void AdsController::Test_Reward_All() {
    PrintStatus("Reward Given All");
}

void AdsController::Test_ShowReward_Admob() {
    ShowRewardedAd_Admob(0, engine::Action::Bind(*this, &AdsController::Test_Reward), {});
}
void AdsController::Test_ShowRewardLoading_Admob() {
    ShowRewarded_Loading_Admob(0, engine::Action::Bind(*this, &AdsController::Test_Reward), {});
}
void AdsController::Test_ShowRewardInter_Admob() {
    ShowRewardedInterstitialAd_Admob(0, engine::Action::Bind(*this, &AdsController::Test_Reward), {});
}
void AdsController::Test_ShowRewardInterLoading_Admob() {
    ShowRewardedInterstitial_Loading_Admob(0, engine::Action::Bind(*this, &AdsController::Test_Reward), {});
}
void AdsController::Test_ShowReward_All() {
    ShowRewardedAd_All(engine::Action::Bind(*this, &AdsController::Test_Reward_All), {});
}
void AdsController::Test_ShowRewardedAd_Loading_All() {
    ShowRewardedAd_Loading_All(engine::Action::Bind(*this, &AdsController::Test_Reward_All), {});
}
void AdsController::Test_ShowRewardedInsterstitialAd_All() {
    ShowRewardedInterstitialAd_All(engine::Action::Bind(*this, &AdsController::Test_Reward_All), {});
}
void AdsController::Test_ShowReward_Max() {
    ShowRewardedAd_Max(engine::Action::Bind(*this, &AdsController::Test_Reward), {});
}
void AdsController::Test_ShowRewardedAd_Loading_Max() {
    ShowRewardedAd_Loading_Max(0, engine::Action::Bind(*this, &AdsController::Test_Reward), {});
}
void AdsController::Test_ShowRewardedInsterstitialAd_Max() {
    ShowRewardedInterstitialAd_Max(0, engine::Action::Bind(*this, &AdsController::Test_Reward), {});
}
void AdsController::Test_ShowReward_NetB() {}
void AdsController::Test_ShowRewardedAd_Loading_NetB() {}

// ---- loading overlay ----

void AdsController::LoadingType() {
    // Exactly one of the two displays is switched on. The countdown text is still written in bar
    // mode, into a display that is then hidden.
    const _loadingAdStuff& s = _LoadingAdStuff;
    if (s.ShowLoadingBar) {
        SetActive(s.LoadingType_Integer, false);
        SetActive(s.LoadingType_Bar, true);
        StartRoutine(UpdateLoadingBar(), "UpdateLoadingBar");
    } else {
        SetActive(s.LoadingType_Integer, true);
        SetActive(s.LoadingType_Bar, false);
    }
}

// Fills the bar over the whole configured countdown, in a routine of its own beside
// LoadingCountdown. With a total of 4 seconds, 1 second elapsed gives 0.25. A total of zero skips
// the loop, so there is no division by zero and the bar goes straight to full.
engine::Routine AdsController::UpdateLoadingBar() {
    const double total = _LoadingAdStuff._CountdownTime;
    double elapsed = 0;
    while (elapsed < total) {
        // Unscaled time is needed because the countdown may have set the time scale to 0; scaled
        // time would then stand still and the loop would not end.
        elapsed += World().Time().unscaledDeltaTime;
        // Looked up again on every frame, since the bar can disappear while the routine is
        // suspended.
        if (auto* bar = _LoadingAdStuff.Loading_Bar.get()) {
            bar->SetValue(static_cast<float>(std::clamp(elapsed / total, 0.0, 1.0)));
        }
        co_await engine::NextFrame();
    }
    if (auto* bar = _LoadingAdStuff.Loading_Bar.get()) bar->SetValue(1.0f);
}

void AdsController::OpenOverlay() {
    LoadingType();
    SetActive(_LoadingAdStuff._Timer_Panel, true);
    SetActive(_LoadingAdStuff._BackGround, _LoadingAdStuff.ShowBackground);
}

void AdsController::CloseOverlay() {
    ShowCountdownNumber(0);
    SetActive(_LoadingAdStuff._Timer_Panel, false);
}

void AdsController::ShowCountdownNumber(double secondsLeft) {
    // The "0" format: a whole number, halves away from zero.
    if (auto* display = _LoadingAdStuff._CountdownDisplay.get()) {
        display->SetText(std::to_string(static_cast<long long>(std::round(secondsLeft))));
    }
}

// The six loading countdowns differ only in the loads they ask for, when they may end early, whether they
// keep a game that was paused before paused, and their final show.
engine::Routine AdsController::LoadingCountdown(CountdownPlan plan) {
    OpenOverlay();
    const double foundScale = World().Time().timeScale;
    World().SetTimeScale(_LoadingAdStuff.PauseTimeScale ? 0.0 : 1.0);
    // Decides whether the countdown finishes at scale 1. A plan without keepsPause always does.
    // With keepsPause and PauseTimeScale on, a game found at 1 runs at 0 and ends at 1, while a
    // game found at 0 gets no final write and stays at 0. Any other found value, such as 0.5, ends
    // at 1 rather than being restored.
    const bool endAtOne = !plan.keepsPause || foundScale != 0;
    TimeScaleGuard guard(World(), endAtOne);
    // The requestLoads callbacks use Manager() without a null check and rely on this test. Keep
    // the two together.
    if (Manager()) plan.requestLoads();
    double left = _LoadingAdStuff._CountdownTime;
    while (left > 0) {
        ShowCountdownNumber(left);
        // Waits on the real clock so that the countdown still advances while the game is paused.
        co_await engine::Wait(1.0, engine::WaitClock::Real);
        // Three seconds show 3, 2, 1 and then end. With ShowWhenLoaded, an ad found ready drops
        // the rest to 0, but only after a full wait, so the overlay stays up for at least one
        // second. A countdown of zero skips the loop and goes straight to the final show.
        left = _LoadingAdStuff.ShowWhenLoaded && plan.loaded() ? 0 : left - 1;
    }
    guard.Dismiss();
    // The overlay is closed and the time scale settled before the final show, so the ad and its
    // callbacks do not start under the loading panel.
    CloseOverlay();
    if (endAtOne) World().SetTimeScale(1.0);
    plan.finalShow();
}

engine::Routine AdsController::Countdown_Admob(int index) {
    return LoadingCountdown({true,
                             [this, index] {
                                 if (!InterstitialLoaded(index))
                                     Manager()->RequestAndLoadInterstitialAd(index);
                             },
                             [this, index] { return InterstitialLoaded(index); },
                             [this, index] {
                                 // The manager is fetched again because seconds have passed since
                                 // the loads were requested and it may be gone by now.
                                 if (auto* m = Manager()) m->ShowInterstitialAd(index);
                             }});
}

engine::Routine AdsController::Countdown_Admob(int index, engine::Action _reward, engine::Action _failed) {
    return LoadingCountdown(
        {true,
         [this, index] {
             // Requests one kind at most: the rewarded ad if it is missing, otherwise the rewarded
             // interstitial. Either being loaded is enough to end the countdown early, because the
             // final show can use both.
             if (!RewardedLoaded(index)) {
                 Manager()->RequestAndLoadRewardedAd(index);
             } else if (!RewardedInterstitialLoaded(index)) {
                 Manager()->RequestAndLoadRewarded_InterstitalAd(index);
             }
         },
         [this, index] { return RewardedLoaded(index) || RewardedInterstitialLoaded(index); },
         [this, index, _reward, _failed] { ShowRewardedAd_Admob(index, _reward, _failed); }});
}

engine::Routine AdsController::Countdown_Admob_RewardedInterstitial(int index, engine::Action _reward,
                                                                    engine::Action _failed) {
    return LoadingCountdown(
        {true,
         [this, index] {
             if (!RewardedInterstitialLoaded(index)) Manager()->RequestAndLoadRewarded_InterstitalAd(index);
         },
         [this, index] { return RewardedInterstitialLoaded(index); },
         [this, index, _reward, _failed] { ShowRewardedInterstitialAd_Admob(index, _reward, _failed); }});
}

engine::Routine AdsController::CountdownInterstitial_All() {
    // The leading false is keepsPause, so this countdown ends at time scale 1 even if the game was
    // paused before. The final show asks Guarded again, so ads removed during the wait are not
    // shown.
    return LoadingCountdown({false,
                             [this] {
                                 if (!InterstitialLoaded(0)) Manager()->RequestAndLoadInterstitialAd(0);
                             },
                             [this] { return InterstitialLoaded(0); }, [this] { ShowInterstitialAd_All(); }});
}

engine::Routine AdsController::CountdownRewarded_All(engine::Action _reward, engine::Action _failed) {
    return LoadingCountdown({false,
                             [this] {
                                 // Unlike the single-network countdown, both kinds are requested
                                 // when missing, and whichever arrives first can end the wait. If
                                 // both are in by then, ShowRewardedAd_All picks the plain
                                 // rewarded ad.
                                 if (!RewardedLoaded(0)) Manager()->RequestAndLoadRewardedAd(0);
                                 if (!RewardedInterstitialLoaded(0))
                                     Manager()->RequestAndLoadRewarded_InterstitalAd(0);
                             },
                             [this] { return RewardedLoaded(0) || RewardedInterstitialLoaded(0); },
                             [this, _reward, _failed] { ShowRewardedAd_All(_reward, _failed); }});
}

engine::Routine AdsController::CountdownRewardedInterstitial_All(engine::Action _reward,
                                                                 engine::Action _failed) {
    return LoadingCountdown({false,
                             [this] {
                                 // Only the rewarded interstitial is requested and waited for,
                                 // since the final show accepts no other kind.
                                 if (!RewardedInterstitialLoaded(0))
                                     Manager()->RequestAndLoadRewarded_InterstitalAd(0);
                             },
                             [this] { return RewardedInterstitialLoaded(0); },
                             [this, _reward, _failed] { ShowRewardedInterstitialAd_All(_reward, _failed); }});
}
