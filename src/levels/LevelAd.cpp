/*
 * A click asks the ad controller for a rewarded interstitial and passes the reward handler along;
 * without a controller the click does nothing.
 */
#include "levels/LevelAd.h"

#include "ads/AdsController.h"
#include "engine/core/Action.h"
#include "engine/core/GameObject.h"

void LevelAd::NewButtonAD() {
    if (auto* ads = AdsController::Instance.get()) {
        ads->ShowRewardedInterstitialAd_Admob(engine::Action::Bind(*this, &LevelAd::ButtonReward));
    }
}

void LevelAd::ButtonReward() {
    if (auto* button = ButtonAd.get()) button->SetInteractable(true);
    if (auto* button = Buttonitself.get()) button->gameObject().SetActive(false);
}
