/*
 * Forwards each test-panel operation to the matching call on the ads controller and, shortly after
 * start, shows whether test mode is on. Every forwarder fetches the controller anew through Facade
 * and does nothing when there is none. Rewarded calls pass REWARD as the reward handler, so a log
 * line shows that a reward arrived.
 */
#include "ads/Testingads.h"

#include "ads/AdsController.h"
#include "engine/core/Action.h"
#include "engine/core/World.h"

namespace {

// Returns null while no controller is set, hence the test in each caller.
AdsController* Facade() {
    return AdsController::Instance.get();
}

} // namespace

void Testingads::Start() {
    StartRoutine(ShowTestMode(), "ShowTestMode");
}

engine::Routine Testingads::ShowTestMode() {
    // The controller is looked up after the wait, not before, so it has two seconds of game time
    // to appear and no pointer is held across the suspension.
    co_await engine::WaitSeconds(2.0);
    auto* ac = Facade();
    if (auto* label = adstext.get(); ac && label)
        label->SetText(ac->TestMode ? "TestMode is ON" : "TestMode is OFF");
}

void Testingads::ShowBanner_Admob(int index) {
    if (auto* ac = Facade()) ac->ShowBannerAd_Admob(index);
}
void Testingads::HideBanner_Admob(int index) {
    if (auto* ac = Facade()) ac->HideBannerAd_Admob(index);
}
void Testingads::HideBanner_All() {
    if (auto* ac = Facade()) ac->HideAllBanners_Admob();
}
void Testingads::DestroyBanner_Admob(int index) {
    if (auto* ac = Facade()) ac->DestroyBannerAd_Admob(index);
}
void Testingads::ShowInterStitial_Admob() {
    if (auto* ac = Facade()) ac->ShowInterstitialAd_Admob();
}
void Testingads::ShowInterStitialLoading_Admob() {
    if (auto* ac = Facade()) ac->ShowInterstitialAd_Loading_Admob();
}
void Testingads::ShowRewarded_Admob() {
    // Bind ties the handler to this component, so a reward that arrives after the panel is gone is
    // skipped. `_failed` stays at its empty default.
    if (auto* ac = Facade()) ac->ShowRewardedAd_Admob(engine::Action::Bind(*this, &Testingads::REWARD));
}
void Testingads::ShowRewardedLoading_Admob() {
    if (auto* ac = Facade())
        ac->ShowRewardedAd_Loading_Admob(engine::Action::Bind(*this, &Testingads::REWARD));
}
void Testingads::ShowRewardedInterstitial_Admob() {
    if (auto* ac = Facade())
        ac->ShowRewardedInterstitialAd_Admob(engine::Action::Bind(*this, &Testingads::REWARD));
}
void Testingads::ShowRewardedInterstitialLoading_Admob() {
    if (auto* ac = Facade()) {
        ac->ShowRewardedInterstitial_Loading_Admob(engine::Action::Bind(*this, &Testingads::REWARD));
    }
}
void Testingads::ShowInterStitial_All() {
    if (auto* ac = Facade()) ac->ShowInterstitialAd_All();
}
void Testingads::ShowInterStitial_Loading_All() {
    if (auto* ac = Facade()) ac->ShowInterstitialAd_Loading_All();
}
void Testingads::ShowRewarded_All() {
    // This overload has no default for the failure handler, so an empty Action is passed
    // explicitly.
    if (auto* ac = Facade()) ac->ShowRewardedAd_All(engine::Action::Bind(*this, &Testingads::REWARD), {});
}
void Testingads::ShowRewardedAd_Loading_All() {
    if (auto* ac = Facade())
        ac->ShowRewardedAd_Loading_All(engine::Action::Bind(*this, &Testingads::REWARD), {});
}
void Testingads::ShowBanner_MAX(int index) {
    if (auto* ac = Facade()) ac->ShowBannerAd_Max(index);
}
void Testingads::HideBanner_MAX(int index) {
    if (auto* ac = Facade()) ac->HideBannerAd_Max(index);
}
void Testingads::ShowInterStitial_MAX() {
    if (auto* ac = Facade()) ac->ShowInterstitialAd_Max();
}
void Testingads::ShowRewarded_MAX() {
    if (auto* ac = Facade()) ac->ShowRewardedAd_Max(engine::Action::Bind(*this, &Testingads::REWARD));
}

void Testingads::REWARD() {
    // Grants nothing; the line in the log is the only effect.
    World().Log().Info("REWARDED");
}
